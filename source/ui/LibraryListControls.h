#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What both library pop-ups (the folder selector's and the Sequencer's) show above and in their
// lists beside the search box: the pitch-class filter, the sort box, the count label, and the tag of a
// folder's library type. Message thread only.
namespace LibraryListControls
{
constexpr int sortByNameId = 1, sortByTypeId = 2;

// "All PCs" (id 1), "1 PC" (2) ... "7 PCs" (8), "8+ PCs" (9): filter value = id - 1.
void addPitchClassFilterItems (juce::ComboBox&);

// "A-Z" and "By Type".
void addSortItems (juce::ComboBox&);

// Dimmed, height 10, right-aligned.
void styleCountLabel (juce::Label&);

struct TypeTag
{
    const char* text;
    juce::uint32 colour;
};

// "LOOP", "PHRASE" or "ONESHOT" with its colour; null for no type (0) and unknown types.
const TypeTag* tagForType (int libraryType);
} // namespace LibraryListControls
