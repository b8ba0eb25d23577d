#pragma once

#include "ui/pages/StripMenuButton.h"

// The MIDI channel the strip listens to: "Ch Any" or "Ch 1" ... "Ch 16".
class ChannelButton : public StripMenuButton
{
public:
    ChannelButton (ORVELAudioProcessor& processor, juce::String parameterId);

    juce::PopupMenu buildMenu() const override;
    void applyMenuResult (int result) override;

private:
    int fallbackValue() const override { return 0; }
    juce::String textFor (int value) const override;
};
