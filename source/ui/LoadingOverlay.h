#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Dims its owner's area and turns a white hexagon in the centre, optionally with one line of text
// below it. Takes no mouse input. Message thread only.
class LoadingOverlay : public juce::Component,
                       public juce::Timer
{
public:
    LoadingOverlay();
    ~LoadingOverlay() override;

    void show();
    void showWithMessage (const juce::String& text);
    void hide();

    bool isActive() const noexcept { return active; }
    float getPhase() const noexcept { return phase; }
    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics&) override;
    // One 16 ms step of the turn (3 degrees).
    void timerCallback() override;

private:
    bool active = false;
    float phase = 0.0f;
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingOverlay)
};

// Calls fn on the message thread once at least `milliseconds` have passed, so that work that holds
// the message thread starts after an overlay shown just before had time to paint. JUCE's timer
// thread counts a new timer's first interval from its own last wake, so Timer::callAfterDelay
// alone can call early (at once, after the thread slept longer than the delay). Message thread.
void callAfterAtLeast (int milliseconds, std::function<void()> fn);
