#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The search box of the library pop-ups: "Search..." while empty, also while it has the keyboard
// focus, which it takes when its box opens; Escape and Return go on to the box around it, so
// Escape closes the pop-up as it does anywhere else. Message thread only.
class SearchBox : public juce::TextEditor
{
public:
    SearchBox();

    void paintOverChildren (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchBox)
};
