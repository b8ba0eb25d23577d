/*
 * Builds the pad cards for the current pad count, places them beside the master strip and passes
 * the root's pitch class on to the parts. A new count comes either from the controls bar's
 * callback or from refreshFromProcessor; both go through setPadCount, which discards the old cards
 * and makes new ones. Pointers from getCard therefore do not outlive a change of count.
 */
#include "ui/pages/LooperPanel.h"
#include "processor/HarmonyBuilding.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/pages/LooperPageLayout.h"

namespace
{
constexpr int maxPads = LooperEngine::numPads;
constexpr int overlayMilliseconds = 200;
} // namespace

LooperPanel::LooperPanel (ORVELAudioProcessor& p)
    : processor (p),
      padCount (juce::jlimit (1, maxPads, p.padCount)),
      controlsBar (p),
      masterStrip (p)
{
    controlsBar.onPadCountChanged = [this] (int count) { setPadCount (count); };
    addAndMakeVisible (controlsBar);
    addAndMakeVisible (masterStrip);
    addChildComponent (overlay);
    rebuildPads();
}

LooperPanel::~LooperPanel() = default;

PadCard* LooperPanel::getCard (int index) noexcept
{
    return juce::isPositiveAndBelow (index, (int) cards.size()) ? cards[(size_t) index].get() : nullptr;
}

void LooperPanel::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    controlsBar.setRootPitchClass (rootPitchClass);
    masterStrip.setRootPitchClass (rootPitchClass);
    for (auto& card : cards)
        card->setRootPitchClass (rootPitchClass);
}

void LooperPanel::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    setPadCount (processor.padCount);
    for (auto& card : cards)
        card->refreshFromProcessor();
}

void LooperPanel::setPadCount (int count)
{
    JUCE_ASSERT_MESSAGE_THREAD
    count = juce::jlimit (1, maxPads, count);
    if (count == padCount)
        return;

    overlay.show();
    padCount = count;
    // An in-range count read from the processor already matches it, so a restore is not reported
    // as a new change. A count picked on the bar differs and is stored.
    if (processor.padCount != count)
    {
        processor.padCount = count;
        processor.notifyNonParameterStateChanged();
    }
    rebuildPads();
    // The panel's own size has not changed, so JUCE would not call this, and the new cards would
    // keep empty bounds.
    resized();

    // The SafePointer turns null if the panel is deleted within the 200 ms, and the late callback
    // then does nothing.
    juce::Timer::callAfterDelay (overlayMilliseconds, [page = juce::Component::SafePointer<LooperPanel> (this)]
    {
        if (page != nullptr)
            page->overlay.hide();
    });
}

void LooperPanel::rebuildPads()
{
    cards.clear();
    for (int pad = 0; pad < padCount; ++pad)
    {
        auto card = std::make_unique<PadCard> (pad, processor);
        card->setRootPitchClass (rootPitchClass);
        addAndMakeVisible (*card);
        cards.push_back (std::move (card));
    }
    // The cards were added after the overlay and would cover it. False leaves the keyboard focus
    // where it is.
    overlay.toFront (false);
}

void LooperPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}

void LooperPanel::resized()
{
    const auto layout = layoutLooperPage (getWidth(), getHeight(), padCount);
    controlsBar.setBounds (layout.bar);
    masterStrip.setBounds (layout.masterStrip);
    for (size_t i = 0; i < cards.size() && i < layout.cards.size(); ++i)
        cards[i]->setBounds (layout.cards[i]);
    overlay.setBounds (getLocalBounds());
}
