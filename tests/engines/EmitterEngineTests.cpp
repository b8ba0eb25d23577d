/*
 * Drives the real EmitterEngine block by block and reads the result two ways: from the rendered
 * samples (where sound starts, how loud it is) and from the voices of its pool (count, tag,
 * transposition, envelope state). The fixture writes small constant-level WAVs into a temporary
 * folder, loads them through SampleLibrary and hands the engine their folder names; a test then
 * usually calls prepare, adjusts rows, and renders. That order matters, since prepare also sets
 * the fade-in, the scale and the chord. Two tests at the top check the pattern tables without an
 * engine, and the last ones cover allocation and calls made while another thread renders.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "engines/EmitterEngine.h"
#include "library/SampleLibrary.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <limits>

namespace
{
// The WAVs are written at this same rate, so an untransposed particle advances one file frame per
// output frame and lengths in files can be compared with lengths in blocks.
constexpr double rate = 48000.0;
const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };
const HarmonyPitches gMajor { 7, 9, 11, 0, 2, 4, 5 };

// One WAV to write. The defaults give a sound of 100 frames, far shorter than a sixteenth at the
// tempos used here, so that successive particles leave silence between them.
struct SampleSpec
{
    juce::String name;
    std::vector<int> pitchClasses; // empty: unpitched
    int frames = 100;
    float level = 0.5f;
};

using MidiForBlock = std::function<void (int block, juce::MidiBuffer&)>;

// The engine is constructed from the library, so the library has to be declared before it.
// Destruction runs the other way: engine first, then library, and the folder with its files last.
class EmitterEngineTest : public ::testing::Test
{
protected:
    testfiles::TempFolder temp;
    SampleLibrary library;
    EmitterEngine engine { library };

    // Writes a folder of mono WAVs of constant level with its "samples_data.json" and loads it.
    void addFolder (const juce::String& key, const std::vector<SampleSpec>& samples)
    {
        // The ASSERT macros in this helper leave only the helper: a failure is recorded, but the
        // calling test carries on with a folder that was not loaded.
        const auto dir = temp.child (key);
        ASSERT_TRUE (dir.createDirectory());

        // DynamicObject is reference counted; the juce::var made from it further down takes it
        // over, so there is no delete here. The same holds for each entry.
        auto* description = new juce::DynamicObject();
        for (const auto& s : samples)
        {
            ASSERT_TRUE (testfiles::writeWav (dir.getChildFile (s.name + ".wav"), rate, 1, s.frames, testfiles::constant (s.level)));
            auto* entry = new juce::DynamicObject();
            juce::Array<juce::var> pcs;
            for (int pc : s.pitchClasses)
                pcs.add (pc);
            // An unpitched sample gets an entry without the property, not one with an empty array.
            if (! s.pitchClasses.empty())
                entry->setProperty ("pitch_classes", pcs);
            description->setProperty (s.name + ".wav", juce::var (entry));
        }
        // The description has to be on disk before loadFolder runs, because the pitch classes
        // reach the library only through this file.
        ASSERT_TRUE (dir.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description))));
        ASSERT_TRUE (library.loadFolder (dir, key));
    }

    // One unpitched 100-frame particle at level 0.5 in folder "Perc" on row 0.
    void setUpPercussionRow (int row = 0)
    {
        // A hit of 100 frames ends long before the next step, so onsets() sees silence between two
        // hits and reports both.
        addFolder ("Perc", { { "hit", {}, 100, 0.5f } });
        engine.setRowFolder (row, "Perc");
    }

    // Call this before any setting that must differ from the ones below: a fade-in time, scale or
    // chord set earlier is overwritten. Folders, notes and other row settings may come first, as
    // several tests do.
    void prepare (int blockSize)
    {
        engine.prepare (rate, blockSize);
        // With no fade-in a particle is at full level from its first frame, so its onset and its
        // level can be compared exactly. The fade-out takes its length from the same setting and
        // is immediate as well.
        engine.setFadeInTime (0.0f);
        engine.setScale (cMajor);
        engine.setChord ({ 0, 4, 7 });
    }

    // Renders blocks of blockSize frames into one stereo recording.
    juce::AudioBuffer<float> render (int numBlocks, int blockSize, double bpm, bool playing,
                                     const MidiForBlock& midiFor = {})
    {
        juce::AudioBuffer<float> recording (2, numBlocks * blockSize);
        recording.clear();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            // The block is reused, so it is cleared each time; the recording then holds the sound
            // of this pass alone, with nothing left from the block before.
            block.clear();
            midi.clear();
            if (midiFor)
                midiFor (b, midi);
            engine.processBlock (block, midi, bpm, playing);
            for (int ch = 0; ch < 2; ++ch)
                recording.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }
        return recording;
    }

    // Frames where channel 0 turns from silence to sound.
    static std::vector<int> onsets (const juce::AudioBuffer<float>& recording)
    {
        // Compares with exact zero: { 0, 0.5, 0.5, 0, 0.5 } gives { 1, 4 }. A particle that starts
        // while another still sounds adds no onset, and sound already present at frame 0 counts as
        // one, so tests that use this need short particles with gaps between them.
        std::vector<int> result;
        const auto* data = recording.getReadPointer (0);
        for (int i = 0; i < recording.getNumSamples(); ++i)
            if (data[i] != 0.0f && (i == 0 || data[i - 1] == 0.0f))
                result.push_back (i);
        return result;
    }

    // Rows 0..8 on one long unpitched sample, each on its MIDI note 60 + row, with up to 64
    // particles and duplicates allowed: notes for rows 0..7 can fill the whole pool.
    void setUpPoolFillingRows (int frames)
    {
        addFolder ("Long", { { "pad", {}, frames, 0.5f } });
        // Eight rows of 64 make the 512 voices of the pool. The ninth, row 8 on note 68, is left
        // out of the filling and serves as the row that asks for a voice when there is none.
        for (int row = 0; row < 9; ++row)
        {
            engine.setRowFolder (row, "Long");
            engine.setRowMidiNote (row, 60 + row);
            engine.setRowMaxParticles (row, 64);
            engine.setRowAllowDuplicate (row, true);
        }
    }

    // The engine tags a voice with its row number. Voices that are fading or leaving still count,
    // which the particle limit test relies on.
    int countActiveVoices (int tag) const { return engine.getPool().countVoicesWithTag (tag); }

    // Names of the active voices of a row.
    std::vector<juce::String> soundingNames (int row) const
    {
        // The names come in pool order, which need not be the order in which the voices started.
        std::vector<juce::String> names;
        for (int i = 0; i < VoicePool::numVoices; ++i)
        {
            const auto& v = engine.getPool().getVoice (i);
            if (v.isActive() && v.getTag() == row)
                names.push_back (v.getSampleName());
        }
        return names;
    }

    static void noteOn (juce::MidiBuffer& midi, int note, int velocity, int position)
    {
        // The position is a frame within the block. Velocity 0 would make this a note-off by MIDI
        // convention.
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), position);
    }
};

//==================================================================================================
TEST (EmitterPatterns, FiguresAndPulsesAsSixteenthSteps)
{
    const EmitterPatterns patterns;
    // One entry per sixteenth, true where a note begins: an eighth fills two steps and a sixteenth
    // one, so {8, 16, 16} becomes 1, 0, 1, 1. The eight knob figures come first and the four
    // pulses follow at indexes 8 to 11. The loop below runs to numPatterns, so a pattern added to
    // the table needs a row here too.
    const std::vector<std::vector<bool>> expected {
        { 1, 0, 0, 0 },                    // {4}
        { 1, 0, 1, 0 },                    // {8, 8}
        { 1, 0, 1, 1 },                    // {8, 16, 16}
        { 1, 1, 1, 0 },                    // {16, 16, 8}
        { 1, 1, 1, 1 },                    // {16, 16, 16, 16}
        { 1, 0, 0, 0, 1, 0, 1, 0 },        // {4, 8, 8}
        { 1, 0, 1, 0, 1, 0, 0, 0 },        // {8, 8, 4}
        { 1, 0, 0, 0, 0, 0, 0, 0 },        // {2}
        { 1, 0 },                          // "1/8"
        { 1, 0, 0, 0 },                    // "1/4"
        { 1, 0, 0, 0, 0, 0, 0, 0 },        // "1/2"
        { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } // "1"
    };

    for (int i = 0; i < EmitterPatterns::numPatterns; ++i)
    {
        const auto& p = patterns.get (i);
        // This has to be an ASSERT, because the loop after it indexes the expected steps up to
        // p.length.
        ASSERT_EQ (p.length, (int) expected[(size_t) i].size()) << "pattern " << i;
        for (int s = 0; s < p.length; ++s)
            EXPECT_EQ (p.emitsAt (s), expected[(size_t) i][(size_t) s]) << "pattern " << i << " step " << s;
        // Steps outside the pattern answer false; emitsAt does not wrap round by itself.
        EXPECT_FALSE (p.emitsAt (p.length));
        EXPECT_FALSE (p.emitsAt (-1));
    }
}

TEST (EmitterPatterns, KnobAndPulseIndexes)
{
    // The knob's range is cut into eight equal parts of 0.125: 0.2 * 8 = 1.6 gives figure 1, and
    // 0.874 * 8 = 6.99 gives 6. Full scale would give 8 and is held at 7, values below 0 are held
    // at 0, and NaN gives 0 too.
    const std::vector<std::pair<float, int>> knob { { -1.0f, 0 }, { 0.0f, 0 }, { 0.124f, 0 }, { 0.125f, 1 }, { 0.2f, 1 },
                                                    { 0.5f, 4 }, { 0.874f, 6 }, { 0.875f, 7 }, { 1.0f, 7 }, { 3.0f, 7 },
                                                    { std::numeric_limits<float>::quiet_NaN(), 0 } };
    for (auto [x, figure] : knob)
        EXPECT_EQ (EmitterPatterns::figureForKnob (x), figure) << x;

    // The pulse is first held to 0..3 and then moved behind the eight figures: -3 becomes 0 and
    // gives 8, while 9 becomes 3 and gives 11.
    EXPECT_EQ (EmitterPatterns::patternForPulse (-3), 8);
    EXPECT_EQ (EmitterPatterns::patternForPulse (0), 8);
    EXPECT_EQ (EmitterPatterns::patternForPulse (3), 11);
    EXPECT_EQ (EmitterPatterns::patternForPulse (9), 11);
}

//==================================================================================================
// 48 kHz at 120 BPM: a sixteenth is 6000 frames. A started row's first step falls one sixteenth
// after its start.
struct TimingCase
{
    const char* name;
    float knob;
    int pulse; // -1: the knob decides
    std::vector<int> onsets; // below frame 100000
};

// Quarters are four sixteenths apart, 24000 frames: 6000, 30000, 54000, 78000, and the next would
// fall at 102000, past the limit. For pulse "1" the distance is 96000, which leaves a single
// onset. The pulse cases pair the pulse with a knob figure of another rhythm, so a row that still
// followed the knob would fail.
const std::vector<TimingCase> timingCases {
    { "knob 0 (quarters)", 0.0f, -1, { 6000, 30000, 54000, 78000 } },
    { "knob 0.2 (eighths)", 0.2f, -1, { 6000, 18000, 30000, 42000, 54000, 66000, 78000, 90000 } },
    { "knob 0.5 (sixteenths)", 0.5f, -1, { 6000, 12000, 18000, 24000, 30000, 36000, 42000, 48000, 54000, 60000, 66000,
                                            72000, 78000, 84000, 90000, 96000 } },
    { "knob 1 (halves)", 1.0f, -1, { 6000, 54000 } },
    { "pulse 1/8", 0.0f, 0, { 6000, 18000, 30000, 42000, 54000, 66000, 78000, 90000 } },
    { "pulse 1/4", 0.5f, 1, { 6000, 30000, 54000, 78000 } },
    { "pulse 1/2", 0.0f, 2, { 6000, 54000 } },
    { "pulse 1", 0.0f, 3, { 6000 } },
};

TEST_F (EmitterEngineTest, RhythmFallsOnTheSixteenthGridForEveryFigureAndPulse)
{
    setUpPercussionRow();

    // 500 divides the sixteenth of 6000 frames, so steps fall on block edges; 512 does not, so
    // they fall inside blocks. Both must give the same frames. The second size runs the knob cases
    // after pulse cases on the same row, so they hold only if the calls in between take the row
    // off its earlier pulse.
    for (int blockSize : { 500, 512 })
    {
        for (const auto& c : timingCases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", block " + juce::String (blockSize));
            prepare (blockSize);
            engine.setRhythmKnob (c.knob);
            if (c.pulse >= 0)
                engine.setRowRhythm (0, c.pulse);
            engine.startRow (0);

            // Rounded up to whole blocks: 200 blocks of 500, or 196 of 512, which make 100352
            // frames. The erase below drops onsets in the part beyond 100000.
            const int numBlocks = (100000 + blockSize - 1) / blockSize;
            auto found = onsets (render (numBlocks, blockSize, 120.0, true));
            found.erase (std::remove_if (found.begin(), found.end(), [] (int f) { return f >= 100000; }), found.end());
            EXPECT_EQ (found, c.onsets);

            engine.stopRow (0);
            render (1, blockSize, 120.0, true);
        }
    }
}

TEST_F (EmitterEngineTest, QuarterNotesLandInTheBlocksThatHoldTheirGridFrames)
{
    setUpPercussionRow();
    // The expected onsets divided by the block size, rounded down: 30000 / 500 = 60 and 30000 /
    // 512 = 58.6, so block 58.
    const std::vector<std::pair<int, std::vector<int>>> blocksBySize { { 500, { 12, 60, 108, 156 } },
                                                                       { 512, { 11, 58, 105, 152 } } };
    for (const auto& [blockSize, expectedBlocks] : blocksBySize)
    {
        prepare (blockSize);
        engine.setRhythmKnob (0.0f);
        engine.startRow (0);

        std::vector<int> blocks;
        juce::AudioBuffer<float> block (2, blockSize);
        for (int b = 0; b < 160; ++b)
        {
            block.clear();
            engine.processBlock (block, {}, 120.0, true);
            // A sound that runs over an edge into the next block is counted once, at the block
            // where it began.
            if (block.getMagnitude (0, 0, blockSize) > 0.0f && (blocks.empty() || blocks.back() != b - 1))
                blocks.push_back (b);
        }
        EXPECT_EQ (blocks, expectedBlocks) << "block " << blockSize;
        engine.stopRow (0);
    }
}

TEST_F (EmitterEngineTest, NoParticlesWhileTheHostIsStoppedButMidiStillPlays)
{
    setUpPercussionRow();
    prepare (512);
    engine.setRhythmKnob (0.5f);
    engine.startRow (0);
    engine.setRowMidiNote (1, 62);
    engine.setRowFolder (1, "Perc");

    // 200 blocks are 102400 frames, room for 17 sixteenths if the rhythm of row 0 ran on.
    EXPECT_TRUE (onsets (render (200, 512, 120.0, false)).empty());

    // Only row 1 answers, at the note's own position: 2 * 512 + 7 = 1031. Row 0 is still started
    // but stays silent because the host is stopped.
    const auto withNote = onsets (render (4, 512, 120.0, false, [] (int b, juce::MidiBuffer& m)
                                          { if (b == 2) noteOn (m, 62, 127, 7); }));
    EXPECT_EQ (withNote, std::vector<int> { 2 * 512 + 7 });
}

TEST_F (EmitterEngineTest, TempoChangeKeepsThePlaceInTheSixteenth)
{
    setUpPercussionRow();
    prepare (500);
    engine.setRhythmKnob (0.5f);
    engine.startRow (0);

    // 18 blocks at 120 BPM (a step at 6000, then half-way to the next), then 240 BPM.
    auto first = onsets (render (18, 500, 120.0, true));
    // The first part ends at frame 9000, half-way through a sixteenth. At 240 BPM a sixteenth is
    // 3000 frames, so the other half takes 1500: the step comes at 10500 and the next at 13500. An
    // engine that counted plain frames would have the remaining 3000 still to go and land at
    // 12000.
    auto second = onsets (render (12, 500, 240.0, true));
    // Each recording counts from 0, so the second is moved on by the 18 * 500 frames of the first.
    for (auto& f : second)
        f += 9000;

    EXPECT_EQ (first, std::vector<int> { 6000 });
    EXPECT_EQ (second, (std::vector<int> { 10500, 13500 }));
}

TEST_F (EmitterEngineTest, StartRowNeedsAFolderAndStopRowResetsTheRhythm)
{
    prepare (500);
    // Row 3 has no folder yet, so the start is ignored and not kept for later. Rows 88 and -1 lie
    // outside 0..87 and answer false.
    engine.startRow (3);
    EXPECT_FALSE (engine.isRowPlaying (3));
    EXPECT_FALSE (engine.isRowPlaying (88));
    EXPECT_FALSE (engine.isRowPlaying (-1));

    setUpPercussionRow (3);
    engine.setRhythmKnob (0.5f);
    engine.startRow (3);
    EXPECT_TRUE (engine.isRowPlaying (3));
    render (20, 500, 120.0, true); // 10000 frames: one step done, 4000 into the next

    engine.stopRow (3);
    EXPECT_FALSE (engine.isRowPlaying (3));
    EXPECT_TRUE (onsets (render (20, 500, 120.0, true)).empty());

    engine.startRow (3);
    // A rhythm that had kept its place would need only the remaining 2000 frames. The onset at
    // 6000 shows that the stop put the count back to the beginning.
    EXPECT_EQ (onsets (render (20, 500, 120.0, true)), std::vector<int> { 6000 });
}

TEST_F (EmitterEngineTest, StopWithoutGracefulStopFadesTheRowsParticles)
{
    addFolder ("Long", { { "pad", {}, 48000, 0.5f } });
    engine.setRowFolder (0, "Long");
    prepare (512);
    engine.setRhythmKnob (0.5f);
    engine.startRow (0);
    // 30 blocks are 15360 frames, past the steps at 6000 and 12000. The pad lasts 48000, so its
    // end cannot be mistaken for an effect of the stop.
    render (30, 512, 120.0, true);
    ASSERT_GT (countActiveVoices (0), 0);

    // The setting in force when stopRow is called decides what happens to the sounding particles,
    // so it is set before the stop in both halves.
    engine.setGracefulStop (true);
    engine.stopRow (0);
    render (2, 512, 120.0, true);
    EXPECT_GT (countActiveVoices (0), 0);

    engine.startRow (0);
    render (30, 512, 120.0, true);
    engine.setGracefulStop (false);
    engine.stopRow (0);
    // One block is enough for the voices to go because prepare set the fade time to 0.
    render (1, 512, 120.0, true);
    EXPECT_EQ (countActiveVoices (0), 0);
}

//==================================================================================================
TEST_F (EmitterEngineTest, RowNotePlaysOneParticleAtTheVelocitysLevel)
{
    setUpPercussionRow (5);
    prepare (512);
    engine.setRowMidiNote (5, 60);
    engine.setRowVolume (5, 0.7f);
    engine.setRhythmKnob (0.5f);
    engine.startRow (5); // a row with a note has no rhythm

    auto recording = render (8, 512, 120.0, true, [] (int b, juce::MidiBuffer& m)
                             {
                                 if (b == 1)
                                 {
                                     noteOn (m, 60, 64, 100);
                                     noteOn (m, 61, 127, 200);                                      // another note
                                     m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 300); // velocity 0: off
                                     m.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 400);
                                 }
                             });

    EXPECT_EQ (onsets (recording), std::vector<int> { 512 + 100 });
    // The sample level times the row volume times velocity / 127: 0.5 * 0.7 * 64 / 127 is about
    // 0.176. The mono file arrives at this same level on both channels.
    const float expected = 0.5f * (0.7f * (64.0f / 127.0f));
    EXPECT_NEAR (recording.getSample (0, 612), expected, 1.0e-6f);
    EXPECT_NEAR (recording.getSample (1, 612), expected, 1.0e-6f);
}

TEST_F (EmitterEngineTest, AutoAssignMapsKeys21To108ToRows0To87AndStopsTheRhythm)
{
    addFolder ("Perc", { { "hit", {}, 1000, 0.5f } }); // outlasts its block
    for (int row = 0; row < EmitterEngine::numRows; ++row)
        engine.setRowFolder (row, "Perc");
    prepare (512);
    // Note 21 also belongs to row 0 under auto-assign, so the first case tells the two mappings
    // apart: if row 40's own note still counted, row 40 would sound.
    engine.setRowMidiNote (40, 21); // ignored while auto-assign is on
    engine.setRhythmKnob (0.5f);
    engine.startRow (10);
    engine.setAutoAssign (true);

    // The row is the note less 21: 60 gives 39 and 108 gives 87. Notes just outside the range, 20
    // and 109, must start nothing (-1).
    const std::vector<std::pair<int, int>> cases { { 21, 0 }, { 108, 87 }, { 20, -1 }, { 109, -1 }, { 60, 39 } };
    for (auto [note, row] : cases)
    {
        SCOPED_TRACE (note);
        juce::MidiBuffer midi;
        noteOn (midi, note, 100, 0);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        engine.processBlock (block, midi, 120.0, true);

        int total = 0;
        for (int r = 0; r < EmitterEngine::numRows; ++r)
        {
            total += countActiveVoices (r);
            EXPECT_EQ (countActiveVoices (r), r == row ? 1 : 0) << "row " << r;
        }
        EXPECT_EQ (total, row >= 0 ? 1 : 0);
        // The 1000-frame particle ends within these second 512 frames, so the next case starts
        // counting from an empty pool.
        render (1, 512, 120.0, true); // the particle ends
    }

    // 20480 frames hold three sixteenths, so a rhythm that was still running would be heard.
    EXPECT_TRUE (onsets (render (40, 512, 120.0, true)).empty()); // row 10's rhythm rests
}

//==================================================================================================
TEST_F (EmitterEngineTest, ParticleLimitHoldsWhileParticlesSoundOrFade)
{
    // Three different samples, each lasting five sixteenths. Were there no limit, three could
    // sound together even with duplicates refused, so the limit of 2 is what holds the count.
    addFolder ("Long", { { "a", {}, 30000, 0.5f }, { "b", {}, 30000, 0.5f }, { "c", {}, 30000, 0.5f } });
    engine.setRowFolder (0, "Long");
    prepare (512);
    engine.setRhythmKnob (0.5f);
    engine.setRowMaxParticles (0, 2);
    engine.startRow (0);

    for (int b = 0; b < 100; ++b)
    {
        render (1, 512, 120.0, true);
        ASSERT_LE (countActiveVoices (0), 2) << "block " << b;
    }
    EXPECT_EQ (countActiveVoices (0), 2);

    // Limit 1 while the row's particle fades out: nothing new until it is gone.
    engine.setGracefulStop (false);
    engine.stopRow (0);
    render (1, 512, 120.0, true);
    EXPECT_EQ (countActiveVoices (0), 0);

    engine.setRowMaxParticles (0, 1);
    engine.setFadeInTime (0.5f); // also the length of the particles' fade-out
    engine.startRow (0);
    // 10240 frames reach the step at 6000 and not the one at 12000, which leaves a single particle
    // to follow.
    render (20, 512, 120.0, true);
    ASSERT_EQ (countActiveVoices (0), 1);
    const auto& pool = engine.getPool();
    // Returns null when the row has no active voice; the callers first assert a count of 1 before
    // they use the pointer.
    auto rowVoice = [&pool]() -> const SampleVoice*
    {
        for (int i = 0; i < VoicePool::numVoices; ++i)
            if (pool.getVoice (i).isActive() && pool.getVoice (i).getTag() == 0)
                return &pool.getVoice (i);
        return nullptr;
    };
    // A voice may be used again for a later particle, so the serial, not the voice's address,
    // tells whether this is still the same particle.
    const auto fadingSerial = rowVoice()->getStartSerial();

    // Graceful stop is still off here, so this stop starts the half-second fade. It is switched on
    // only afterwards and does not call the fade back.
    engine.stopRow (0);
    engine.setGracefulStop (true);
    engine.startRow (0);
    for (int b = 0; b < 40; ++b) // 20480 frames of the 24000-frame fade, over three of the row's steps
    {
        render (1, 512, 120.0, true);
        ASSERT_EQ (countActiveVoices (0), 1) << "block " << b;
        ASSERT_EQ (rowVoice()->getStartSerial(), fadingSerial);
        ASSERT_EQ (rowVoice()->getEnvelopeState(), envelopeReleasing);
    }

    // The fade ends at frame 24000 and these blocks run to 40960, so later steps find room under
    // the limit. Their 30000-frame sample is still sounding when the count is checked.
    render (40, 512, 120.0, true);
    ASSERT_EQ (countActiveVoices (0), 1);
    EXPECT_NE (rowVoice()->getStartSerial(), fadingSerial);
}

TEST_F (EmitterEngineTest, AlphanumericOrderSkipsMisfitsAndRestartsOnAScaleChangeOnly)
{
    // a10 sorts after a2; "cluster" fits no major scale.
    addFolder ("Tones", { { "a1", { 0 }, 600 }, { "a10", { 5 }, 600 }, { "a2", { 2 }, 600 },
                          { "a3", { 0, 1, 2 }, 600 }, { "a4", { 4 }, 600 } });
    engine.setRowFolder (0, "Tones");
    engine.setRowMidiNote (0, 60);
    // Source 0 is the scale and source 1 the chord. On the scale, the chord change further down
    // must leave the row's place in the order alone.
    engine.setRowNoteSource (0, 0);
    prepare (512);
    // Mode 1 is the alphanumeric order, mode 0 the random one.
    engine.setRowMode (0, 1);

    // One particle every other block; each sounds for 599 frames, so it is seen after its block.
    auto next = [this]
    {
        // Each call sends one note and renders two blocks, 1024 frames in all, so one particle has
        // ended before the next is asked for. When the number of sounding voices is not exactly
        // one, the result is that number in angle brackets, which matches no sample name and shows
        // up in the failure message.
        juce::MidiBuffer midi;
        noteOn (midi, 60, 100, 0);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        engine.processBlock (block, midi, 120.0, true);
        auto names = soundingNames (0);
        render (1, 512, 120.0, true);
        return names.size() == 1 ? names.front() : juce::String ("<" + juce::String ((int) names.size()) + ">");
    };

    EXPECT_EQ (next(), "a1");
    EXPECT_EQ (next(), "a2");
    engine.setChord ({ 2, 5, 9 });
    EXPECT_EQ (next(), "a4");   // a3 fits nowhere
    EXPECT_EQ (next(), "a10");
    EXPECT_EQ (next(), "a1");   // wraps round
    EXPECT_EQ (next(), "a2");
    engine.setScale (gMajor);
    EXPECT_EQ (next(), "a1");   // a new scale restarts the order
    engine.setRowMode (0, 1);
    EXPECT_EQ (next(), "a1");   // so does setting the mode
    engine.setRowFolder (0, "Tones");
    EXPECT_EQ (next(), "a1");   // and setting the folder
}

TEST_F (EmitterEngineTest, RandomOrderPlaysOnlyFittingSamples)
{
    // No major scale has three neighbouring semitones, so { 0, 1, 2 } cannot fit at any
    // transposition.
    addFolder ("Mixed", { { "fits", { 0, 4, 7 }, 1000 }, { "cluster", { 0, 1, 2 }, 1000 } });
    engine.setRowFolder (0, "Mixed");
    engine.setRowMidiNote (0, 60);
    engine.setRowNoteSource (0, 0);
    prepare (512);
    engine.setRowMode (0, 0);

    int played = 0;
    for (int i = 0; i < 40; ++i)
    {
        juce::MidiBuffer midi;
        noteOn (midi, 60, 100, 0);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        engine.processBlock (block, midi, 120.0, true);
        for (const auto& name : soundingNames (0))
        {
            EXPECT_EQ (name, "fits");
            ++played;
        }
        render (1, 512, 120.0, true);
    }
    // The lower bound shows that notes do play, the upper one that at least one of the 40 stays
    // silent: a draw that finds no fitting sample is not made up for by another.
    EXPECT_GT (played, 5);
    EXPECT_LT (played, 40);

    engine.setRowMode (0, 2); // no such order: nothing plays
    render (1, 512, 120.0, true, [] (int, juce::MidiBuffer& m) { noteOn (m, 60, 100, 0); });
    EXPECT_EQ (countActiveVoices (0), 0);
}

TEST_F (EmitterEngineTest, DuplicatesAreRefusedUnlessAllowed)
{
    addFolder ("One", { { "only", {}, 20000, 0.5f } });
    engine.setRowFolder (0, "One");
    engine.setRowMidiNote (0, 60);
    prepare (512);

    auto hit = [this] { render (1, 512, 120.0, true, [] (int, juce::MidiBuffer& m) { noteOn (m, 60, 100, 0); }); };
    // The 20000-frame sample outlasts all three hits. The second is refused because the only
    // sample is already sounding, and the third, once duplicates are allowed, brings the count to
    // 2, not 3.
    hit();
    hit();
    EXPECT_EQ (countActiveVoices (0), 1);

    engine.setRowAllowDuplicate (0, true);
    EXPECT_TRUE (engine.getRowAllowDuplicate (0));
    hit();
    EXPECT_EQ (countActiveVoices (0), 2);
}

TEST_F (EmitterEngineTest, AFullPoolDropsTheEmissionAndFadesTheOldestVoice)
{
    setUpPoolFillingRows (96000);
    prepare (512);

    // Rows 0..7 fill all 512 voices, 64 each.
    render (1, 512, 120.0, true, [] (int, juce::MidiBuffer& m)
            {
                // 64 positions times 8 rows make 512 notes, one for each voice of the pool.
                for (int k = 0; k < 64; ++k)
                    for (int row = 0; row < 8; ++row)
                        noteOn (m, 60 + row, 100, k);
            });
    ASSERT_FALSE (engine.getPool().hasFreeVoice());

    const auto& pool = engine.getPool();
    // Start serials grow with each start, so the lowest belongs to the oldest voice. They are
    // compared as unsigned numbers, so one with its top bit set counts as large, not as negative.
    int oldest = 0;
    for (int i = 1; i < VoicePool::numVoices; ++i)
        if ((juce::uint64) pool.getVoice (i).getStartSerial() < (juce::uint64) pool.getVoice (oldest).getStartSerial())
            oldest = i;

    // Three dropped particles in one block: the oldest voice fades, and only it.
    render (1, 512, 120.0, true, [] (int, juce::MidiBuffer& m)
            {
                for (int k : { 0, 100, 300 })
                    noteOn (m, 68, 100, k);
            });

    EXPECT_EQ (countActiveVoices (8), 0);
    // The fading voice still holds its place at the end of this block, so the pool stays full. The
    // three notes are lost, not kept waiting until a voice is free.
    EXPECT_FALSE (pool.hasFreeVoice());
    int releasing = 0;
    for (int i = 0; i < VoicePool::numVoices; ++i)
        if (pool.getVoice (i).getEnvelopeState() == envelopeReleasing)
            ++releasing;
    EXPECT_EQ (releasing, 1);
    EXPECT_EQ (pool.getVoice (oldest).getEnvelopeState(), envelopeReleasing);
}

// A pool kept full by one note per block: every block fades one more of the oldest voices (never
// the one already fading), so a particle starts again within a fade-in time and keeps starting.
struct FullPoolCase
{
    int blockSize;
    float fadeInSeconds;
};

TEST_F (EmitterEngineTest, AFullPoolFedOneNotePerBlockStartsParticlesAgainWithinAFadeIn)
{
    // 480000 frames are far more than the 100 blocks rendered per case, so a voice becomes free
    // only when the engine fades it.
    setUpPoolFillingRows (480000);

    for (const auto c : { FullPoolCase { 128, 0.005f }, FullPoolCase { 128, 0.02f }, FullPoolCase { 64, 0.005f },
                          FullPoolCase { 512, 0.005f } })
    {
        SCOPED_TRACE ("block " + std::to_string (c.blockSize) + ", fade-in " + std::to_string (c.fadeInSeconds));
        // Clears the voices of the previous case; otherwise the filling notes would meet a full
        // pool.
        engine.hardStopAllVoices();
        prepare (c.blockSize);
        // Has to follow prepare, which sets the fade to 0 and would make the case trivial.
        engine.setFadeInTime (c.fadeInSeconds);

        // Rows 0..7 fill all 512 voices, 64 each.
        render (1, c.blockSize, 120.0, true, [] (int, juce::MidiBuffer& m)
                {
                    for (int k = 0; k < 64; ++k)
                        for (int row = 0; row < 8; ++row)
                            noteOn (m, 60 + row, 100, 0);
                });
        ASSERT_FALSE (engine.getPool().hasFreeVoice());

        const int fadeFrames = (int) std::round (c.fadeInSeconds * rate);
        int firstParticleBlock = -1;
        for (int block = 0; block < 100; ++block)
        {
            render (1, c.blockSize, 120.0, true, [] (int, juce::MidiBuffer& m) { noteOn (m, 68, 100, 0); });
            if (firstParticleBlock < 0 && countActiveVoices (8) > 0)
                firstParticleBlock = block;
        }

        ASSERT_GE (firstParticleBlock, 0);
        // The first fade starts in block 0 and one block more is allowed for rounding to block
        // edges. With blocks of 128 and 0.005 s that is 240 + 128 = 368 frames, so a particle must
        // have started by block 2.
        EXPECT_LE (firstParticleBlock * c.blockSize, fadeFrames + c.blockSize);
        // From then on every block either starts a particle in a voice freed by an earlier fade or
        // fades one more: about every other note sounds.
        const int fadeBlocks = fadeFrames / c.blockSize + 2;
        // Half of the 100 notes, less the blocks spent on the first fade and one for rounding.
        // Blocks of 128 with 0.02 s give 960 / 128 + 2 = 9 and so at least 40 particles. Row 8 may
        // hold 64, so its own limit does not come into play.
        EXPECT_GE (countActiveVoices (8), 50 - fadeBlocks - 1);
    }
}

//==================================================================================================
TEST_F (EmitterEngineTest, OutputIsBitIdenticalAcrossRunsWithoutHumanize)
{
    addFolder ("Tones", { { "t1", { 0, 4, 7 }, 3000, 0.3f }, { "t2", { 2, 5 }, 5000, 0.2f }, { "t3", {}, 4000, 0.4f } });

    // Both runs must start from the same state: rows stopped, voices gone, scale, chord and fade
    // set anew, and the sample order restarted by setting the mode. The random generator is not
    // seeded, so the sounds compared must not depend on it; hence the alphanumeric order and no
    // humanize.
    auto run = [this]
    {
        for (int row = 0; row < 4; ++row)
            engine.stopRow (row);
        engine.hardStopAllVoices();
        prepare (512);
        engine.setFadeInTime (0.005f);
        engine.setGlideType (glideSCurve);
        engine.setRhythmKnob (0.5f);
        for (int row = 0; row < 4; ++row)
        {
            engine.setRowFolder (row, "Tones");
            engine.setRowMode (row, 1);
            engine.setRowRhythm (row, row);
            engine.startRow (row);
        }
        // At 133 BPM a sixteenth is about 5413.5 frames, so steps fall between frames and their
        // rounding has to repeat exactly as well.
        return render (120, 512, 133.0, true, [this] (int b, juce::MidiBuffer&)
                       {
                           if (b == 60)
                               engine.setScale (gMajor);
                           if (b == 80)
                               engine.setChord ({ 2, 6, 9 });
                       });
    };

    const auto first = run();
    const auto second = run();
    // Two silent recordings would be equal too, so sound is required first.
    ASSERT_GT (first.getMagnitude (0, 0, first.getNumSamples()), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (first.getReadPointer (ch), second.getReadPointer (ch),
                                sizeof (float) * (size_t) first.getNumSamples()), 0) << "channel " << ch;
}

TEST_F (EmitterEngineTest, HumanizeDelaysStepsWithinItsRangeAndNeverBeforeTheGrid)
{
    setUpPercussionRow();

    for (int blockSize : { 64, 512 })
    {
        SCOPED_TRACE (blockSize);
        engine.stopRow (0);
        prepare (blockSize);
        // A fixed seed gives the same delays on each run, so the bounds on the mean cannot fail by
        // chance.
        engine.seedRandom (1234);
        engine.setRhythmKnob (0.5f);
        // 4800 frames is less than the sixteenth of 6000, and the hit lasts 100 frames, so a late
        // step still ends before the next grid point and onset k can be matched with step k.
        engine.setRowHumanize (0, 100.0f); // up to 4800 frames late
        engine.startRow (0);

        const int numBlocks = 48 * 6000 / blockSize;
        const auto found = onsets (render (numBlocks, blockSize, 120.0, true));
        ASSERT_GE (found.size(), 40u);

        double sum = 0.0;
        for (size_t k = 0; k < found.size(); ++k)
        {
            // The first step lies one sixteenth after the start, hence k + 1. A single missed step
            // would move all later onsets past their range, so this loop also shows that none is
            // lost.
            const int grid = 6000 * (int) (k + 1);
            EXPECT_GE (found[k], grid) << "step " << k;
            EXPECT_LT (found[k], grid + 4800) << "step " << k;
            sum += found[k] - grid;
        }
        // Uniform delays: the mean lies near 2400 frames whatever the block size.
        const double mean = sum / (double) found.size();
        EXPECT_GT (mean, 1500.0);
        EXPECT_LT (mean, 3300.0);
    }
}

//==================================================================================================
TEST_F (EmitterEngineTest, HarmonyChangesRefitTheParticlesOfTheirSource)
{
    // {0, 4, 7} fits C major at -7, -5, 0 and +5, so it plays untransposed.
    addFolder ("Chords", { { "triad", { 0, 4, 7 }, 96000, 0.5f } });
    engine.setRowFolder (0, "Chords");
    engine.setRowFolder (1, "Chords");
    engine.setRowMidiNote (0, 60);
    engine.setRowMidiNote (1, 61);
    engine.setRowNoteSource (0, 0);
    engine.setRowNoteSource (1, 1);
    // Both rows play the same sample at once and row 1's note comes second. Allowing duplicates
    // keeps it from being refused, even if the check were to look beyond the row itself.
    engine.setRowAllowDuplicate (1, true);
    prepare (512);
    engine.setExitModes ({ false, true, false });

    render (1, 512, 120.0, true, [] (int, juce::MidiBuffer& m) { noteOn (m, 60, 100, 0); noteOn (m, 61, 100, 0); });
    const auto& pool = engine.getPool();
    // Answers -100 when the row has no active voice, a value no comparison here expects, so a
    // missing particle fails the test.
    auto transpositionOf = [&pool] (int row)
    {
        for (int i = 0; i < VoicePool::numVoices; ++i)
            if (pool.getVoice (i).isActive() && pool.getVoice (i).getTag() == row)
                return pool.getVoice (i).getTransposition();
        return -100.0;
    };
    EXPECT_EQ (transpositionOf (0), 0.0);
    EXPECT_EQ (transpositionOf (1), 0.0);

    // D major: the triad fits at -5, -3 and +2, and +2 scores best. The scale row glides, the chord
    // row stays.
    engine.setScale ({ 2, 4, 6, 7, 9, 11, 1 });
    EXPECT_EQ (transpositionOf (0), 2.0);
    EXPECT_EQ (transpositionOf (1), 0.0);

    // A chord the triad fits only at -3 (A major): only the chord row moves.
    engine.setChord ({ 1, 4, 9 });
    EXPECT_EQ (transpositionOf (0), 2.0);
    EXPECT_EQ (transpositionOf (1), -3.0);

    // A chord it cannot fit: the chord row's particle leaves through the exit mode.
    engine.setChord ({ 0, 1 });
    // Two pitch classes cannot hold the three of the triad at any transposition. A particle that
    // is leaving stays active with its tag, which is why it can be counted here.
    int exiting = 0;
    for (int i = 0; i < VoicePool::numVoices; ++i)
        if (pool.getVoice (i).isActive() && pool.getVoice (i).getTag() == 1 && pool.getVoice (i).isExiting())
            ++exiting;
    EXPECT_EQ (exiting, 1);

    // Switching row 0 to the chord source refits it at the next block: no fit, so it fades out.
    engine.setRowNoteSource (0, 1);
    EXPECT_EQ (engine.getRowNoteSource (0), 1);
    // The new source leaves the particle sounding until a block is rendered, whereas the effect of
    // setScale and setChord on the voices could be read right after the call.
    EXPECT_EQ (countActiveVoices (0), 1);
    render (1, 512, 120.0, true);
    EXPECT_EQ (countActiveVoices (0), 0);
}

// A particle leaving through an exit hears a second harmony it does not fit either: its exit goes
// on from where it was (progress never falls, the pitch never moves) until it ends.
TEST_F (EmitterEngineTest, AnExitingParticleKeepsLeavingThroughFurtherHarmoniesThatDoNotFit)
{
    addFolder ("Chords", { { "triad", { 0, 4, 7 }, 96000, 0.5f } });
    engine.setRowFolder (0, "Chords");
    engine.setRowMidiNote (0, 60);
    engine.setRowNoteSource (0, 0);

    for (const ExitModes modes : { ExitModes { false, false, true }, ExitModes { false, true, false },
                                   ExitModes { true, false, false }, ExitModes { true, true, true } })
    {
        SCOPED_TRACE (std::to_string (modes.stutter) + std::to_string (modes.filter) + std::to_string (modes.doppler));
        // The previous mode left a scale that the triad does not fit. After the voices are
        // cleared, prepare brings C major back, so the next particle can start untransposed.
        engine.hardStopAllVoices();
        prepare (512);
        engine.setExitModes (modes);
        engine.setExitSeconds (0.5f); // 24000 frames

        render (1, 512, 120.0, false, [] (int, juce::MidiBuffer& m) { noteOn (m, 60, 100, 0); });
        ASSERT_EQ (countActiveVoices (0), 1);
        const SampleVoice* particle = nullptr;
        for (int i = 0; i < VoicePool::numVoices; ++i)
            if (engine.getPool().getVoice (i).isActive())
                particle = &engine.getPool().getVoice (i);

        engine.setScale ({ 1, 6 }); // the triad fits nowhere
        ASSERT_TRUE (particle->isExiting());
        const double pitch = particle->getTransposition();

        float last = 0.0f;
        for (int block = 0; block < 60 && particle->isActive(); ++block)
        {
            // Blocks 20 and 30 begin 10240 and 15360 frames into the exit of 24000, so both
            // changes meet a particle already on its way out. A restarted exit would show as
            // progress falling back.
            if (block == 20)
                engine.setScale ({ 3, 8 });
            if (block == 30)
                engine.setScale ({ 2, 11, 5 });
            render (1, 512, 120.0, false);
            // The voice may end during the block just rendered; from then on its exit values no
            // longer describe the particle.
            if (! particle->isActive())
                break;
            EXPECT_TRUE (particle->isExiting()) << block;
            EXPECT_GE (particle->getExitProgress(), last) << block;
            EXPECT_EQ (particle->getTransposition(), pitch) << block;
            last = particle->getExitProgress();
        }
        // The exit fills 46 whole blocks, 23552 of 24000 frames, so the last progress seen lies
        // near 1. A particle cut off early would stop short of 0.9.
        EXPECT_GT (last, 0.9f);
        EXPECT_EQ (countActiveVoices (0), 0);
    }
}

// A chord row plays the scale while there is no chord, and so follows every change of scale.
struct ChordlessRowCase
{
    const char* name;
    HarmonyPitches scale;
    double transposition; // when it fits
    bool leaves;
};

TEST_F (EmitterEngineTest, AChordRowWithoutAChordFollowsTheScale)
{
    addFolder ("Chords", { { "triad", { 0, 4, 7 }, 96000, 0.5f } });
    engine.setRowFolder (0, "Chords");
    engine.setRowMidiNote (0, 60);
    engine.setRowNoteSource (0, 1);

    const std::vector<ChordlessRowCase> cases {
        { "D major: glides up 2", { 2, 4, 6, 7, 9, 11, 1 }, 2.0, false },
        { "E major: glides down 1", { 4, 6, 8, 9, 11, 1, 3 }, -1.0, false },
        { "no fit: leaves", { 1, 6 }, 0.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.hardStopAllVoices();
        prepare (512);
        // Has to come after prepare, which sets the C major triad. With that chord in place the
        // row would follow the chord and ignore the scale.
        engine.setChord ({});
        engine.setExitModes ({ false, true, false });

        render (1, 512, 120.0, false, [] (int, juce::MidiBuffer& m) { noteOn (m, 60, 100, 0); });
        const auto& pool = engine.getPool();
        const SampleVoice* particle = nullptr;
        for (int i = 0; i < VoicePool::numVoices; ++i)
            if (pool.getVoice (i).isActive())
                particle = &pool.getVoice (i);
        ASSERT_NE (particle, nullptr);
        // The triad fits C major as it stands, so the expected transposition after the change
        // comes from the new scale alone.
        EXPECT_EQ (particle->getTransposition(), 0.0);

        engine.setScale (c.scale);
        EXPECT_EQ (particle->isExiting(), c.leaves);
        // When the particle leaves, the transposition field of the case is only a filler and is
        // not compared.
        if (! c.leaves)
        {
            EXPECT_EQ (particle->getTransposition(), c.transposition);
        }
    }
}

TEST_F (EmitterEngineTest, RowVolumeAndGlideReachTheSoundingParticles)
{
    addFolder ("Long", { { "pad", {}, 96000, 0.5f } });
    engine.setRowFolder (2, "Long");
    engine.setRowMidiNote (2, 60);
    prepare (512);

    auto recording = render (2, 512, 120.0, true, [] (int b, juce::MidiBuffer& m) { if (b == 0) noteOn (m, 60, 127, 0); });
    // Frame 600 lies in the second block, well past the start. 0.35 is the level 0.5 at full
    // velocity times 0.7, the volume of a row that has not been set.
    EXPECT_NEAR (recording.getSample (0, 600), 0.35f, 1.0e-6f);

    engine.setRowVolume (2, 0.2f);
    recording = render (4, 512, 120.0, true);
    // Read at the last of 2048 frames and with a wider tolerance, so the volume may move to 0.5 *
    // 0.2 = 0.1 gradually.
    EXPECT_NEAR (recording.getSample (0, 4 * 512 - 1), 0.1f, 1.0e-3f);

    // Rows take the glide in milliseconds and voices hold it in seconds: 250 becomes 0.25 once a
    // block has been rendered. Row 88 does not exist and answers the default of 500.
    engine.setRowGlide (2, 250.0f);
    EXPECT_FLOAT_EQ (engine.getRowGlide (2), 250.0f);
    EXPECT_FLOAT_EQ (engine.getRowGlide (88), 500.0f);
    render (1, 512, 120.0, true);
    for (int i = 0; i < VoicePool::numVoices; ++i)
    {
        const auto& v = engine.getPool().getVoice (i);
        if (v.isActive() && v.getTag() == 2)
        {
            EXPECT_FLOAT_EQ (v.getGlideSeconds(), 0.25f);
        }
    }
}

// A soft particle and a loud one of the same row keep their velocities when the row's volume
// moves: each sounds at the new volume times its own velocity.
TEST_F (EmitterEngineTest, RowVolumeChangesKeepEachParticlesVelocity)
{
    addFolder ("Long", { { "pad", {}, 96000, 0.5f } });
    engine.setRowFolder (2, "Long");
    engine.setRowMidiNote (2, 60);
    engine.setRowAllowDuplicate (2, true);
    prepare (512);

    constexpr int softByte = 38, loudByte = 127; // velocities of about 0.3 and 1.0
    const float soft = softByte / 127.0f, loud = 1.0f;
    render (2, 512, 120.0, true, [] (int b, juce::MidiBuffer& m)
    {
        if (b == 0)
        {
            noteOn (m, 60, softByte, 0);
            noteOn (m, 60, loudByte, 0);
        }
    });
    ASSERT_EQ (countActiveVoices (2), 2);

    for (const float volume : { 0.2f, 1.0f })
    {
        engine.setRowVolume (2, volume);
        const auto recording = render (4, 512, 120.0, true);

        std::vector<float> ratios;
        // A voice's volume is the row volume times the velocity, so dividing by the row volume
        // gives the velocity back. Sorting puts the soft one first whichever voice it landed in.
        for (int i = 0; i < VoicePool::numVoices; ++i)
            if (const auto& v = engine.getPool().getVoice (i); v.isActive() && v.getTag() == 2)
                ratios.push_back (v.getVolume() / volume);
        std::sort (ratios.begin(), ratios.end());
        ASSERT_EQ (ratios.size(), 2u);
        EXPECT_FLOAT_EQ (ratios[0], soft) << volume;
        EXPECT_FLOAT_EQ (ratios[1], loud) << volume;
        // Both particles play the same constant sample, so their levels simply add: at volume 0.2
        // that is 0.5 * 0.2 * (0.299 + 1), about 0.13.
        EXPECT_NEAR (recording.getSample (0, 4 * 512 - 1), 0.5f * volume * (soft + loud), 1.0e-4f) << volume;
    }
}

TEST_F (EmitterEngineTest, RowsOutsideTheRangeAnswerDefaults)
{
    // Setters ignore rows outside 0..87. Getters give a neutral answer there, which can differ
    // from a real row's default: the note source is 0 for row 88 but 1, the chord, for an
    // untouched row 0.
    engine.setRowFolder (88, "X");
    engine.setRowVolume (-1, 0.1f);
    engine.setRowNoteSource (200, 0);
    EXPECT_EQ (engine.getRowFolder (88), juce::String());
    EXPECT_EQ (engine.getRowNoteSource (88), 0);
    EXPECT_FALSE (engine.getRowAllowDuplicate (-5));
    EXPECT_EQ (engine.getRowNoteSource (0), 1);
    EXPECT_EQ (engine.getRowFolder (0), juce::String());

    // No folder of this name has been loaded; the row keeps the name all the same.
    engine.setRowFolder (4, "Drums");
    EXPECT_EQ (engine.getRowFolder (4), "Drums");
}
TEST_F (EmitterEngineTest, EmissionsRefitsAndRowChangesAllocateNothing)
{
    addFolder ("Tones", { { "t1", { 0, 4, 7 }, 3000 }, { "t2", { 2, 5 }, 5000 }, { "t3", {}, 4000 },
                          { "cluster", { 0, 1, 2 }, 2000 } });
    for (int row = 0; row < EmitterEngine::numRows; ++row)
    {
        engine.setRowFolder (row, "Tones");
        engine.setRowMode (row, row % 2);
        engine.setRowHumanize (row, (float) (row % 3) * 20.0f);
        engine.setRowAllowDuplicate (row, row % 4 == 0);
        engine.setRowMaxParticles (row, 16);
    }
    engine.setRowMidiNote (87, 60);
    prepare (256);
    engine.setRhythmKnob (0.5f);
    engine.setExitModes ({ true, false, true });
    for (int row = 0; row < EmitterEngine::numRows; ++row)
        engine.startRow (row);

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    // Room for the events is reserved beforehand, and the harmonies below are built beforehand
    // too, so that the test's own code allocates nothing while the counter runs.
    midi.ensureSize (1024);
    const HarmonyPitches dMajor { 2, 4, 6, 7, 9, 11, 1 }, aMajorTriad { 1, 4, 9 }, semitone { 0, 1 };
    auto renderBlock = [&] (int b)
    {
        block.clear();
        midi.clear();
        if (b % 7 == 0)
            noteOn (midi, 60, 90, b % 256);
        // At 300 BPM a sixteenth is 2400 frames, so the 600 counted blocks cover 64 of them.
        engine.processBlock (block, midi, 300.0, true);
    };
    for (int b = 0; b < 50; ++b) // warm-up: first use of every path
        renderBlock (b);

    // From here until the count is read, anything added to the loop must not allocate either, or
    // the engine would be blamed for it.
    allocationcount::Scope counter;
    for (int b = 0; b < 600; ++b)
    {
        // The changes lie 50 blocks apart, 12800 frames or more than five sixteenths, so each is
        // followed by new emissions before the next arrives. The scales make particles glide, and
        // the two-note chord can hold no triad, so it forces some out.
        if (b == 100) engine.setScale (dMajor);
        if (b == 150) engine.setChord (aMajorTriad);
        if (b == 200) engine.setChord (semitone);
        if (b == 250) { engine.setRowVolume (3, 0.2f); engine.setRowGlide (3, 20.0f); engine.setRowNoteSource (5, 0); }
        if (b == 300) { engine.setRowRhythm (7, 2); engine.setRowMode (9, 0); engine.stopRow (11); engine.startRow (11); }
        if (b == 350) { engine.setGlobalTranspose (2); engine.setRhythmKnob (0.2f); }
        if (b == 400) engine.setScale (cMajor);
        renderBlock (b);
    }
    EXPECT_EQ (counter.count(), 0);

    int sounding = 0;
    for (int row = 0; row < EmitterEngine::numRows; ++row)
        sounding += countActiveVoices (row);
    // Shows that the zero was counted while particles really sounded and not over a silent engine.
    EXPECT_GT (sounding, 20);
}
TEST_F (EmitterEngineTest, StressRowChangesWhileTheAudioThreadPlays)
{
    addFolder ("A", { { "a1", { 0, 4, 7 }, 3000 }, { "a2", {}, 2000 } });
    addFolder ("B", { { "b1", { 2, 9 }, 4000 }, { "b2", { 0, 1, 2 }, 2000 } });
    for (int row = 0; row < EmitterEngine::numRows; ++row)
        engine.setRowFolder (row, "A");
    prepare (256);
    engine.setRhythmKnob (0.5f);
    for (int row = 0; row < EmitterEngine::numRows; ++row)
        engine.startRow (row);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        const juce::MidiBuffer midi;
        while (! done.load())
        {
            block.clear();
            // A sixteenth is 1500 frames at 480 BPM, so rows emit about every sixth block and
            // often meet a change in progress.
            engine.processBlock (block, midi, 480.0, true);
            ++blocks;
        }
    });

    // The message and parameter threads, as pages and automation would.
    for (int i = 0; i < 3000; ++i)
    {
        // 7 and 88 have no common factor, so the steps visit all rows before one comes round
        // again.
        const int row = (i * 7) % EmitterEngine::numRows;
        engine.setRowFolder (row, i % 2 == 0 ? "B" : "A");
        engine.setRowVolume (row, (float) (i % 10) / 10.0f);
        engine.setRowGlide (row, (float) (i % 5) * 10.0f);
        engine.setRowNoteSource (row, i % 2);
        engine.setRowMode (row, i % 3 == 0 ? 0 : 1);
        engine.setRowRhythm (row, i % 4);
        engine.setRhythmKnob ((float) (i % 9) / 8.0f);
        if (i % 5 == 0)
            engine.stopRow (row);
        else
            engine.startRow (row);
        // Only EXPECT is used while the thread runs. An ASSERT would return from the test with the
        // thread still joinable, and destroying it then ends the whole program.
        EXPECT_TRUE (engine.getRowFolder (row) == "A" || engine.getRowFolder (row) == "B");
        if (i % 50 == 0)
            std::this_thread::yield();
    }

    // The loop above can finish quickly, so this makes sure that the other thread has rendered at
    // least 50 blocks before it is told to stop.
    while (blocks.load() < 50)
        std::this_thread::yield();
    done = true;
    // The thread uses local variables by reference, so it must have ended before they go out of
    // scope.
    audio.join();

    // The last pass has i = 2999: 20993 % 88 is row 49, and an odd i sets "A".
    EXPECT_EQ (engine.getRowFolder ((2999 * 7) % EmitterEngine::numRows), "A");
}
} // namespace
