/*
 * Checks LooperEngine by rendering short blocks and comparing sample values, pad state and voice
 * state with worked-out numbers. The tests write small audio files into a temporary folder, load
 * them into a SampleLibrary, point pads at a library folder and render. A constant level shows
 * which sample sounds and at what gain, while a ramp shows the exact play position. Starts,
 * selections and chord changes reach the voices while a block is processed, so tests usually
 * render at least once between a request and its check. The last test leaves the fixture and
 * drives one engine from three threads.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "engines/LooperEngine.h"
#include "library/SampleLibrary.h"

#include <thread>

namespace
{
// Pitch classes count semitones upwards from C, so 0 is C and 11 is B.
const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };
const HarmonyPitches cMajorTriad { 0, 4, 7 };

// Gives each test its own library and engine, with no fade and unity gain, so a constant sample of
// 0.5 comes out as 0.5 unless the test changes something.
class LooperTest : public ::testing::Test
{
protected:
    // At this rate a 48000-frame sample lasts one second. Tests that must not meet a sample's end
    // use that length and render far less.
    static constexpr double rate = 48000.0;

    void SetUp() override
    {
        looper.prepare (rate, 256);
        // With no fade the first rendered frame already has full level. Tests about fades set
        // their own time after this.
        looper.setFadeInTime (0.0f);
        looper.setMasterVolume (1.0f);
        // A pad's own default volume is 0.7 (see the reset test), which would scale every expected
        // level.
        for (int pad = 0; pad < LooperEngine::numPads; ++pad)
            looper.setPadVolume (pad, 1.0f);
    }

    // Writes a 32-bit float WAV into the folder and loads it into the library under that key.
    void addSample (const juce::String& folder, const juce::String& name, int frames,
                    const testfiles::SampleGenerator& generator, std::vector<int> pitchClasses = {})
    {
        // The ASSERT macros return from this helper only, so after a failed load the test body
        // still runs on and may report further failures.
        const auto file = temp.child (folder).getChildFile (name + ".wav");
        // 32-bit samples keep levels such as 0.1 well inside the 1e-5 tolerances; one 16-bit step
        // is already about 3e-5.
        ASSERT_TRUE (testfiles::writeAudioFile (file, rate, 1, frames, generator, 32));
        ASSERT_TRUE (library.loadSample (file, pitchClasses, folder, false));
    }

    // Renders one stereo block. The buffer is cleared first because a new AudioBuffer's contents
    // are undefined, and a silent engine must give exact zeros.
    juce::AudioBuffer<float> render (int frames)
    {
        juce::AudioBuffer<float> out (2, frames);
        out.clear();
        looper.processBlock (out);
        return out;
    }

    // Channel 0 of `total` frames rendered in blocks of `blockSize`.
    std::vector<float> renderFrames (int total, int blockSize)
    {
        std::vector<float> frames;
        for (int done = 0; done < total; done += blockSize)
        {
            // The last block may be shorter: 5000 frames in blocks of 256 make 19 full blocks and
            // one of 136.
            const auto block = render (juce::jmin (blockSize, total - done));
            for (int i = 0; i < block.getNumSamples(); ++i)
                frames.push_back (block.getSample (0, i));
        }
        return frames;
    }

    // Leaves the pad 256 frames into its sample, because the start is carried out by the block
    // rendered here. Tests that compute positions or remaining lengths count from that point.
    void startOnFolder (int pad, const juce::String& folder)
    {
        looper.setPadFolder (pad, folder);
        looper.startPad (pad);
        render (256);
    }

    // Declaration order matters: the engine is built on the library, so the library must be
    // constructed before it and destroyed after it.
    testfiles::TempFolder temp;
    SampleLibrary library;
    LooperEngine looper { library };
};

//==================================================================================================
TEST_F (LooperTest, PadVolumeTimesMasterVolumeSetsTheLevel)
{
    // Expected level: 0.5 x 0.7 x 0.8 = 0.28 in both channels.
    addSample ("Dc", "half", 48000, testfiles::constant (0.5f));
    looper.setPadVolume (0, 0.7f);
    looper.setMasterVolume (0.8f);
    startOnFolder (0, "Dc");

    const auto out = render (256);
    EXPECT_TRUE (looper.isPadPlaying (0));
    EXPECT_NEAR (out.getSample (0, 100), 0.5f * 0.56f, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 100), 0.5f * 0.56f, 1e-5f) << "a mono sample sounds in both channels";
}

// For a sample holding only pitch class 0, every scale note is a candidate transposition: 0, 2, 4,
// 5, 7, 9, 11, 12 and so on upwards, and -1 as the first one below.
TEST_F (LooperTest, StepsWalkTheCandidatesOfTheScaleWithSofteningAtTheExtremes)
{
    addSample ("Tone", "c", 48000, testfiles::constant (0.5f), { 0 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    // Source 0 walks the scale. Along the chord, step 1 would land on 4 instead of the 2 expected
    // below.
    looper.setPadNoteSource (0, 0);
    looper.setSoftenAmount (1.0f);
    looper.setGlideMs (0.5f);   // each step arrives within the two blocks that read it
    startOnFolder (0, "Tone");

    // shownStep is the step the input keeps after clamping, which can differ from both the
    // requested step and the candidate reached. softenDb is the attenuation at that candidate,
    // here 0 up to a fifth, -20 at one octave and -100 at two.
    struct Row { int step; int shownStep; double transposition; float softenDb; };
    const Row rows[] = {
        { 0, 0, 0.0, 0.0f },
        { 1, 1, 2.0, 0.0f },
        { 4, 4, 7.0, 0.0f },
        { 7, 7, 12.0, -20.0f },
        { 40, 36, 24.0, -100.0f }, // the step clamps at 36, the candidates at the highest one
        { -1, -1, -1.0, 0.0f },
    };

    for (const auto& row : rows)
    {
        looper.setPadStep (0, row.step);
        render (256);
        render (256);
        // The pad's target and the voice's actual transposition are checked separately: the second
        // only agrees once the glide has arrived.
        EXPECT_DOUBLE_EQ (looper.getPadTransposition (0), row.transposition) << "step " << row.step;
        EXPECT_DOUBLE_EQ (looper.getCurrentVoice (0)->getTransposition(), row.transposition) << "step " << row.step;
        EXPECT_NEAR (looper.getPadSoftenDb (0), row.softenDb, 1e-3f) << "step " << row.step;
        EXPECT_EQ (looper.getStepInput().getDisplayButtonStep (0), row.shownStep);
    }
}

TEST_F (LooperTest, MasterStepAlongTheScaleMovesEveryPlayingPad)
{
    // Each pad gets its own folder, so the rule that avoids samples already playing elsewhere has
    // no influence here.
    addSample ("ToneA", "ca", 48000, testfiles::constant (0.1f), { 0 });
    addSample ("ToneB", "cb", 48000, testfiles::constant (0.1f), { 0 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    startOnFolder (0, "ToneA");
    startOnFolder (1, "ToneB");
    ASSERT_DOUBLE_EQ (looper.getPadTransposition (0), 0.0);

    looper.setMasterSource (1);
    looper.setMasterStep (1);
    render (256);

    // Each pad steps 0 along its chord, then one scale step up from there.
    EXPECT_DOUBLE_EQ (looper.getPadTransposition (0), 2.0);
    EXPECT_DOUBLE_EQ (looper.getPadTransposition (1), 2.0);

    // The voice sounds at the pad's 2 semitones plus the global 3, while the pad keeps reporting
    // 2.
    looper.setGlobalTranspose (3);
    render (256);
    EXPECT_DOUBLE_EQ (looper.getCurrentVoice (0)->getTransposition(), 5.0);
    EXPECT_DOUBLE_EQ (looper.getPadTransposition (0), 2.0) << "the pad's own transposition leaves out the global one";
}

TEST_F (LooperTest, LoopModeRepeatsTheSampleWithItsLengthAsPeriod)
{
    // 1000 is no multiple of the 256-frame block, so the wrap falls inside blocks. Neighbouring
    // ramp values differ by 0.001, a hundred times the tolerance, so a loop that is one frame too
    // long or short fails.
    constexpr int length = 1000;
    addSample ("Ramp", "ramp", length, testfiles::ramp (length));
    startOnFolder (0, "Ramp");

    const auto frames = renderFrames (5000, 256);
    // Adding to i avoids the unsigned underflow that frames.size() - length would give if fewer
    // frames came back.
    for (size_t i = 0; i + length < frames.size(); ++i)
        ASSERT_NEAR (frames[i], frames[i + length], 1e-5f) << "frame " << i;
    EXPECT_TRUE (looper.getCurrentVoice (0)->isActive());
}

// A mode switched while a sample sounds takes effect on that sample: a pad turned to loop loops
// what it plays (it never falls silent), a pad turned to iterate moves on at the sample's end.
struct ModeSwitchCase
{
    const char* name;
    int from, to;
    // Repeats in a row count once, so a loop that stays on the first sample gives just { 0 }.
    std::vector<int> indexes; // the sample indexes heard over the next six sample lengths
    // A sample that ends just after the first frame of a 200-frame block leaves up to 199 silent
    // frames, which is where the iterate limit comes from.
    int longestGap;           // frames of silence in a row (iterate starts the next sample at a block)
};

TEST_F (LooperTest, ARepeatModeSwitchedMidSampleReachesTheSoundingSample)
{
    constexpr int length = 2000;
    addSample ("Pair", "a", length, testfiles::constant (0.5f));
    addSample ("Pair", "b", length, testfiles::constant (0.25f));

    const std::vector<ModeSwitchCase> cases {
        { "iterate to loop", 1, 0, { 0 }, 0 },
        { "loop to iterate", 0, 1, { 0, 1, 0, 1, 0, 1 }, 199 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        looper.stopAllPads();
        looper.setPadRepeatMode (0, c.from);
        // With 256 of 2000 frames played, 1744 remain. In blocks of 200 the sample ends 144 frames
        // into the ninth block, so an iterating pad is silent for the other 56 and starts "b" with
        // the tenth.
        startOnFolder (0, "Pair"); // 256 frames into "a"
        // No start or selection follows, so the new mode has to reach the voice that is already
        // sounding.
        looper.setPadRepeatMode (0, c.to);

        std::vector<int> heard;
        int gap = 0, longestGap = 0;
        // Six sample lengths are 12000 frames, or 60 blocks.
        for (int block = 0; block < 6 * length / 200; ++block)
        {
            const auto out = render (200);
            for (int i = 0; i < 200; ++i)
            {
                // The counter runs on across block borders, so a gap spanning two blocks is
                // measured whole. Both samples have non-zero constant levels, so an exact 0 can
                // only be silence.
                gap = out.getSample (0, i) == 0.0f ? gap + 1 : 0;
                longestGap = std::max (longestGap, gap);
            }
            const int index = looper.getPadSampleIndex (0);
            if (heard.empty() || heard.back() != index)
                heard.push_back (index);
        }

        EXPECT_LE (longestGap, c.longestGap);
        EXPECT_TRUE (looper.isPadPlaying (0));
        EXPECT_TRUE (looper.getCurrentVoice (0)->isActive());
        // Waiting for block starts costs an iterating pad some frames, so five of the six indexes
        // are enough. The comparison below covers only the length both lists share.
        ASSERT_GE (heard.size(), std::min<size_t> (c.indexes.size(), 5u));
        EXPECT_EQ (std::vector<int> (heard.begin(), heard.begin() + (long) std::min<size_t> (heard.size(), c.indexes.size())),
                   std::vector<int> (c.indexes.begin(), c.indexes.begin() + (long) std::min<size_t> (heard.size(), c.indexes.size())));
    }
}

TEST_F (LooperTest, IterateModeSkipsTheSampleAnotherPadPlays)
{
    // The first element names std::pair and so fixes the type; the other braces convert to it.
    for (auto [name, level] : { std::pair { "a", 0.1f }, { "b", 0.2f }, { "c", 0.3f } })
        addSample ("Kit", name, 300, testfiles::constant (level));

    // Pad 1 holds sample 1 in the default loop mode, so that sample stays taken for the whole test
    // and pad 0 is left with 0 and 2.
    looper.setPadFolder (1, "Kit");
    looper.selectSample (1, 1);
    looper.startPad (1);
    render (128);
    ASSERT_EQ (looper.getPadSampleIndex (1), 1);

    looper.setPadFolder (0, "Kit");
    looper.setPadRepeatMode (0, 1);
    looper.startPad (0);

    std::vector<int> order;
    // 40 blocks of 128 are 5120 frames. A 300-frame sample occupies three blocks, so pad 0 changes
    // far more often than the four entries needed.
    for (int block = 0; block < 40; ++block)
    {
        render (128);
        const int index = looper.getPadSampleIndex (0);
        if (order.empty() || order.back() != index)
            order.push_back (index);
    }

    ASSERT_GE (order.size(), 4u);
    EXPECT_EQ (std::vector<int> (order.begin(), order.begin() + 4), (std::vector<int> { 0, 2, 0, 2 }));
    EXPECT_EQ (looper.getPadSampleIndex (1), 1) << "the looping pad keeps its sample";
}

// The incoming gain at frame n is (n + 1) / 240 and the outgoing gain is the rest. Frame 0 gives
// 0.5 x 239/240 + 0.25/240, about 0.499; frame 119 gives 0.25 + 0.125 = 0.375; from frame 239 on
// only the new sample is left.
TEST_F (LooperTest, SwitchingCrossfadesOverTheFadeInTime)
{
    addSample ("Pair", "loud", 48000, testfiles::constant (0.5f));
    addSample ("Pair", "soft", 48000, testfiles::constant (0.25f));
    looper.setFadeInTime (0.005f); // 240 frames at 48 kHz
    startOnFolder (0, "Pair");
    render (256);

    looper.selectSample (0, 1);
    const auto out = render (256);

    EXPECT_NEAR (out.getSample (0, 0), 0.5f * 239.0f / 240.0f + 0.25f / 240.0f, 1e-4f);
    EXPECT_NEAR (out.getSample (0, 119), 0.375f, 1e-4f) << "halfway both samples sound at half level";
    EXPECT_NEAR (out.getSample (0, 239), 0.25f, 1e-5f) << "the crossfade lasts 240 frames";
    EXPECT_NEAR (out.getSample (0, 255), 0.25f, 1e-5f);
    EXPECT_EQ (looper.getPadSampleIndex (0), 1);
    // The replaced sample moves to the outgoing voice, which has to be free again once the fade
    // ends.
    EXPECT_FALSE (looper.getOutgoingVoice (0)->isActive());
}

// A pad has a current and an outgoing voice, so a switch during a fade leaves no place for the
// oldest sample. After 64 of 240 frames "b" has reached about 0.25 x 64/240 = 0.067 and "c" is
// just starting, hence the limit of 0.1.
TEST_F (LooperTest, AThirdSwitchWithinTheFadeCutsTheSampleStillFading)
{
    addSample ("Three", "a", 48000, testfiles::constant (0.5f));
    addSample ("Three", "b", 48000, testfiles::constant (0.25f));
    addSample ("Three", "c", 48000, testfiles::constant (0.125f));
    looper.setFadeInTime (0.005f);
    startOnFolder (0, "Three");
    render (256);

    looper.selectSample (0, 1);
    render (64);
    looper.selectSample (0, 2);
    const auto out = render (64);

    // "a" would still add about 0.37; only the fading "b" and the rising "c" are left.
    EXPECT_LT (out.getSample (0, 0), 0.1f);
    EXPECT_EQ (looper.getPadSampleIndex (0), 2);
}

TEST_F (LooperTest, AChordWithoutAFitMovesOnOrWaitsAndRestartsOnTheNextFit)
{
    addSample ("Third", "majorThird", 48000, testfiles::constant (0.5f), { 0, 4 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    looper.setExitModes ({ true, false, false });
    looper.setExitSeconds (0.02f);
    startOnFolder (0, "Third");
    ASSERT_TRUE (looper.getCurrentVoice (0)->isActive());

    // The sample needs two chord notes four semitones apart. 0 and 5 lie 5 or 7 apart, so no
    // transposition fits, and the folder has no other sample to move to.
    looper.setChord ({ 0, 5 });
    render (256);
    EXPECT_TRUE (looper.isPadPlaying (0));
    EXPECT_TRUE (looper.isPadWaitingForFit (0));
    EXPECT_TRUE (looper.getCurrentVoice (0)->isExiting());

    // The exit lasts 0.02 s, or 960 frames. Nine blocks, 2304 frames, have passed by the time the
    // silent one is rendered.
    for (int block = 0; block < 8; ++block)
        render (256);
    const auto silent = render (256);
    EXPECT_EQ (silent.getMagnitude (0, 0, 256), 0.0f);

    looper.setChord (cMajorTriad);
    render (256);
    const auto back = render (256);
    EXPECT_FALSE (looper.isPadWaitingForFit (0));
    EXPECT_NEAR (back.getSample (0, 100), 0.5f, 1e-5f);
}

// An iterate pad whose only sample fits nowhere leaves through its exit and then waits in silence
// (it never replays the sample out of key); the next chord it fits brings it back at that chord's
// transposition.
struct WaitingPadCase
{
    const char* name;
    ExitModes exit;
    // The lowest note of the fitting pair gives the transposition: { 0, 4 } moved up by 2 is { 2,
    // 6 }, and moved up by 5 is { 5, 9 }. Pitch 6 is not in cMajor, yet that chord still counts as
    // a fit.
    HarmonyPitches fittingChord;
    double transposition;
};

TEST_F (LooperTest, AWaitingIteratePadStaysSilentUntilAChordFitsIt)
{
    constexpr int length = 4800;
    addSample ("Third", "majorThird", length, testfiles::constant (0.5f), { 0, 4 });
    looper.setScale (cMajor);

    const std::vector<WaitingPadCase> cases {
        { "stutter exit, back untransposed", { true, false, false }, cMajorTriad, 0.0 },
        { "plain fade, back a tone up", {}, { 2, 6, 9 }, 2.0 },
        { "filter exit, back a fourth up", { false, true, false }, { 0, 5, 9 }, 5.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case has to begin from a sounding, fitting pad, so the state left by the previous
        // one is cleared and the triad restored before the exit settings change.
        looper.stopAllPads();
        looper.setChord (cMajorTriad);
        looper.setExitModes (c.exit);
        looper.setExitSeconds (0.02f);
        looper.setFadeInTime (0.002f);
        looper.setPadRepeatMode (0, 1);
        startOnFolder (0, "Third");
        ASSERT_TRUE (looper.getCurrentVoice (0)->isActive());

        looper.setChord ({ 0, 5 });
        render (256);
        EXPECT_TRUE (looper.isPadWaitingForFit (0));

        // Past the exit and several sample lengths: silence, and the pad still plays and waits.
        for (int block = 0; block < 8; ++block)
            render (256);
        const auto frames = renderFrames (4 * length, 256);
        // The largest value by magnitude is compared with exact zero, so a single stray frame of
        // either sign fails.
        EXPECT_EQ (*std::max_element (frames.begin(), frames.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }), 0.0f);
        EXPECT_TRUE (looper.isPadPlaying (0));
        EXPECT_TRUE (looper.isPadWaitingForFit (0));

        looper.setChord (c.fittingChord);
        render (256);
        const auto back = render (256);
        EXPECT_FALSE (looper.isPadWaitingForFit (0));
        EXPECT_NEAR (back.getSample (0, 100), 0.5f, 1e-5f);
        EXPECT_EQ (looper.getPadTransposition (0), c.transposition);
        EXPECT_EQ (looper.getCurrentVoice (0)->getTransposition(), c.transposition);
    }
}

TEST_F (LooperTest, AChordWithoutAFitSwitchesToTheNextFittingSample)
{
    addSample ("Intervals", "majorThird", 48000, testfiles::constant (0.5f), { 0, 4 });
    addSample ("Intervals", "fourth", 48000, testfiles::constant (0.25f), { 0, 5 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    startOnFolder (0, "Intervals");
    ASSERT_EQ (looper.getPadSampleIndex (0), 0);

    // "majorThird" fits this chord nowhere, but "fourth" holds exactly 0 and 5. The pad therefore
    // switches and never has to wait.
    looper.setChord ({ 0, 5 });
    render (256);
    EXPECT_EQ (looper.getPadSampleIndex (0), 1);
    EXPECT_FALSE (looper.isPadWaitingForFit (0));
    EXPECT_EQ (looper.getCurrentVoice (0)->getSampleName(), "fourth");
}

TEST_F (LooperTest, RendersThroughTheBlockLengthNotThePreparedLength)
{
    constexpr int length = 48000;
    addSample ("Slow", "ramp", length, testfiles::ramp (length));
    // Prepares for 512 frames so that the blocks below are both shorter and longer than the
    // prepared length.
    looper.prepare (rate, 512);
    startOnFolder (0, "Slow");

    // 256 frames were played by the start block; 256-frame blocks go on from there, then a block
    // three times the prepared length.
    auto frames = renderFrames (1024, 256);
    for (const auto v : renderFrames (1536, 1536))
        frames.push_back (v);

    // The ramp's value is its frame number over 48000, so one frame is about 2.1e-5 against a
    // tolerance of 1e-5. A block that advances the sample by the wrong number of frames shows at
    // the next comparison.
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_NEAR (frames[i], (float) (i + 256) / (float) length, 1e-5f) << "frame " << i;
}

TEST_F (LooperTest, FolderPrefersASampleNoOtherPadPlays)
{
    // Indexes follow the order of loading, not the alphabet: "fits" is 0, "chromatic" 1 and
    // "alsoFits" 2. Three semitones in a row occur nowhere in C major, so index 1 must never be
    // chosen.
    addSample ("Shared", "fits", 48000, testfiles::constant (0.1f), { 0, 4 });
    addSample ("Shared", "chromatic", 48000, testfiles::constant (0.1f), { 0, 1, 2 });
    addSample ("Shared", "alsoFits", 48000, testfiles::constant (0.1f), { 0, 7 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);

    // otherPadSample is the index pad 1 plays, or -1 to leave it stopped.
    struct Row { int otherPadSample; int expected; };
    const Row rows[] = {
        { -1, 0 }, // nobody plays: the first fitting sample
        { 0, 2 },  // "fits" is taken: the next one that fits the scale
        { 2, 0 },
    };

    for (const auto& row : rows)
    {
        looper.stopPad (1);
        if (row.otherPadSample >= 0)
        {
            looper.setPadFolder (1, "Shared");
            looper.selectSample (1, row.otherPadSample);
            looper.startPad (1);
        }
        render (256);

        // Pad 0 is never started: giving it a folder is enough to have a sample chosen. Setting
        // the same folder again repeats the choice against what pad 1 plays now.
        looper.setPadFolder (0, "Shared");
        render (256);
        EXPECT_EQ (looper.getPadSampleIndex (0), row.expected) << "other pad on " << row.otherPadSample;
    }
}

TEST_F (LooperTest, FolderSharesASampleWhenNothingElseFits)
{
    addSample ("Narrow", "fits", 48000, testfiles::constant (0.1f), { 0, 4 });
    addSample ("Narrow", "chromatic", 48000, testfiles::constant (0.1f), { 0, 1, 2 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    startOnFolder (1, "Narrow");

    // Pad 1 already plays the only fitting sample. Sharing index 0 is preferred to the free but
    // unfitting index 1.
    looper.setPadFolder (0, "Narrow");
    render (256);
    EXPECT_EQ (looper.getPadSampleIndex (0), 0);
}

TEST_F (LooperTest, SelectingPastTheLastSampleDoesNothing)
{
    addSample ("Two", "a", 48000, testfiles::constant (0.1f));
    addSample ("Two", "b", 48000, testfiles::constant (0.1f));
    startOnFolder (0, "Two");

    // Two samples make 0 and 1 the valid indexes. These requests sit just outside at either end
    // and must not even start a crossfade, which the idle outgoing voice shows.
    looper.selectSample (0, 2);
    looper.selectSample (0, -1);
    render (256);
    EXPECT_EQ (looper.getPadSampleIndex (0), 0);
    EXPECT_FALSE (looper.getOutgoingVoice (0)->isActive());

    looper.selectSample (0, 1);
    render (256);
    EXPECT_EQ (looper.getPadSampleIndex (0), 1);
}

TEST_F (LooperTest, NextAndRandomPickOnlyFittingSamples)
{
    addSample ("Mixed", "fits", 48000, testfiles::constant (0.1f), { 0, 4 });
    addSample ("Mixed", "chromatic", 48000, testfiles::constant (0.1f), { 0, 1, 2 });
    addSample ("Mixed", "alsoFits", 48000, testfiles::constant (0.1f), { 0, 7 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    startOnFolder (0, "Mixed");

    // Moving on from index 0 passes over the unfitting 1 and lands on 2.
    EXPECT_TRUE (looper.advancePadSample (0));
    render (256);
    EXPECT_EQ (looper.getPadSampleIndex (0), 2);

    // The choice is random, so one draw proves little; ten make it likely that a wrong pick would
    // show.
    for (int i = 0; i < 10; ++i)
    {
        looper.pickRandomPadSample (0);
        render (256);
        EXPECT_NE (looper.getPadSampleIndex (0), 1) << "the chromatic sample fits no C major chord";
    }

    EXPECT_FALSE (looper.advancePadSample (5)) << "a pad without a folder has nothing to advance to";
}

TEST_F (LooperTest, StoppingLetsTheSampleLeaveAndAStartWithoutSamplesIsRefused)
{
    addSample ("One", "a", 48000, testfiles::constant (0.5f));
    looper.setFadeInTime (0.001f);
    startOnFolder (0, "One");

    looper.setGracefulStop (false);
    looper.stopPad (0);
    EXPECT_FALSE (looper.isPadPlaying (0)) << "the flag follows at once";
    render (256);
    EXPECT_FALSE (looper.getCurrentVoice (0)->isActive()) << "a 48-frame fade ends within the block";

    // A pad without a folder is refused at once, before any render. A folder name with no samples
    // behind it is only checked after a block.
    looper.startPad (3);
    EXPECT_FALSE (looper.isPadPlaying (3));

    looper.setPadFolder (4, "NotLoaded");
    looper.startPad (4);
    render (256);
    EXPECT_FALSE (looper.isPadPlaying (4));
}

TEST_F (LooperTest, SilencedPadsThatStillPlaySoundAgainAtTheNextBlock)
{
    addSample ("Resume", "a", 48000, testfiles::constant (0.5f));
    startOnFolder (0, "Resume");

    // Ends the voices but leaves the play flags set. The next block finds a playing pad without a
    // sounding voice and starts it again, unlike after stopAllPads, which clears the flag too.
    looper.silenceAllVoices();
    EXPECT_FALSE (looper.getCurrentVoice (0)->isActive());
    EXPECT_TRUE (looper.isPadPlaying (0));

    const auto out = render (256);
    EXPECT_NEAR (out.getSample (0, 10), 0.5f, 1e-5f);

    looper.stopAllPads();
    EXPECT_FALSE (looper.isPadPlaying (0));
    EXPECT_EQ (render (256).getMagnitude (0, 0, 256), 0.0f);
}

TEST_F (LooperTest, ABusyLibraryDefersPadWorkToTheNextBlock)
{
    addSample ("Held", "a", 48000, testfiles::constant (0.5f));
    looper.setPadFolder (0, "Held");
    looper.startPad (0);

    {
        // SpinLock is not re-entrant and this same thread renders while holding it, so a
        // processBlock that waited for the lock would hang here. The block has to skip the pad
        // work and keep the start request pending.
        const juce::SpinLock::ScopedLockType hold (library.lock);
        render (256);
        EXPECT_FALSE (looper.getCurrentVoice (0)->isActive());
        EXPECT_TRUE (looper.isPadPlaying (0));
    }

    render (256);
    EXPECT_TRUE (looper.getCurrentVoice (0)->isActive());
}

TEST_F (LooperTest, ResetReturnsThePadToItsInitialState)
{
    // Every setting changed here differs from its default, so a value that reset leaves alone
    // cannot pass by chance.
    addSample ("Reset", "a", 48000, testfiles::constant (0.5f));
    looper.setPadVolume (0, 0.3f);
    looper.setPadRepeatMode (0, 1);
    looper.setPadNoteSource (0, 0);
    looper.setPadGlideMs (0, 300.0f);
    startOnFolder (0, "Reset");

    looper.resetPad (0);
    render (256);
    EXPECT_FALSE (looper.isPadPlaying (0));
    EXPECT_TRUE (looper.getPadFolder (0).isEmpty());
    EXPECT_TRUE (looper.getPadSampleNames (0).isEmpty());
    // 0 is also the index of a pad without samples, so the empty name list is what shows that the
    // folder is gone.
    EXPECT_EQ (looper.getPadSampleIndex (0), 0);
    EXPECT_FLOAT_EQ (looper.getPadVolume (0), 0.7f);
    EXPECT_EQ (looper.getPadRepeatMode (0), 0);
    EXPECT_EQ (looper.getPadNoteSource (0), 1);
    EXPECT_FLOAT_EQ (looper.getPadGlideMs (0), 50.0f);   // the default of "looper_glide"
}

TEST_F (LooperTest, BlocksAllocateNothingWhilePadsSwitchAndRefit)
{
    addSample ("Busy", "a", 4800, testfiles::constant (0.1f), { 0, 4 });
    addSample ("Busy", "b", 4800, testfiles::constant (0.1f), { 0, 7 });
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
    {
        looper.setPadFolder (pad, "Busy");
        looper.setPadRepeatMode (pad, pad % 2);
    }
    // Lets the folder changes take effect before counting begins.
    render (256);

    // Created outside the loop so that its own allocation is never counted.
    juce::AudioBuffer<float> out (2, 256);
    // Moves the samples as well as the chord: { 0, 4 } fits here only at transposition 3, as { 3,
    // 7 }, while { 0, 7 } still fits at 0.
    const HarmonyPitches minorTriad { 0, 3, 7 };
    for (int block = 0; block < 40; ++block)
    {
        const int pad = block % LooperEngine::numPads;
        looper.startPad (pad);
        looper.selectSample (pad, block % 2);
        looper.setPadStep (pad, block % 5 - 2);
        if (block % 7 == 0)
            looper.pickRandomPadSample (pad);

        // Counting begins after the pad requests, so those may allocate. The chord change and the
        // block that carries out the requests may not.
        const allocationcount::Scope scope;
        looper.setChord (block % 3 == 0 ? minorTriad : cMajorTriad);
        out.clear();
        looper.processBlock (out);
        ASSERT_EQ (scope.count(), 0) << "block " << block;
    }
}

//==================================================================================================
// Pads are switched, restarted and re-foldered from two threads while a third renders.
TEST (LooperStress, PadActionsFromTwoThreadsWhileTheAudioThreadRenders)
{
    // There is no fixture here, so the objects are declared in the same order: the library
    // outlives the engine that uses it.
    testfiles::TempFolder temp;
    SampleLibrary library;
    for (auto folder : { "StressA", "StressB" })
        for (int i = 0; i < 4; ++i)
        {
            const auto file = temp.child (folder).getChildFile (juce::String (folder) + juce::String (i) + ".wav");
            // Lengths of 2000, 2300, 2600 and 2900 frames make iterating pads reach their sample
            // ends at different blocks. Every second sample has no pitch classes, so pads mix
            // samples with and without a harmony to fit.
            ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, 1, 2000 + 300 * i, testfiles::constant (0.1f), 32));
            ASSERT_TRUE (library.loadSample (file, i % 2 == 0 ? std::vector<int> { 0, 4 } : std::vector<int> {}, folder, false));
        }

    LooperEngine looper (library);
    looper.prepare (48000.0, 128);
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
    {
        looper.setPadFolder (pad, "StressA");
        looper.setPadRepeatMode (pad, pad % 2);
    }

    // The only data the test itself shares between its threads; both are atomic, so they need no
    // lock.
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> out (2, 128);
        const HarmonyPitches other { 0, 3, 7 };
        for (int b = 0; running.load(); ++b)
        {
            // The chord alternates every 16 blocks, so pads are refitted while the other two
            // threads change them.
            if (b % 16 == 0)
                looper.setChord (b % 32 == 0 ? other : cMajorTriad);
            out.clear();
            looper.processBlock (out);
            ++blocks;
        }
    });

    std::thread switcher ([&]
    {
        // A fixed seed repeats the same sequence of actions in each run, though how the threads
        // interleave still varies.
        juce::Random random (1);
        while (running.load())
        {
            const int pad = random.nextInt (LooperEngine::numPads);
            switch (random.nextInt (6))
            {
                case 0: looper.startPad (pad); break;
                case 1: looper.stopPad (pad); break;
                // Indexes 0 to 3 match the four samples of a folder, but the pad may have been
                // reset in the meantime and hold none.
                case 2: looper.selectSample (pad, random.nextInt (4)); break;
                case 3: looper.pickRandomPadSample (pad); break;
                case 4: looper.advancePadSample (pad); break;
                default: looper.setPadStep (pad, random.nextInt (7) - 3); break;
            }
            // Reads voice and pad state while the audio thread may be changing it; only the access
            // matters, not the values.
            juce::ignoreUnused (looper.getCurrentVoice (pad)->getPlayPositionFraction(), looper.getPadSoftenDb (pad));
        }
    });

    std::thread folderer ([&]
    {
        juce::Random random (2);
        while (running.load())
        {
            const int pad = random.nextInt (LooperEngine::numPads);
            if (random.nextInt (5) == 0)
                looper.resetPad (pad);
            else
                looper.setPadFolder (pad, random.nextBool() ? "StressA" : "StressB");
            // After a reset the pad has no folder, so this also tries to start a pad with nothing
            // to play.
            looper.startPad (pad);
            juce::ignoreUnused (looper.getPadSampleNames (pad).size());
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 400;
    // Both conditions must be met before the wait ends: 400 ms have passed and 50 blocks are
    // rendered. On a slow machine the block count still guarantees chord changes at blocks 0, 16,
    // 32 and 48.
    while (juce::Time::getMillisecondCounter() < end || blocks.load() < 50)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // All three threads must be joined before this scope ends, since destroying a joinable
    // std::thread terminates the program. An ASSERT between their creation and this point would
    // return early and do just that.
    running = false;
    audio.join();
    switcher.join();
    folderer.join();

    // No block is rendered after this, so stopAllPads itself has to end both voices of each pad,
    // including one caught in the middle of a crossfade.
    looper.stopAllPads();
    for (int pad = 0; pad < LooperEngine::numPads; ++pad)
    {
        EXPECT_FALSE (looper.isPadPlaying (pad));
        EXPECT_FALSE (looper.getCurrentVoice (pad)->isActive());
        EXPECT_FALSE (looper.getOutgoingVoice (pad)->isActive());
    }
}
} // namespace
