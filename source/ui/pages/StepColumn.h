#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/LooperStripLayout.h"
#include "ui/pages/StripParameterIds.h"

#include <array>

class ORVELAudioProcessor;

// A strip's step read-out and its five step buttons (2, 1, 0, -1, -2 from the top). The buttons
// set the step while the strip is on Buttons; on Keyboard or Bend they only show the step.
// Message thread only; reads the engine's published per-slot values, never locks.
class StepColumn : public juce::Component
{
public:
    static constexpr int numButtons = StepColumnLayout::numButtons;

    StepColumn (ORVELAudioProcessor& processor, StripParameterIds ids);

    // Re-reads the slot's active source, button step and current step; does the rest only when
    // forced or one of them changed.
    void refreshStep (bool force);
    // Stores the root reduced into 0..11 and refreshes at once.
    void setRootPitchClass (int root);

    // The button of a step 2..-2 (null for any other step).
    juce::TextButton* getStepButton (int step) noexcept;
    int getShownSource() const noexcept { return shownSource; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The step of button i from the top.
    static int stepOfButton (int index) noexcept { return 2 - index; }

private:
    void stepClicked (int step);
    juce::String buttonText (int step, int shownStep) const;

    ORVELAudioProcessor& processor;
    const StripParameterIds ids;
    int rootPitchClass = 0;
    std::array<juce::TextButton, numButtons> buttons;
    int shownSource = -1, shownButtonStep = 0, shownCurrentStep = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepColumn)
};
