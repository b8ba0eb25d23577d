#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What the Sequencer's library pop-up lists of one folder: the samples that its
// "samples_data.json" names and that resolve to an audio file, and the search and pitch-class
// filters over them.
// Pure functions over the file system; any thread, no shared state.
namespace SequencerLibraryListing
{
// Pitch-class filter choices: 0 all, 1..7 exactly that many, 8 eight or more.
constexpr int filterAll = 0;
constexpr int filterEightOrMore = 8;

struct SampleEntry
{
    juce::String name;          // the key in "samples_data.json"
    juce::File file;            // the resolved audio file
    int pitchClassCount = 0;    // the length of its "pitch_classes" array
};

// The folder's listed samples whose audio file exists, in natural order ignoring case.
std::vector<SampleEntry> folderSamples (const juce::File& folderDirectory);

// The entries, in their order, that pass the search and the filter.
std::vector<SampleEntry> shownSamples (const std::vector<SampleEntry>& all, const juce::String& searchText, int filter);

// "3/17" while a search or filter narrows the list, else "17 folders" (the noun given).
juce::String countText (int shown, int total, bool narrowed, const juce::String& noun);
} // namespace SequencerLibraryListing
