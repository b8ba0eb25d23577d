/*
 * Reads the description of one sample folder into a sorted list of entries, then narrows that list
 * by search text and pitch-class count. The list is read from disk once and can be narrowed again
 * and again without touching the files, as the narrowing works on copies of the entries.
 */
#include "ui/SequencerLibraryListing.h"

#include "library/SampleFolderDescription.h"
#include "library/SampleLibrary.h"
#include "ui/TextFolding.h"

#include <algorithm>

namespace SequencerLibraryListing
{
std::vector<SampleEntry> folderSamples (const juce::File& folderDirectory)
{
    std::vector<SampleEntry> entries;
    const auto description = SampleFolderDescription::readForFolder (folderDirectory);
    auto* object = description.getDynamicObject();
    if (object == nullptr)
        return entries;

    SampleFolderDescription::SampleFileResolver resolver (SampleLibrary::audioDirectoryOf (folderDirectory));
    // Only the description's own top-level members are looked at; a member that is no sample
    // entry, or whose file does not resolve, is left out.
    for (const auto& member : object->getProperties())
    {
        if (! SampleFolderDescription::isSampleEntry (member.name, member.value))
            continue;

        const auto key = member.name.toString();
        const auto file = resolver.resolve (key);
        if (file == juce::File())
            continue;

        // A missing or non-array "pitch_classes" counts as 0, so such a sample is listed only
        // under filterAll.
        const auto* pitchClasses = member.value.getProperty ("pitch_classes", {}).getArray();
        entries.push_back ({ key, file, pitchClasses != nullptr ? pitchClasses->size() : 0 });
    }

    // Names that compare equal keep the order they have in the description.
    std::stable_sort (entries.begin(), entries.end(), [] (const SampleEntry& a, const SampleEntry& b)
                      { return TextFolding::compareNaturalIgnoringCase (a.name, b.name) < 0; });
    return entries;
}

std::vector<SampleEntry> shownSamples (const std::vector<SampleEntry>& all, const juce::String& searchText, int filter)
{
    std::vector<SampleEntry> shown;
    for (const auto& entry : all)
    {
        // With 9 pitch classes an entry passes filters 0 and 8; with 3 it passes 0 and 3.
        const bool passesFilter = filter == filterAll
                                  || (filter >= filterEightOrMore ? entry.pitchClassCount >= filterEightOrMore
                                                                  : entry.pitchClassCount == filter);
        if (passesFilter && TextFolding::containsIgnoringCase (entry.name, searchText))
            shown.push_back (entry);
    }
    return shown;
}

juce::String countText (int shown, int total, bool narrowed, const juce::String& noun)
{
    return narrowed ? juce::String (shown) + "/" + juce::String (total) : juce::String (total) + " " + noun;
}
} // namespace SequencerLibraryListing
