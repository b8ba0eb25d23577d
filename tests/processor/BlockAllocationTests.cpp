#include <gtest/gtest.h>
#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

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

        allocationcount::Scope counter;
        for (int n : { 512, 256, 1, 0 })
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            p.processBlock (view, midi);
        }
        EXPECT_EQ (counter.count(), 0) << "target " << target;
    }
}

TEST (BlockAllocation, CounterSeesJuceContainersAndNew)
{
    allocationcount::Scope counter;
    juce::Array<int> grown;
    grown.add (1);
    auto owned = std::make_unique<int> (3);
    EXPECT_GE (counter.count(), 2);
}
