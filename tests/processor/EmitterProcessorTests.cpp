/*
 * Drives the Emitter through a whole processor and checks where in the output its hits begin. The
 * fixture loads a one-hit folder, installs a play head with settable tempo and play state, and
 * prepares the processor. Each test then sets parameters or engine rows and calls playOnsets,
 * which runs processBlock and returns onset frames, while the level at each onset is appended to a
 * shared list. Expected frames are worked out from the tempo at 48 kHz.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "TestFiles.h"

using namespace processortest;

namespace
{
// Stands in for the host's transport.
class HostTransport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        return info;
    }

    double bpm = 120.0;
    bool playing = true;
};

class EmitterInProcessor : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        // One unpitched 100-frame hit of level 0.5: it fits any harmony untransposed.
        const auto dir = temp.child ("Perc");
        // At 100 frames the hit is far shorter than the 4800 frames of the fastest sixteenth used
        // here, so silence separates the hits and each one gives its own onset.
        ASSERT_TRUE (testfiles::writeWav (dir.getChildFile ("hit.wav"), rate, 1, 100, testfiles::constant (0.5f)));
        ASSERT_TRUE (dir.getChildFile ("samples_data.json").replaceWithText ("{ \"hit.wav\": {} }"));
        ASSERT_TRUE (p.library.loadFolder (dir, "Perc"));

        p.setPlayHead (&transport);
        p.prepareToPlay (rate, blockSize);
        // Without a fade the first non-zero sample already has the hit's full level, which the
        // level checks rely on.
        setParameter (p, "fade_in", 0.0f);
        setParameter (p, "masterVolume", 1.0f);
    }

    void TearDown() override { p.setPlayHead (nullptr); }

    // Frames of channel 0 where sound begins over numBlocks host blocks.
    std::vector<int> playOnsets (int numBlocks, const std::function<void (int, juce::MidiBuffer&)>& midiFor = {})
    {
        std::vector<int> found;
        juce::AudioBuffer<float> buffer (2, blockSize);
        // Starts silent on every call, so a hit still ringing from an earlier call would be
        // reported as an onset at frame 0.
        float previous = 0.0f;
        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;
            if (midiFor)
                midiFor (b, midi);
            p.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample (0, i);
                if (v != 0.0f && previous == 0.0f)
                {
                    // Counted from the start of this call: sample 40 of block 1 gives 512 + 40 =
                    // 552.
                    found.push_back (b * blockSize + i);
                    levels.push_back (v);
                }
                previous = v;
            }
        }
        return found;
    }

    testfiles::TempFolder temp;
    HostTransport transport;
    ORVELAudioProcessor p;
    std::vector<float> levels;
};

TEST_F (EmitterInProcessor, RowsStartedByTheirParameterPlayOnTheHostTempo)
{
    p.emitterEngine.setRowFolder (0, "Perc");
    setParameter (p, "emitter_rhythmKnob", 0.5f); // every sixteenth
    setParameter (p, "emitter_0_playing", 1.0f);
    ASSERT_TRUE (p.emitterEngine.isRowPlaying (0));

    // 120 BPM: a sixteenth is 6000 frames.
    EXPECT_EQ (playOnsets (60), (std::vector<int> { 6000, 12000, 18000, 24000, 30000 }));
    // 60 blocks are 30720 frames, enough for five sixteenths; the first comes one sixteenth after
    // the start, not at frame 0. Before the row's volume is set, the hit leaves at 0.5 x 0.7 =
    // 0.35.
    for (float level : levels)
        EXPECT_NEAR (level, 0.5f * 0.7f, 1.0e-6f);

    // The row's own pulse "1/4" and the host at 150 BPM (4800 frames a sixteenth).
    setParameter (p, "emitter_0_playing", 0.0f);
    EXPECT_FALSE (p.emitterEngine.isRowPlaying (0));
    setParameter (p, "emitter_0_rhythm", 1.0f);
    setParameter (p, "emitter_0_volume", 0.5f);
    transport.bpm = 150.0;
    // playOnsets appends to the levels, so the 0.35 values of the first run would fail the 0.25
    // check below.
    levels.clear();
    // The restarted row waits one sixteenth, 4800 frames, and then repeats every quarter, 19200
    // frames: 4800, 24000, 43200. The next would be 62400, past the 51200 frames rendered.
    setParameter (p, "emitter_0_playing", 1.0f);
    EXPECT_EQ (playOnsets (100), (std::vector<int> { 4800, 24000, 43200 }));
    for (float level : levels)
        EXPECT_NEAR (level, 0.25f, 1.0e-6f);
}

TEST_F (EmitterInProcessor, StoppedTransportSilencesTheRhythmButNotTheRowNote)
{
    p.emitterEngine.setRowFolder (0, "Perc");
    p.emitterEngine.setRowFolder (1, "Perc");
    setParameter (p, "emitter_0_playing", 1.0f);
    setParameter (p, "emitter_1_midiNote", 61.0f); // choice 61: note 60
    transport.playing = false;

    EXPECT_TRUE (playOnsets (40).empty());

    // Row 1 answers the note although the transport stands still, and at the exact sample: block
    // 1, offset 40, is frame 552.
    const auto withNote = playOnsets (4, [] (int b, juce::MidiBuffer& m)
                                      { if (b == 1) m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 40); });
    EXPECT_EQ (withNote, std::vector<int> { blockSize + 40 });

    // With the MIDI keyboard playing something else the Emitter hears nothing.
    setParameter (p, "midi_keyboardTarget", 3.0f);
    EXPECT_TRUE (playOnsets (4, [] (int b, juce::MidiBuffer& m)
                             { if (b == 1) m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 40); })
                     .empty());
}

TEST_F (EmitterInProcessor, AutoAssignAndAllPlayingReachTheEngine)
{
    for (int row = 0; row < 88; ++row)
        p.emitterEngine.setRowFolder (row, "Perc");

    setParameter (p, "emitter_allPlaying", 1.0f);
    for (int row = 0; row < 88; ++row)
        EXPECT_TRUE (p.emitterEngine.isRowPlaying (row)) << row;

    setParameter (p, "emitter_autoAssign", 1.0f);
    EXPECT_TRUE (p.emitterEngine.isAutoAssign());
    // The top row, 87, answers note 108. The 15360 frames rendered would hold sixteenths at 6000
    // and 12000 if the row rhythms were still running, so a single onset at 10240 shows that they
    // rest.
    const auto found = playOnsets (30, [] (int b, juce::MidiBuffer& m)
                                   { if (b == 20) m.addEvent (juce::MidiMessage::noteOn (1, 108, (juce::uint8) 127), 0); });
    EXPECT_EQ (found, std::vector<int> { 20 * blockSize }); // row 87 only; the rhythms rest

    setParameter (p, "emitter_allPlaying", 0.0f);
    for (int row = 0; row < 88; ++row)
        EXPECT_FALSE (p.emitterEngine.isRowPlaying (row)) << row;
}
} // namespace
