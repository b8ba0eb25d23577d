#include <gtest/gtest.h>
#include "ProcessorTestSupport.h"

using namespace processortest;

namespace
{
struct PreparedProcessor : ::testing::Test
{
    static constexpr int blockSize = 256;

    void SetUp() override { p.prepareToPlay (48000.0, blockSize); }

    ORVELAudioProcessor p;
};

void fill (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}
} // namespace

TEST_F (PreparedProcessor, SuspendedBlockIsSilentKeepsMidiAndCounts)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    fill (buffer, 0.5f);
    auto midi = noteOn (1, 60, 0.8f, 10);
    const auto original = midi;

    p.suspended = true;
    const auto before = p.blockCount.load();
    for (int i = 0; i < 3; ++i)
        p.processBlock (buffer, midi);
    p.suspended = false;

    EXPECT_EQ (p.blockCount.load(), before + 3);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
    EXPECT_TRUE (sameEvents (midi, original));
}

TEST_F (PreparedProcessor, EveryCallRaisesTheCounterByOne)
{
    juce::MidiBuffer midi;
    for (int n : { 0, 1, blockSize, 2 * blockSize, 17 })
    {
        juce::AudioBuffer<float> buffer (2, n);
        const auto before = p.blockCount.load();
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.blockCount.load(), before + 1) << "block of " << n;
    }
}

TEST_F (PreparedProcessor, BlockLargerThanPreparedIsRenderedInFull)
{
    juce::AudioBuffer<float> buffer (2, 2 * blockSize);
    fill (buffer, 1.0f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    // Rendered in chunks of the prepared length: the scratch buffers keep their size.
    EXPECT_EQ (buffer.getMagnitude (0, 2 * blockSize), 0.0f);
    EXPECT_EQ (p.emitterBuffer.getNumSamples(), blockSize);
    EXPECT_EQ (p.keyboardBuffer.getNumSamples(), blockSize);
}

TEST_F (PreparedProcessor, MidiPassesThroughForEveryTarget)
{
    for (int target = 0; target < 4; ++target)
    {
        setParameter (p, "midi_keyboardTarget", (float) target);
        juce::AudioBuffer<float> buffer (2, blockSize);
        auto midi = noteOn (1, 64, 0.5f, 3);
        midi.addEvent (juce::MidiMessage::noteOff (1, 64), 200);
        const auto original = midi;

        p.processBlock (buffer, midi);
        EXPECT_TRUE (sameEvents (midi, original)) << "target " << target;
    }
}

TEST_F (PreparedProcessor, MasterVolumeZeroGivesSilence)
{
    setParameter (p, "masterVolume", 0.0f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
        p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f);
}

TEST_F (PreparedProcessor, PlayHeadTempoAndTransportAreTaken)
{
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            if (withTempo)
                info.setBpm (97.0);
            info.setIsPlaying (true);
            return info;
        }
        bool withTempo = true;
    } head;

    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (p.bpm, 97.0);
    EXPECT_TRUE (p.hostIsPlaying);

    head.withTempo = false;
    p.processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (p.bpm, 97.0);

    p.setPlayHead (nullptr);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.hostIsPlaying);
}
