#include "processor/AppSettings.h"

// Placeholder bodies; the file follows.
AppSettings& AppSettings::getInstance() { static AppSettings* s = new AppSettings (defaultSettingsFile(), defaultMusicFolder()); return *s; }
void AppSettings::deleteInstance() {}
AppSettings::AppSettings (const juce::File&, const juce::File& music) : musicFolder (music) {}
AppSettings::~AppSettings() = default;
juce::File AppSettings::getSamplesRoot() const { return musicFolder; }
void AppSettings::setSamplesRoot (const juce::File&) {}
juce::PropertiesFile::Options AppSettings::fileOptions() { return {}; }
juce::File AppSettings::defaultSettingsFile() { return {}; }
juce::File AppSettings::defaultMusicFolder() { return {}; }
juce::File AppSettings::getFile() const { return {}; }
