#include <gtest/gtest.h>
#include "AllocationCounter.h"
#include "CompanionWriter.h"
#include "ProcessorTestSupport.h"
#include "TestFiles.h"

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

TEST (BlockAllocation, HarmonyChangesWhileTracksSoundAllocateNothing)
{
    testfiles::TempFolder folder;
    const auto file = folder.child ("tone.wav");
    ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, 2, 48000, testfiles::sine (261.63, 48000.0)));

    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (p.library.loadSample (file, { 0, 4, 7 }, "Seq", false));

    for (int i = 0; i < 16; ++i)
    {
        SequencerTrack track;
        track.sampleName = "tone";
        track.startTime = 0.01 * i;
        p.sequencerEngine.addTrack (track);
    }
    setParameter (p, "sequencer_playing", 1.0f);
    setParameter (p, "seq_midiOutput", 1.0f);

    companiontest::SharedStateWriter companion;
    ASSERT_TRUE (companion.isOpen());

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    p.processBlock (buffer, midi);

    const int roots[] = { 2, 7, 9, 4, 11, 5, 0, 3 };
    int total = 0;
    float loudest = 0.0f;
    for (int block = 0; block < 64; ++block)
    {
        if (block % 8 == 0)
        {
            companion.publish (roots[(block / 8) % 8], 1 + (block / 8) % 3, 0, (uint16_t) (block % 16 == 0 ? 0x091 : 0), "");
            ASSERT_TRUE (p.companionLink.awaitNextRead());
        }
        midi.clear();
        allocationcount::Scope counter;
        p.processBlock (buffer, midi);
        total += counter.count();
        loudest = juce::jmax (loudest, buffer.getMagnitude (0, 256));
    }
    EXPECT_EQ (total, 0);
    EXPECT_GT (p.harmonyChangeCount.load(), 4);
    EXPECT_GT (loudest, 0.0f);
    companion.reset();
}
