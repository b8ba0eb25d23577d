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

bool TimerWhileVisible::isVisibleBelowTheTop() const
{
    for (auto* c = &owner; c->getParentComponent() != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void TimerWhileVisible::apply()
{
    if (interval > 0 && isVisibleBelowTheTop())
    {
        if (! timer.isTimerRunning() || timer.getTimerInterval() != interval)
            timer.startTimer (interval);
    }
    else
    {
        timer.stopTimer();
    }
}
