#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LoadingOverlay.h"
#include "ui/pages/LooperControlsBar.h"
#include "ui/pages/LooperStepControl.h"
#include "ui/pages/PadCard.h"

#include <memory>
#include <vector>

class ORVELAudioProcessor;

// The Looper tab: the controls bar, the master strip and a grid of 1 to 12 pad cards. Message
// thread only.
class LooperPanel : public juce::Component
{
public:
    explicit LooperPanel (ORVELAudioProcessor& processor);
    ~LooperPanel() override;

    // Any root; the page and its parts take it reduced into 0..11.
    void setRootPitchClass (int root);
    // 1..12 cards; a change shows the overlay for 200 ms while the cards are rebuilt.
    void setPadCount (int count);
    // The pad count and every card as the processor holds them (after a restore).
    void refreshFromProcessor();

    int getPadCount() const noexcept { return padCount; }
    int getNumCards() const noexcept { return (int) cards.size(); }
    PadCard* getCard (int index) noexcept;
    LooperControlsBar& getControlsBar() noexcept { return controlsBar; }
    LooperStepControl& getMasterStrip() noexcept { return masterStrip; }
    const LoadingOverlay& getOverlay() const noexcept { return overlay; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void rebuildPads();

    ORVELAudioProcessor& processor;
    int rootPitchClass = 0;
    int padCount = 1;
    std::vector<std::unique_ptr<PadCard>> cards;
    LooperControlsBar controlsBar;
    LooperStepControl masterStrip;
    LoadingOverlay overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperPanel)
};
