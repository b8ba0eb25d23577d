#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testwait
{
// How long a test waits for a condition before it fails: far more than it takes on a busy machine.
constexpr int limitMs = 20000;

// Checks the condition every millisecond, without running the message loop, until it holds or the
// limit has passed; returns the condition.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return condition();
}
} // namespace testwait
