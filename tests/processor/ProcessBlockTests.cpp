/*
 * Drives processBlock directly on a processor prepared for 256-frame blocks at 48 kHz and checks
 * what it does to the audio, the MIDI events, the block counter and the play head values. The
 * fixture builds a new processor for each test, so no parameter or track carries over. Tests that
 * need sound call startTone first; its constant signal lets them compare the level of whole blocks
 * without regard to where in the sample a block falls.
 */
#include <gtest/gtest.h>
#include "ProcessorTestSupport.h"
#include "TestFiles.h"

using namespace processortest;

namespace
{
struct PreparedProcessor : ::testing::Test
{
    static constexpr int blockSize = 256;

    void SetUp() override { p.prepareToPlay (48000.0, blockSize); }

    // A Sequencer track of a constant level that sounds from the first block on, for seconds.
    void startTone (float level)
    {
        // A failed ASSERT leaves only this helper and not the calling test, so the callers check
        // that the track is audible before they use its level.
        const auto file = folder.child ("tone.wav");
        ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, 1, 4 * 48000, testfiles::constant (level), 24));
        ASSERT_TRUE (p.library.loadSample (file, {}, "Tone", false));
        setParameter (p, "fade_in", 0.0f);
        SequencerTrack track;
        // The track names its sample by the file name without extension and by the folder name
        // given to loadSample.
        track.sampleName = "tone";
        track.folder = "Tone";
        track.duration = 4.0;
        p.sequencerEngine.addTrack (track);
        setParameter (p, "sequencer_playing", 1.0f);
    }

    testfiles::TempFolder folder;
    ORVELAudioProcessor p;
};

// The smallest absolute sample of the block's frames [start, end) over both channels.
float quietest (const juce::AudioBuffer<float>& buffer, int start, int end)
{
    // An empty range returns the largest float, so callers must pass at least one frame for the
    // result to mean anything.
    float least = std::numeric_limits<float>::max();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            least = std::min (least, std::abs (buffer.getSample (ch, i)));
    return least;
}

void fill (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}
} // namespace

TEST_F (PreparedProcessor, SuspendedBlockIsSilentKeepsMidiAndCounts)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    // A non-zero fill, so that the silence found below must come from processBlock itself.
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
    // The counter follows calls, not chunks: 512 frames are rendered as two chunks of 256 but
    // still add one, and so does an empty block.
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
    startTone (0.5f);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> first (2, blockSize);
    p.processBlock (first, midi);
    // The last frame of the first block serves as the reference, so the test needs no knowledge of
    // the gains between sample and output.
    const float level = first.getSample (0, blockSize - 1);
    ASSERT_GT (level, 0.1f);

    juce::AudioBuffer<float> buffer (2, 2 * blockSize);
    // Old content of 1.0 would show up in the peak if a part of the block were left unwritten or
    // mixed onto.
    fill (buffer, 1.0f);
    p.processBlock (buffer, midi);

    // Every frame of both channels sounds at the track's level, the second half too, rendered in
    // chunks of the prepared length: the scratch buffers keep their size.
    EXPECT_NEAR (quietest (buffer, 0, 2 * blockSize), level, 1e-4f);
    // The smallest and the largest absolute sample both lie near the level, which pins down every
    // frame in between.
    EXPECT_NEAR (buffer.getMagnitude (0, 2 * blockSize), level, 1e-4f);
    EXPECT_EQ (p.sequencerBuffer.getNumSamples(), blockSize);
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

TEST_F (PreparedProcessor, MasterVolumeScalesTheMixAndZeroGivesSilence)
{
    startTone (0.5f);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    struct Case { float master; };
    float fullLevel = 0.0f;
    // The case of 1.0 must come first, as it sets the reference for the others: a full level of
    // 0.4 makes 0.5 expect 0.2. The peak covers the whole block, so a ramp down from the former
    // volume would fail the zero cases.
    for (const auto& c : { Case { 1.0f }, Case { 0.0f }, Case { 0.5f }, Case { 0.0f } })
    {
        setParameter (p, "masterVolume", c.master);
        p.processBlock (buffer, midi);
        if (c.master == 1.0f)
        {
            fullLevel = buffer.getMagnitude (0, blockSize);
            ASSERT_GT (fullLevel, 0.1f) << "the track sounds";
            continue;
        }
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            EXPECT_NEAR (buffer.getMagnitude (ch, 0, blockSize), c.master * fullLevel, 1e-4f) << c.master << ", channel " << ch;
    }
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

    // A position without a tempo must leave the last known one in place.
    head.withTempo = false;
    p.processBlock (buffer, midi);
    EXPECT_DOUBLE_EQ (p.bpm, 97.0);

    // Without a play head the transport state also stays as it was. This call detaches the local
    // head too, which is destroyed before the fixture's processor.
    p.setPlayHead (nullptr);
    p.processBlock (buffer, midi);
    EXPECT_TRUE (p.hostIsPlaying);
}
