#pragma once

#include <juce_core/juce_core.h>

// Case-insensitive search and A-Z order for names in any script the lists meet (Latin with
// accents, Greek, Cyrillic), from tables of its own: the C library's case mapping follows the
// process locale, which a plug-in must leave alone. Any thread; no state.
namespace TextFolding
{
// The text in lower case: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
juce::String lowerCase (const juce::String&);

// True when the search text is empty or occurs in the text, either in any case.
bool containsIgnoringCase (const juce::String& text, const juce::String& searchText);

// A-Z order: letters with accents sort with their base letter ("Émile" among the E's), then
// case and accents break ties, so equal names in any case sort together. Negative, 0 or positive.
int compareIgnoringCase (const juce::String& a, const juce::String& b);

// The same order with runs of digits compared by value ("Kick 2" before "Kick 10").
int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b);
} // namespace TextFolding
