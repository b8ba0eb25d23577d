#pragma once

#include "library/HarmonyPitches.h"
#include "library/LibrarySample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Result of a fitting-sample search: the sample (null and an empty name for none) and its
// transposition.
struct SamplePick
{
    const LibrarySample* sample = nullptr;
    juce::String name;
    double transposition = 0.0;
};

// A one-shot folder with its birth (or modification) time in ms since 1970.
struct OneShotFolderEntry
{
    juce::String name;
    juce::int64 time = 0;
};

// The user sample library: every decoded sample keyed by its name (unique across all folders),
// plus the names loaded under each folder key.
//
// Threads:
// - Message thread: loads, clear (only while processing is suspended), listings, name lists,
//   counts, lockedFindSample. Loads run one at a time. Decoding runs outside the lock; the lock is
//   held only for map look-ups and insertions.
// - Audio thread: tryFindSample, findNextFittingSample and pickRandomSampleName, each one
//   tryEnter of `lock` and nothing when it fails. findSample is for callers that hold `lock` (or
//   have taken it with one tryEnter).
// Stored samples are never replaced or freed before clear, so found pointers stay valid.
class SampleLibrary
{
public:
    static constexpr const char* audioFilePattern = "*.wav;*.mp3;*.aif;*.aiff;*.flac;*.ogg";
    static constexpr const char* audioSubFolderName = "samples";

    SampleLibrary();
    ~SampleLibrary();

    // Guards the maps. Message thread: enter fully. Audio thread: one tryEnter only.
    juce::SpinLock lock;

    LibrarySample* findSample (const juce::String& name) const;     // caller holds / has tried `lock`
    LibrarySample* lockedFindSample (const juce::String& name);     // full lock
    LibrarySample* tryFindSample (const juce::String& name);        // one tryEnter; null when busy

    int getNumSamplesInFolder (const juce::String& folderKey);
    juce::StringArray getSampleNamesInFolder (const juce::String& folderKey);

    // Decodes one file into the library under its name. True when it is (or already was) loaded;
    // an already loaded name changes nothing. Empty pitch classes with readDescription look the
    // sample up in the folder's "samples_data.json".
    bool loadSample (const juce::File& file, const std::vector<int>& pitchClasses,
                     const juce::String& folderKey, bool readDescription);

    // Loads every sample the folder's "samples_data.json" lists and sorts the folder key's names
    // naturally; true when at least one listed sample is (or already was) loaded.
    bool loadFolder (const juce::File& folder, const juce::String& folderKey);

    // Frees every sample. Only while no other thread reads the library.
    void clear();

    // Any thread: rises with every sample stored and with every clear.
    int getContentVersion() const noexcept { return contentVersion.load(); }

    // Audio thread: from `start` on (wrapping), the first sample of the folder that fits the
    // harmony; `next` gets the index after it. Empty pick when none fits or the lock is busy.
    SamplePick findNextFittingSample (const juce::String& folderKey, int start,
                                      const HarmonyPitches& harmony, int& next);

    // Audio thread: a random name of the folder, empty when none or the lock is busy.
    juce::String pickRandomSampleName (const juce::String& folderKey);

    // Message thread: names of the sample folders under root in natural order, cached per root.
    juce::StringArray listSampleFolders (const juce::File& root);

    // Message thread: lists root afresh (folders added or removed on disk show) and keeps the
    // result as the cache of listSampleFolders.
    juce::StringArray rescanSampleFolders (const juce::File& root);

    // The sample folders under root in natural order, read now; empty when root is no folder.
    static juce::StringArray findSampleFolders (const juce::File& root);

    // Birth time of a folder in ms since 1970 (0 when unknown). Tests replace it to set the order.
    using FolderTimeSource = std::function<juce::int64 (const juce::File&)>;
    static juce::int64 folderCreationTime (const juce::File& folder);

    // One-shot sample folders under root, oldest first (uncached).
    static juce::StringArray listOneShotFolders (const juce::File& root);
    static juce::StringArray listOneShotFolders (const juce::File& root, const FolderTimeSource& timeOf);

    static bool isSampleFolder (const juce::File& directory);
    static bool isOneShotFolder (const juce::File& folder);
    static int noteNameToPitchClass (const juce::String& text);
    static bool compareNatural (const juce::String& a, const juce::String& b);

    // The file name without its last extension (".wav" and "noext" stay whole).
    static juce::String sampleNameForFile (const juce::File& file);

    // True when the file name ends with one of the audio extensions, ignoring case.
    static bool hasAudioExtension (const juce::File& file);

    // The folder's "samples" sub-folder (any case) when present, else the folder itself.
    static juce::File audioDirectoryOf (const juce::File& folder);

    // Message thread only (no lock): the last result of listSampleFolders and its root.
    juce::StringArray cachedFolderList;
    juce::File cachedFolderRoot;

private:
    std::map<juce::String, std::unique_ptr<LibrarySample>> samplesByName;
    std::map<juce::String, juce::StringArray> namesByFolder;
    // Each folder key's samples in the order of its name list, so the audio-thread picks need
    // no look-up by name.
    std::map<juce::String, std::vector<const LibrarySample*>> samplesByFolder;
    juce::AudioFormatManager formatManager;
    juce::Random random;
    std::atomic<int> contentVersion { 0 };

    juce::AudioFormatReader* createReaderFor (const juce::File& file);
    bool decodeInto (LibrarySample& sample, juce::AudioFormatReader& reader);
    bool decodeCompressed (LibrarySample& sample, juce::AudioFormatReader& reader, int maxFrames, juce::int64 fileBytes);

    JUCE_DECLARE_NON_COPYABLE (SampleLibrary)
};
