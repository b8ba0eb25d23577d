#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace testpump
{
// Runs the message loop on this (the message) thread for a while: timers and async calls fire.
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps until the condition holds or the time is up; returns the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        pumpMessages (5);
    return condition();
}
} // namespace testpump
