#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/pages/ChannelButton.h"
#include "ui/pages/LooperStripLayout.h"
#include "ui/pages/NeutralNoteButton.h"
#include "ui/pages/StripParameterIds.h"

#include <array>
#include <functional>

class ORVELAudioProcessor;

// A strip's control mode (Buttons, Keyboard, Bend), MIDI channel, neutral note and MIDI learn.
// The learn button shows only on Keyboard; a strip that leaves Keyboard, or goes away, disarms
// its slot, so no later note-on turns into a hidden neutral note. Message thread only.
class StripControls : public juce::Component
{
public:
    StripControls (ORVELAudioProcessor& processor, StripParameterIds ids);
    ~StripControls() override;

    // Called whenever the strip's layout changed (a new control mode or layout mode), so the
    // owner can give the strip its new preferred height.
    std::function<void()> onLayoutChanged;

    // Re-reads the control mode and the learn state; true when the layout had to change.
    bool refreshText();
    // Refreshes and lays out again only when the mode differs.
    void setLayoutMode (int mode);
    int getLayoutMode() const noexcept { return layoutMode; }
    int getPreferredHeight() const noexcept;
    void setRootPitchClass (int root);

    int getShownControlMode() const noexcept { return shownControlMode; }
    bool isShownArmed() const noexcept { return shownArmed; }

    juce::TextButton& getModeButton (int mode) noexcept { return modeButtons[(size_t) mode]; }
    juce::TextButton& getCycleButton() noexcept { return cycleButton; }
    juce::TextButton& getLearnButton() noexcept { return learnButton; }
    juce::Label& getNeutralLabel() noexcept { return neutralLabel; }
    NeutralNoteButton& getNeutralNoteButton() noexcept { return neutralNoteButton; }
    ChannelButton& getChannelButton() noexcept { return channelButton; }

    void resized() override;

private:
    static constexpr int numModes = 3;

    bool refresh (bool notifyOwner);
    void selectMode (int mode);
    void toggleLearn();
    void colourButton (juce::TextButton&, bool lit) const;

    ORVELAudioProcessor& processor;
    const StripParameterIds ids;
    int rootPitchClass = 0;
    int layoutMode = wideStripLayout;
    int shownControlMode = -1;
    bool shownArmed = false;
    std::array<juce::TextButton, numModes> modeButtons;
    juce::TextButton cycleButton;
    juce::Label neutralLabel;
    NeutralNoteButton neutralNoteButton;
    ChannelButton channelButton;
    juce::TextButton learnButton { "Learn" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripControls)
};
