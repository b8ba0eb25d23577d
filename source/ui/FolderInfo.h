#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The summary of one sample folder, read from its "samples_data.json" without decoding any audio:
// what choosing the folder will load.
struct FolderInfo
{
    // Folder loads read only the description: without a readable one a folder loads nothing.
    enum class Description { read, missing, unreadable };

    int sampleCount = 0;
    int minPitchClasses = 0;   // 0 when no sample lists pitch classes
    int maxPitchClasses = 0;
    int libraryType = 0;       // SampleFolderDescription::LibraryType: 0 none, 1 loop, 2 phrase, 3 one-shot
    Description description = Description::read;
};

// One folder: every member of its description whose name does not begin with "_" is a sample and
// the lengths of the "pitch_classes" arrays give the range. A missing description, or one that is
// no valid JSON object (or too large or deep), gives count 0 and says which. Any thread; reads
// files only.
FolderInfo scanFolderInfo (const juce::File& folderDirectory);

// scanFolderInfo for each named child of root.
std::map<juce::String, FolderInfo> scanFolderInfos (const juce::File& root, const juce::StringArray& folders);
