#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/TimerWhileVisible.h"

class ORVELAudioProcessor;

// The Emitter page's top bar: "Start All" / "Stop All", "Populate" (fills all rows from the
// library's one-shot folders) and the "Auto Assign" toggle. A 100 ms timer mirrors the engine:
// the button text and a tint while any row plays, and the auto-assign flag for the page.
// Message thread only.
class EmitterControlsBar : public juce::Component,
                           public juce::Timer
{
public:
    static constexpr int pollIntervalMs = 100;

    // Called when the engine's auto-assign flag changes; set by the page.
    std::function<void (bool)> onAutoAssignChanged;

    explicit EmitterControlsBar (ORVELAudioProcessor& processor);
    ~EmitterControlsBar() override;

    void setRootPitchClass (int pitchClass) noexcept { rootPitchClass = pitchClass; }
    bool isAnyPlaying() const noexcept { return anyPlaying; }

    // "Start All" / "Stop All": every row to the opposite of "some row plays", as the engine says.
    void toggleAllRows();
    // Every row gets a one-shot folder (folders[i mod n]); the folders then load one by one.
    void populate();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    juce::TextButton startAllButton { "Start All" };
    juce::TextButton populateButton { "Populate" };
    juce::ToggleButton autoAssignToggle { "Auto Assign" };

private:
    bool anyRowPlaying() const noexcept;

    ORVELAudioProcessor& audioProcessor;
    int rootPitchClass = 0;
    bool anyPlaying = false;
    bool lastAutoAssign = false;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> autoAssignAttachment;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmitterControlsBar)
};
