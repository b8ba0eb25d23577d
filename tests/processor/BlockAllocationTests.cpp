#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <new>
#include "ProcessorTestSupport.h"

// Counts heap allocations made by the thread that armed the counter.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationCount { 0 };

void* countedAllocate (std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;
    if (auto* ptr = std::malloc (size == 0 ? 1 : size))
        return ptr;
    throw std::bad_alloc();
}

struct ScopedAllocationCount
{
    ScopedAllocationCount() { allocationCount = 0; countingAllocations = true; }
    ~ScopedAllocationCount() { countingAllocations = false; }
    int count() const { return allocationCount.load(); }
};
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* ptr) noexcept { std::free (ptr); }
void operator delete[] (void* ptr) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::size_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::size_t) noexcept { std::free (ptr); }

using namespace processortest;

TEST (BlockAllocation, PreparedBlocksAllocateNothing)
{
    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    // One warm-up block, then every routine path through the block.
    p.processBlock (buffer, midi);

    for (int target = 0; target < 4; ++target)
    {
        setParameter (p, "midi_keyboardTarget", (float) target);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 5);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);

        ScopedAllocationCount counter;
        for (int n : { 512, 256, 1, 0 })
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            p.processBlock (view, midi);
        }
        EXPECT_EQ (counter.count(), 0) << "target " << target;
    }
}
