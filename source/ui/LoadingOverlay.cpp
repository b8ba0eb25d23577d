/*
 * Shows a turning hexagon while its timer runs, and offers a delayed call that never fires early.
 * Showing resets the phase and starts the timer; each tick advances the phase and asks for a
 * repaint, which draws from the phase and message. Hiding stops the ticks and clears the message.
 */
#include "ui/LoadingOverlay.h"
#include "ui/InterFonts.h"

LoadingOverlay::LoadingOverlay()
{
    setInterceptsMouseClicks (false, false);
}

LoadingOverlay::~LoadingOverlay()
{
    stopTimer();
}

void LoadingOverlay::show()
{
    showWithMessage ({});
}

void LoadingOverlay::showWithMessage (const juce::String& text)
{
    active = true;
    phase = 0.0f;
    message = text;
    setVisible (true);
    toFront (false);
    startTimer (16);
    repaint();
}

void LoadingOverlay::hide()
{
    active = false;
    message.clear();
    setVisible (false);
    stopTimer();
}

void LoadingOverlay::timerCallback()
{
    phase += 0.05235988f;
    // 120 steps make a full turn, about 1.9 s at 16 ms each. Wrapping keeps the phase small, so
    // float precision does not degrade over a long wait.
    if (phase > 6.2831855f)
        phase -= juce::MathConstants<float>::twoPi;
    repaint();
}

void LoadingOverlay::paint (juce::Graphics& g)
{
    if (! active)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (juce::Colour (0x99000000));

    juce::Path hexagon;
    for (int i = 0; i < 6; ++i)
    {
        // Subtracting a quarter turn puts corner 0 straight above the centre at phase 0, since y
        // grows downwards.
        const float a = (float) i * juce::MathConstants<float>::twoPi / 6.0f + phase - juce::MathConstants<float>::halfPi;
        const juce::Point<float> corner (w / 2.0f + 30.0f * std::cos (a), h / 2.0f + 30.0f * std::sin (a));
        if (i == 0)
            hexagon.startNewSubPath (corner);
        else
            hexagon.lineTo (corner);
    }
    hexagon.closeSubPath();

    g.setColour (juce::Colours::white);
    g.strokePath (hexagon, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (message.isNotEmpty())
    {
        g.setFont (InterFonts::regular (11.0f));
        g.drawText (message, juce::Rectangle<float> (0.0f, h / 2.0f + 50.0f, w, 24.0f), juce::Justification::centredTop, true);
    }
}

namespace
{
// Rounds the wait up, then checks the clock again on waking. If a 50 ms wait wakes after 30, it
// sets another timer for the remaining 20.
void callWhenDue (double dueMs, std::function<void()> fn)
{
    const auto left = dueMs - juce::Time::getMillisecondCounterHiRes();
    juce::Timer::callAfterDelay (juce::jmax (1, (int) std::ceil (left)), [dueMs, fn = std::move (fn)]() mutable
    {
        if (juce::Time::getMillisecondCounterHiRes() < dueMs)
            callWhenDue (dueMs, std::move (fn));
        else
            fn();
    });
}
} // namespace

void callAfterAtLeast (int milliseconds, std::function<void()> fn)
{
    JUCE_ASSERT_MESSAGE_THREAD
    callWhenDue (juce::Time::getMillisecondCounterHiRes() + milliseconds, std::move (fn));
}
