#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/StepColumn.h"
#include "ui/pages/StripControls.h"
#include "ui/TimerWhileVisible.h"

class ORVELAudioProcessor;

// The master strip at the left of the Looper page: its step column, its stacked strip controls
// and the "Moves by" source button (Pad, Scale, Chord). Polls every 66 ms. Message thread only.
class LooperStepControl : public juce::Component,
                          private juce::Timer
{
public:
    explicit LooperStepControl (ORVELAudioProcessor& processor);
    ~LooperStepControl() override;

    void setRootPitchClass (int root);

    StepColumn& getStepColumn() noexcept { return stepColumn; }
    StripControls& getStripControls() noexcept { return stripControls; }
    juce::TextButton& getSourceButton() noexcept { return sourceButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    void nextSource();

    ORVELAudioProcessor& processor;
    int rootPitchClass = 0;
    StepColumn stepColumn;
    StripControls stripControls;
    juce::TextButton sourceButton;
    int shownSource = -1;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperStepControl)
};
