/*
 * Fills the boxes and styles the label that the library pop-ups share, and maps a library type to
 * its tag.
 */
#include "ui/LibraryListControls.h"

#include "library/SampleFolderDescription.h"

namespace LibraryListControls
{
namespace
{
const juce::Colour dimmedWhite (0x80ffffff);
} // namespace

void addPitchClassFilterItems (juce::ComboBox& box)
{
    box.addItemList ({ "All PCs", "1 PC", "2 PCs", "3 PCs", "4 PCs", "5 PCs", "6 PCs", "7 PCs", "8+ PCs" }, 1);
}

void addSortItems (juce::ComboBox& box)
{
    box.addItem ("A-Z", sortByNameId);
    box.addItem ("By Type", sortByTypeId);
}

void styleCountLabel (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, dimmedWhite);
    label.setFont (juce::Font (10.0f));
    label.setJustificationType (juce::Justification::centredRight);
}

const TypeTag* tagForType (int libraryType)
{
    // The table is static, so the returned pointer stays valid after the call. Its order follows
    // the library types, counted from 1: type 2 gives index 1, "PHRASE".
    static const TypeTag tags[] = { { "LOOP", 0xffaa66ff }, { "PHRASE", 0xff66cc66 }, { "ONESHOT", 0xffccaa44 } };
    return libraryType >= SampleFolderDescription::libraryTypeLoop && libraryType <= SampleFolderDescription::libraryTypeOneShot
               ? &tags[libraryType - 1]
               : nullptr;
}
} // namespace LibraryListControls
