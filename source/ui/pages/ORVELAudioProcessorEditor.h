#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/LoadingOverlay.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/ScaleBadge.h"
#include "ui/SequencerPanel.h"
#include "ui/SettingsPanel.h"
#include "ui/pages/EmitterPanel.h"
#include "ui/pages/LooperPanel.h"
#include "ui/pages/KeyboardPanel.h"

class ORVELAudioProcessor;

// The plug-in window: the header badge, the five page tabs, the build label and a start-up
// overlay. A 33 ms timer follows the processor's harmony and pushes the root's colour into the
// look and the pages, and has every page show the processor's values again when the processor
// changed under them (ORVELAudioProcessor::refreshPages). Message thread only; the host may delete and re-create it at any time.
class ORVELAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  private juce::Timer
{
public:
    explicit ORVELAudioProcessorEditor (ORVELAudioProcessor& p);
    ~ORVELAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // "Orvel-Beta-1.1.0 | " followed by the build's date and time.
    static juce::String buildText();

    // How long the start-up overlay shows at least.
    static constexpr juce::uint32 startupOverlayMs = 500;

    // Read access for the window's owner and tests.
    const ORVELLookAndFeel& getOrvelLookAndFeel() const noexcept { return lookAndFeel; }
    const juce::TabbedComponent& getTabs() const noexcept { return tabs; }
    const ScaleBadge& getScaleBadge() const noexcept { return *scaleBadge; }
    const LoadingOverlay* getStartupOverlay() const noexcept { return startupOverlay.get(); }
    juce::TooltipWindow& getTooltipWindow() noexcept { return tooltips; }

private:
    void applyRootPitchClass();
    // Every page shows the processor's values again.
    void refreshPages();
    void hideStartupOverlay();

    ORVELAudioProcessor& audioProcessor;
    ORVELLookAndFeel lookAndFeel;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    std::unique_ptr<EmitterPanel> emitterPanel;
    std::unique_ptr<LooperPanel> looperPanel;
    std::unique_ptr<SequencerPanel> sequencerPanel;
    std::unique_ptr<KeyboardPanel> keyboardPanel;
    std::unique_ptr<SettingsPanel> settingsPanel;
    std::unique_ptr<ScaleBadge> scaleBadge;
    int lastSharedRoot = 0;
    int lastHarmonyChangeCount = 0;
    int lastPageRefreshCount = 0;
    juce::Label buildLabel;
    std::unique_ptr<LoadingOverlay> startupOverlay;
    // The one tooltip window of every page, shown inside the editor.
    juce::TooltipWindow tooltips { this, 700 };
    juce::uint32 startupOverlayHideTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ORVELAudioProcessorEditor)
};
