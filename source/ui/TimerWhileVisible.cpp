/*
 * Routes interval and visibility changes into apply(), which compares the wanted state with the
 * timer's and starts or stops it.
 */
#include "ui/TimerWhileVisible.h"

TimerWhileVisible::TimerWhileVisible (juce::Component& componentToFollow, juce::Timer& timerToRun)
    : juce::ComponentMovementWatcher (&componentToFollow),
      owner (componentToFollow),
      timer (timerToRun)
{
}

void TimerWhileVisible::setInterval (int intervalMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    interval = juce::jmax (0, intervalMs);
    apply();
}

bool TimerWhileVisible::isVisibleUpToTheTop() const
{
    // Checks the visible flags alone, so a component that is not yet in a window can count as
    // visible.
    for (auto* c = &owner; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void TimerWhileVisible::apply()
{
    if (interval <= 0 || ! isVisibleUpToTheTop())
    {
        timer.stopTimer();
        return;
    }

    // Starting a running timer again would reset its countdown, so repeated notices leave it
    // alone.
    if (timer.isTimerRunning() && timer.getTimerInterval() == interval)
        return;

    const bool resuming = ! timer.isTimerRunning() && hasRun;
    hasRun = true;
    timer.startTimer (interval);
    // Back on screen, the component shows what it missed at once rather than a tick later.
    if (resuming)
        timer.timerCallback();
}
