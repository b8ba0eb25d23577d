#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The seconds above the Sequencer timeline; a press seeks the play position. Message thread only.
class TimelineRuler : public juce::Component
{
public:
    TimelineRuler() = default;

    // Called with the pressed time in seconds, within 0..loop length.
    std::function<void (double)> onSeek;

    void setScale (double loopLengthSeconds, float pixelsPerSecond);
    double getLoopLength() const noexcept { return loopLength; }
    float getPixelsPerSecond() const noexcept { return pixelsPerSecond; }

    // The time a press at x seeks to.
    double timeAt (float x) const noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    double loopLength = 8.0;
    float pixelsPerSecond = 50.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineRuler)
};
