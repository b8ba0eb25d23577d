#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ORVELAudioProcessor;

// A strip button that shows one host parameter and sets it from a pop-up menu. The menu is built
// by one function and its result applied by another, so both run without a screen; the click
// shows the menu asynchronously, and its result reaches the button only while it still exists.
// Message thread only.
class StripMenuButton : public juce::TextButton
{
public:
    StripMenuButton (ORVELAudioProcessor& processor, juce::String parameterId);

    // Re-reads the parameter; sets the text only when the shown value changed.
    void refreshText();
    int getShownValue() const noexcept { return shownValue; }

    virtual juce::PopupMenu buildMenu() const = 0;
    // A menu result: 0 (dismissed) changes nothing.
    virtual void applyMenuResult (int result) = 0;

    using juce::TextButton::clicked;
    void clicked() override;

protected:
    int readValue() const;
    // Writes the plain value to the parameter, then refreshes the text.
    void writeValue (int value);
    virtual int fallbackValue() const = 0;
    virtual juce::String textFor (int value) const = 0;

    ORVELAudioProcessor& processor;
    const juce::String parameterId;

private:
    int shownValue = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripMenuButton)
};
