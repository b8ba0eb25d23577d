#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The summary of one sample folder, read from its "samples_data.json" without decoding any audio.
struct FolderInfo
{
    int sampleCount = 0;
    int minPitchClasses = 0;   // 0 when no sample lists pitch classes
    int maxPitchClasses = 0;
    int libraryType = 0;       // SampleFolderDescription::LibraryType: 0 none, 1 loop, 2 phrase, 3 one-shot
};

// One folder: with a description file, every member whose name does not begin with "_" is a
// sample and the lengths of the "pitch_classes" arrays give the range; a file that is no valid
// JSON object (or too large or deep) gives count 0. Without the file, the audio files of the
// folder's audio directory (its "samples" sub-folder when present) are counted, any case of
// extension. Any thread; reads files only.
FolderInfo scanFolderInfo (const juce::File& folderDirectory);

// scanFolderInfo for each named child of root.
std::map<juce::String, FolderInfo> scanFolderInfos (const juce::File& root, const juce::StringArray& folders);
