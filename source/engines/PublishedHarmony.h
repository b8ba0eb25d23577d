#pragma once

#include "library/HarmonyPitches.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

// The scale and chord an engine plays against, published by the thread that changes the harmony
// (the audio thread, or preparation) for readers on other threads, under a sequence counter.
//
// Threads:
// - publish: one writer at a time; no allocation, never waits (the audio thread may call it).
// - read: any other thread; retries while a publish is under way, so it may briefly spin; copies
//   into vectors, so not for the audio thread.
class PublishedHarmony
{
public:
    static constexpr int capacity = 32;

    void publish (const HarmonyPitches& scale, const HarmonyPitches& chord) noexcept
    {
        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        scaleValues.store (scale);
        chordValues.store (chord);
        sequence.store (s + 2, std::memory_order_release);
    }

    void read (HarmonyPitches& scale, HarmonyPitches& chord) const
    {
        for (int attempt = 0;; ++attempt)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) == 0)
            {
                scaleValues.load (scale);
                chordValues.load (chord);
                if (sequence.load (std::memory_order_relaxed) == before)
                    return;
            }
            if (attempt > 64)
                std::this_thread::yield();
        }
    }

private:
    // Values are stored with release and loaded with acquire, so that the odd sequence is seen
    // before any new value, and every value before the sequence is read again (no fences, which
    // ThreadSanitizer does not follow).
    struct Values
    {
        std::array<std::atomic<double>, capacity> pitches {};
        std::atomic<int> count { 0 };

        void store (const HarmonyPitches& source) noexcept
        {
            const int n = (int) std::min (source.size(), (size_t) capacity);
            for (int i = 0; i < n; ++i)
                pitches[(size_t) i].store (source[(size_t) i], std::memory_order_release);
            count.store (n, std::memory_order_release);
        }

        void load (HarmonyPitches& target) const
        {
            const int n = std::clamp (count.load (std::memory_order_acquire), 0, capacity);
            target.resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                target[(size_t) i] = pitches[(size_t) i].load (std::memory_order_acquire);
        }
    };

    std::atomic<uint32_t> sequence { 0 };
    Values scaleValues, chordValues;
};
