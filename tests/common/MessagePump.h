#pragma once

#include "Waiting.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <memory>

namespace testpump
{
// Runs the message loop on this (the message) thread for a while: timers and async calls fire.
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps until the condition holds or the limit has passed; returns the condition.
inline bool pumpUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testwait::limitMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        pumpMessages (5);
    return condition();
}

// Pumps until every message posted before the call has been delivered (the queue is first in,
// first out); returns whether they were.
inline bool pumpPostedMessages()
{
    const auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return delivered->load(); });
}

// Pumps until a timer of the given interval, started now, has fired three times: every timer of at
// most that interval that was already running has fired since the call (JUCE fires due timers in the
// order of their due times, and a new timer's first tick may come early).
inline bool pumpTimerTicks (int intervalMs)
{
    struct Ticks : juce::Timer
    {
        int count = 0;
        void timerCallback() override { ++count; }
    } ticks;
    ticks.startTimer (intervalMs);
    return pumpUntil ([&ticks] { return ticks.count >= 3; });
}
} // namespace testpump
