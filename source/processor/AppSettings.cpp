/*
 * Creates one settings object on first use, publishes it through an atomic pointer and answers
 * library-location queries from its properties file. Creation and deleteInstance take the same
 * lock, while later look-ups need only the atomic load. A stored folder is checked again at each
 * query rather than once at start-up, so the answer follows the disk.
 */
#include "processor/AppSettings.h"

#include <atomic>

namespace
{
std::atomic<AppSettings*> instance { nullptr };
juce::CriticalSection instanceLock;
} // namespace

AppSettings& AppSettings::getInstance()
{
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object.
    if (auto* existing = instance.load (std::memory_order_acquire))
        return *existing;

    const juce::ScopedLock sl (instanceLock);
    // Another thread may have created the object while this one waited for the lock; without this
    // second look there would be two.
    if (instance.load() == nullptr)
        instance.store (new AppSettings (defaultSettingsFile(), defaultMusicFolder()), std::memory_order_release);
    return *instance.load();
}

void AppSettings::deleteInstance()
{
    const juce::ScopedLock sl (instanceLock);
    // The pointer is emptied before the destructor runs, so its own compare-exchange then changes
    // nothing.
    delete instance.exchange (nullptr);
}

AppSettings::AppSettings (const juce::File& settingsFile, const juce::File& musicFolderToUse)
    : properties (std::make_unique<juce::PropertiesFile> (settingsFile, fileOptions())),
      musicFolder (musicFolderToUse)
{
}

AppSettings::~AppSettings()
{
    auto* self = this;
    // Clears the shared pointer only if it names this object; one constructed directly with its
    // own file leaves the shared instance in place.
    instance.compare_exchange_strong (self, nullptr);
    properties.reset(); // writes pending changes
}

juce::PropertiesFile::Options AppSettings::fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ORVEL";
    options.folderName = "Keyloom";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File AppSettings::defaultSettingsFile()
{
    const auto options = fileOptions();
   #if JUCE_LINUX || JUCE_BSD
    // JUCE would use ~/Keyloom here; per-user settings belong in the XDG config folder.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile (options.folderName)
               .getChildFile (options.applicationName + options.filenameSuffix);
   #else
    return options.getDefaultFile();
   #endif
}

juce::File AppSettings::defaultMusicFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::File AppSettings::getFile() const
{
    return properties->getFile();
}

juce::String AppSettings::getStoredSamplesRoot() const
{
    return properties->getValue (samplesRootKey);
}

juce::File AppSettings::getSamplesRoot() const
{
    const auto stored = getStoredSamplesRoot();
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
    {
        const juce::File root (stored);
        if (root.isDirectory())
            return root;
    }

    // The stored text is kept, so a folder that is missing now is used again once it reappears.
    return musicFolder.isDirectory() ? musicFolder : juce::File();
}

void AppSettings::setSamplesRoot (const juce::File& directory)
{
    if (directory == juce::File() || ! directory.isDirectory())
        return;

    properties->setValue (samplesRootKey, directory.getFullPathName());
    properties->saveIfNeeded();

    if (onSamplesRootChanged)
        onSamplesRootChanged();
}
