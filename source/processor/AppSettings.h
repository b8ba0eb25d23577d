#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// The per-user settings file (~/.config/Keyloom/ORVEL.settings on Linux), shared by every
// processor instance of the process. It holds the library location "samplesRoot".
//
// Threads: any thread may call getInstance, getSamplesRoot and setSamplesRoot; the file's own
// lock guards reads and writes. Changes are saved 3000 ms later (needs the message loop), a new
// library location at once. The instance is deleted at JUCE shutdown (DeletedAtShutdown), which
// writes pending changes.
class AppSettings : private juce::DeletedAtShutdown
{
public:
    static constexpr const char* samplesRootKey = "samplesRoot";

    static AppSettings& getInstance();

    // Deletes the instance (pending changes are written); the next getInstance reads the file
    // afresh. For tests and shutdown.
    static void deleteInstance();

    // Settings kept in `settingsFile`, falling back to `musicFolder` when no valid root is stored.
    AppSettings (const juce::File& settingsFile, const juce::File& musicFolder);
    ~AppSettings() override;

    // The stored library location when it is an existing folder, else the user's music folder
    // when that exists, else an invalid File.
    juce::File getSamplesRoot() const;

    // The library location as the file names it (any text, empty for none), whether or not it exists.
    juce::String getStoredSamplesRoot() const;

    // Stores an existing folder as the library location and saves at once; anything else is ignored.
    void setSamplesRoot (const juce::File& directory);

    // Called after a successful setSamplesRoot, on the caller's thread.
    std::function<void()> onSamplesRootChanged;

    // The options of the file and where it lives for the current user.
    static juce::PropertiesFile::Options fileOptions();
    static juce::File defaultSettingsFile();
    static juce::File defaultMusicFolder();

    juce::File getFile() const;

private:
    std::unique_ptr<juce::PropertiesFile> properties;
    juce::File musicFolder;

    JUCE_DECLARE_NON_COPYABLE (AppSettings)
};
