#pragma once

#include "ui/pages/StripMenuButton.h"

// The strip's neutral note (step 0 on Keyboard): "C3 (60)"; a menu of octaves, and the wheel
// moves it by one.
class NeutralNoteButton : public StripMenuButton
{
public:
    NeutralNoteButton (ORVELAudioProcessor& processor, juce::String parameterId);

    juce::PopupMenu buildMenu() const override;
    void applyMenuResult (int result) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // "C3 (60)".
    static juce::String noteText (int note);

private:
    int fallbackValue() const override { return 60; }
    juce::String textFor (int value) const override { return noteText (value); }
};
