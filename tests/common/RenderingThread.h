#pragma once

#include "Waiting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>

// Another thread that renders blocks of silence through a processor, as a host's audio thread
// does, from construction until stop (or destruction), resting a moment between blocks.
class RenderingThread
{
public:
    explicit RenderingThread (juce::AudioProcessor& processorToRun, int blockSize = 256)
        : thread ([this, &processorToRun, blockSize]
                  {
                      id = std::this_thread::get_id();
                      juce::AudioBuffer<float> buffer (2, blockSize);
                      juce::MidiBuffer midi;
                      while (running.load())
                      {
                          midi.clear();
                          processorToRun.processBlock (buffer, midi);
                          ++blocks;
                          std::this_thread::sleep_for (std::chrono::microseconds (200));
                      }
                  })
    {
    }

    ~RenderingThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int numBlocks() const noexcept { return blocks.load(); }
    std::thread::id threadId() const noexcept { return id.load(); }

    // Waits until the thread has rendered `count` more blocks; false when the wait limit passed.
    bool awaitBlocks (int count) const
    {
        const int target = blocks.load() + count;
        return testwait::waitUntil ([this, target] { return blocks.load() >= target; });
    }

    RenderingThread (const RenderingThread&) = delete;
    RenderingThread& operator= (const RenderingThread&) = delete;

private:
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<std::thread::id> id {};
    std::thread thread;
};
