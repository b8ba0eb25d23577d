/*
 * Plays known signals through a SampleVoice and compares the rendered floats with values worked
 * out by formula. The signals make one output value tell one quantity: a ramp or saw gives the
 * read position, a constant gives the gain, and a tone shows the filtering. A test builds its
 * sample first, so that it outlives the voice, then prepares the voice, starts it and renders. The
 * pitch passed to start holds at once, while a transposition set afterwards glides from there.
 * Consecutive renderChannel calls continue where the last one stopped, so a test can render up to
 * a moment, change something and look at what follows.
 */
#include "VoiceTestSupport.h"

#include <cmath>
#include <functional>

using namespace voicetest;

namespace
{
// At this rate 1 ms is 48 frames, which is how the frame counts in the tests follow from their
// seconds: 0.01 s is 480 frames, 0.1 s is 4800.
constexpr double outputRate = 48000.0;

// The read position a ramp sample of `frames` frames shows in one output value.
double positionOf (float value, int frames) { return (double) value * frames; }
} // namespace

//==============================================================================
// Playback rate from the transposition and the sample's own rate.
struct RateCase
{
    double semitones;
    double sampleRate;
    // Sample frames read per output frame: 2^(semitones / 12) * sampleRate / outputRate. A 24 kHz
    // sample at 0 semitones gives 0.5, so each of its frames is spread over two output frames.
    double expectedRate;
};

class SampleVoiceRate : public ::testing::TestWithParam<RateCase> {};

TEST_P (SampleVoiceRate, RampReadsAtTheExpectedRate)
{
    const auto c = GetParam();
    TestSamples samples;
    const int frames = 20000;
    // Long enough that no case reaches the end: the fastest rate is 2, and 1999 * 2 = 3998 lies
    // well inside 20000 frames. A shorter ramp would end the non-looping voice and leave zeros to
    // compare.
    const auto* ramp = samples.ramp ("ramp", c.sampleRate, frames);
    ASSERT_NE (ramp, nullptr);

    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, c.semitones, false, -1);
    // Blocks of 256 do not divide 2000, and frames 300 and 1999 lie past a block boundary, so the
    // read position has to carry over from block to block.
    const auto out = renderChannel (voice, 2000, 256);

    // Output frame 0 reads position 0, hence k * rate without an offset. The tolerance grows with
    // k because a tiny error in the rate adds up: 0.001 of a frame at k = 0, 2 frames at k = 1999.
    for (int k : { 0, 1, 17, 300, 1999 })
        EXPECT_NEAR (positionOf (out[(size_t) k], frames), k * c.expectedRate, 1e-3 * (1 + k)) << "frame " << k;
}

// The last case combines both factors: 2 for the octave times 44100 / 48000 gives 1.8375.
INSTANTIATE_TEST_SUITE_P (Transpositions, SampleVoiceRate,
                          ::testing::Values (RateCase { 0.0, 48000.0, 1.0 },
                                             RateCase { 12.0, 48000.0, 2.0 },
                                             RateCase { -12.0, 48000.0, 0.5 },
                                             RateCase { 7.0, 48000.0, std::pow (2.0, 7.0 / 12.0) },
                                             RateCase { 0.0, 24000.0, 0.5 },
                                             RateCase { 0.0, 96000.0, 2.0 },
                                             RateCase { 12.0, 44100.0, 2.0 * 44100.0 / 48000.0 }));

//==============================================================================
TEST (SampleVoice, NonLoopingSampleEndsAtItsLastFrame)
{
    TestSamples samples;
    const auto* ramp = samples.ramp ("short", outputRate, 100);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, 0.0, false, 5);
    ASSERT_TRUE (voice.isActive());
    EXPECT_EQ (voice.getTag(), 5);

    // 300 frames are three times the sample's length, and blocks of 64 put the end inside the
    // second block, so the rest of that block has to stay silent as well as the blocks after it.
    const auto out = renderChannel (voice, 300, 64);
    EXPECT_NEAR (out[98], 98.0f / 100.0f, 1e-6);
    // The ramp's frame 99 would show 0.99, but a voice without loop stops on reaching it, so
    // silence is expected from output frame 99 and not from 100. The comparison is exact: nothing
    // may be left sounding.
    for (size_t k = 99; k < out.size(); ++k)
        ASSERT_EQ (out[k], 0.0f) << k;

    // Once ended, the voice has let go of its sample, so the pointer is null and the name is empty
    // without any further call.
    EXPECT_FALSE (voice.isActive());
    EXPECT_FALSE (voice.isGateOn());
    EXPECT_EQ (voice.getSample(), nullptr);
    EXPECT_TRUE (voice.getSampleName().isEmpty());
}

TEST (SampleVoice, LoopingSampleWrapsRound)
{
    TestSamples samples;
    const auto* ramp = samples.ramp ("loop", outputRate, 100);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, 0.0, true, -1);

    // 450 frames cross the loop end four times, and blocks of 128 do not line up with the
    // 100-frame loop, so the wraps fall inside blocks.
    const auto out = renderChannel (voice, 450, 128);
    // With a loop the last frame does sound: k = 99 expects 0.99 and k = 100 expects 0.0 again,
    // with no frame dropped or doubled at the seam.
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_NEAR (out[k], (float) (k % 100) / 100.0f, 1e-6) << k;
    EXPECT_TRUE (voice.isActive());
    // 450 % 100 leaves the read position at 50 of 100 frames.
    EXPECT_NEAR (voice.getPlayPositionFraction(), 0.5f, 1e-6);
    EXPECT_EQ (voice.getSampleName(), "loop");
}

TEST (SampleVoice, MonoSoundsInBothChannelsAndStereoKeepsItsChannels)
{
    TestSamples samples;
    const auto* mono = samples.dc ("mono", outputRate, 1000, 0.25f);
    // The channels differ in level and in sign, so swapped, copied or mixed channels would all
    // show up in the comparison.
    const auto* stereo = samples.add ("stereo", outputRate, 2, 1000, [] (int ch, int) { return ch == 0 ? 0.5f : -0.75f; });

    for (const auto* s : { mono, stereo })
    {
        SampleVoice voice;
        prepareVoice (voice, outputRate);
        voice.start (s, 0.0, false, -1);
        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        voice.renderNextBlock (out);

        const float left = s == mono ? 0.25f : 0.5f, right = s == mono ? 0.25f : -0.75f;
        EXPECT_FLOAT_EQ (out.getSample (0, 10), left);
        EXPECT_FLOAT_EQ (out.getSample (1, 10), right);
    }
}

TEST (SampleVoice, SamplesWithoutAudioDoNotStart)
{
    LibrarySample noBuffer;
    LibrarySample noFrames;
    // A buffer that exists but holds no frames is a separate case from a missing buffer: a null
    // check alone would let it through.
    noFrames.buffer = std::make_unique<juce::AudioBuffer<float>> (2, 0);

    SampleVoice voice;
    prepareVoice (voice, outputRate);
    // The element type is spelled out because nullptr and the two addresses have different types,
    // from which a plain braced list cannot deduce one.
    for (const LibrarySample* s : std::initializer_list<const LibrarySample*> { nullptr, &noBuffer, &noFrames })
    {
        // Loop is on, the harder setting here: wrapping a position round a length of zero has no
        // meaning, so the voice must refuse to start at all.
        voice.start (s, 0.0, true, -1);
        EXPECT_FALSE (voice.isActive());
        juce::AudioBuffer<float> out (2, 16);
        out.clear();
        EXPECT_FALSE (voice.renderNextBlock (out));
        // There is no length to divide by in these cases, so the fraction must read as a plain 0.
        EXPECT_EQ (voice.getPlayPositionFraction(), 0.0f);
    }
}

//==============================================================================
// Gain ramp lengths in frames.
TEST (SampleVoiceEnvelope, FadeInRisesOverItsLengthInFrames)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    SampleVoice voice;
    prepareVoice (voice, outputRate, 0.01f); // 480 frames
    voice.setVolume (0.8f);
    voice.start (dc, 0.0, true, -1);
    EXPECT_EQ (voice.getEnvelopeState(), envelopeFadingIn);

    // Blocks of 100 make the ramp span five blocks and end inside the fifth, at frame 479.
    const auto out = renderChannel (voice, 1000, 100);
    // The gain has already taken its first step on frame 0: frame k is at (k + 1) / 480 of the
    // volume. Frame 0 gives 0.8 / 480, frame 239 gives 0.4 and frame 479 is the first at the full
    // 0.8.
    for (int k : { 0, 1, 239, 478 })
        EXPECT_NEAR (out[(size_t) k], 0.8f * (k + 1) / 480.0f, 1e-5) << k;
    EXPECT_FLOAT_EQ (out[479], 0.8f);
    EXPECT_FLOAT_EQ (out[999], 0.8f);
    EXPECT_EQ (voice.getEnvelopeState(), envelopeSteady);
}

TEST (SampleVoiceEnvelope, ZeroFadeInStartsAtFullLevel)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 4800);
    SampleVoice voice;
    prepareVoice (voice, outputRate, 0.0f);
    voice.start (dc, 0.0, true, -1);
    // Two blocks of one frame each: full level is due on the very first frame, with no ramp of
    // length zero to divide by.
    const auto out = renderChannel (voice, 2, 1);
    EXPECT_FLOAT_EQ (out[0], 1.0f);
    EXPECT_EQ (voice.getEnvelopeState(), envelopeSteady);
}

TEST (SampleVoiceEnvelope, ReleaseFallsOverItsLengthInFramesThenTheVoiceIsFree)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);

    for (const float seconds : { 0.005f, 0.0f })
    {
        SampleVoice voice;
        prepareVoice (voice, outputRate);
        voice.start (dc, 0.0, true, -1);
        // Brings the voice to its steady level before the release, so that the fall measured below
        // begins at 1.
        renderChannel (voice, 64);
        voice.release (seconds);
        EXPECT_FALSE (voice.isGateOn());
        // Expected for 0 seconds too: the release shows as a state of its own after the call, and
        // the voice is checked for being free after more rendering.
        EXPECT_EQ (voice.getEnvelopeState(), envelopeReleasing);

        const int length = (int) std::round (seconds * outputRate); // 240 or 0
        const auto out = renderChannel (voice, 400, 100);
        // The fall mirrors the fade-in: with 240 frames, frame 0 is at 239/240, frame 119 at 0.5,
        // and frame 239 would be the zero that the next loop checks. With length 0 this loop does
        // not run.
        for (int k = 0; k < length - 1; ++k)
            ASSERT_NEAR (out[(size_t) k], 1.0f - (k + 1) / (float) length, 1e-5) << k;
        // For length 0 the bound length - 1 would be -1, an index out of range once cast to
        // size_t; jmax starts the check at frame 0, since an immediate release must be silent from
        // there on.
        for (int k = juce::jmax (0, length - 1); k < 400; ++k)
            ASSERT_EQ (out[(size_t) k], 0.0f) << k;
        EXPECT_FALSE (voice.isActive());
    }
}

TEST (SampleVoiceEnvelope, FadeOutUsesTheLastRampLength)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    SampleVoice voice;
    prepareVoice (voice, outputRate, 0.002f); // 96 frames
    voice.start (dc, 0.0, true, -1);
    renderChannel (voice, 200);
    // fadeOut takes no length, so it falls back on the 96-frame ramp the voice was prepared with.
    // The fade-in of the same length is over after the 200 frames rendered above.
    voice.fadeOut();

    const auto out = renderChannel (voice, 200, 50);
    // Frame 47 has taken 48 of 96 steps down, which leaves 0.5; frame 95 takes the last one and is
    // exactly 0.
    EXPECT_NEAR (out[47], 0.5f, 1e-5);
    EXPECT_EQ (out[95], 0.0f);
    EXPECT_FALSE (voice.isActive());
}

// A voice on its way out (faded, released or exiting) that is faded out again keeps its own
// ramp: it ends on the same frame as without the second call, in the same state.
struct LeavingCase
{
    const char* name;
    // Starts the way out that is under test. It is called on a steadily sounding voice.
    std::function<void (SampleVoice&)> leave;
    // The envelope state expected right after the second fade-out; an exit must still be an exit
    // and not turn into a plain release.
    int32_t state;
};

TEST (SampleVoiceEnvelope, FadingOutAVoiceAlreadyLeavingKeepsItsRamp)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    const std::vector<LeavingCase> cases {
        { "fade-out", [] (SampleVoice& v) { v.fadeOut(); }, envelopeReleasing },
        { "release", [] (SampleVoice& v) { v.release (0.004f); }, envelopeReleasing },
        { "stutter exit", [] (SampleVoice& v) { v.startExit ({ true, false, false }, 0.004f); }, envelopeExiting },
        { "filter exit", [] (SampleVoice& v) { v.startExit ({ false, true, false }, 0.004f); }, envelopeExiting },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Plays one voice through the whole sequence and returns the index of its last non-zero
        // frame, counted from 128 frames after it began to leave. Calling it with and without the
        // second fade gives two figures that must match.
        auto endFrame = [&] (bool fadeAgain)
        {
            SampleVoice voice;
            prepareVoice (voice, outputRate, 0.004f); // 192 frames
            voice.start (dc, 0.0, true, -1);
            renderChannel (voice, 400);
            c.leave (voice);
            renderChannel (voice, 128);
            if (fadeAgain)
            {
                // Taken just before the second call and compared exactly afterwards, so a call
                // that restarts or moves the exit is noticed even if the sound hardly changes.
                const float progress = voice.getExitProgress();
                voice.fadeOut();
                EXPECT_EQ (voice.getEnvelopeState(), c.state);
                EXPECT_EQ (voice.getExitProgress(), progress);
            }
            const auto out = renderChannel (voice, 400, 32);
            int last = -1;
            for (int k = 0; k < (int) out.size(); ++k)
                if (out[(size_t) k] != 0.0f)
                    last = k;
            EXPECT_FALSE (voice.isActive());
            return last;
        };

        const int once = endFrame (false);
        // Shows that the voice was still sounding when the second fade came; with silence in both
        // runs the comparison below would prove nothing.
        EXPECT_GT (once, 0);
        // Of the 192-frame ramp 64 frames remain after the first 128, and the last of those is
        // silent. A ramp begun anew would run on for about 192 frames and go past this bound.
        EXPECT_LT (once, 192 - 128);
        EXPECT_EQ (endFrame (true), once);
    }
}

TEST (SampleVoiceEnvelope, VolumeChangeRetargetsASteadyVoice)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    SampleVoice voice;
    prepareVoice (voice, outputRate, 0.001f); // 48 frames
    voice.start (dc, 0.0, true, -1);
    renderChannel (voice, 100);
    // The voice has finished its 48-frame fade-in by now, so the change moves a steady gain from 1
    // to 0.5 over a ramp of the same length.
    voice.setVolume (0.5f);
    const auto out = renderChannel (voice, 100);
    // Frame 23 is 24 of 48 steps along: 1 - 0.5 * 24 / 48 = 0.75.
    EXPECT_NEAR (out[23], 0.75f, 1e-5);
    EXPECT_FLOAT_EQ (out[99], 0.5f);
}

//==============================================================================
// Glide curves: the pitch at a few progress points between 0 and 12 semitones.
TEST (SampleVoiceGlide, CurvesFollowTheirFormulas)
{
    // curve is a plain int because the table also holds numbers outside the known curves: 9 and -1
    // must behave as linear, giving 6 at half way and 3 at a quarter.
    struct Row { int curve; double p; double expected; };
    const Row table[] = {
        { glideLinear, 0.1, 1.2 },            { glideLinear, 0.5, 6.0 },             { glideLinear, 0.97, 11.64 },
        { glideExponential, 0.1, 4.753662006 }, { glideExponential, 0.5, 11.08970184 }, { glideExponential, 0.97, 11.986826068 },
        { glideLogarithmic, 0.1, 6.615093222 }, { glideLogarithmic, 0.5, 10.352563603 }, { glideLogarithmic, 0.97, 11.927397986 },
        { glideSteppedChromatic, 0.1, 1.0 },  { glideSteppedChromatic, 0.25, 3.0 }, { glideSteppedChromatic, 0.97, 12.0 },
        { glideSCurve, 0.1, 1.87721358 },     { glideSCurve, 0.5, 8.485281374 },     { glideSCurve, 0.97, 11.9866785 },
        { glideIverDask, 0.1, -0.25 },        { glideIverDask, 0.25, 1.176205684 },  { glideIverDask, 0.5, 6.666842796 },
        { 9, 0.5, 6.0 },                      { -1, 0.25, 3.0 },
        { glideSteppedScale, 0.3, 3.6 },      // empty pitch list: linear
    };

    const VoicePitchList none;
    // The figures can be recomputed from closed forms over 12 semitones. The S-curve rows equal 12
    // * sin (p * 90 degrees), so p = 0.5 gives 8.485; the exponential rows equal 12 * (1 -
    // e^(-5p)) / (1 - e^-5), so p = 0.5 gives 11.0897. The Iver Dask row at 0.1 is negative: that
    // curve first dips below its start.
    for (const auto& r : table)
    {
        EXPECT_NEAR (glidePitch (r.curve, 0.0, 12.0, r.p, none), r.expected, 1e-8) << "curve " << r.curve << " p " << r.p;
        // Exact equality on purpose: at progress 1 each curve has to return the target itself and
        // not a value a rounding error away, since finished glides are compared exactly with their
        // target further down.
        EXPECT_EQ (glidePitch (r.curve, 0.0, 12.0, 1.0, none), 12.0);
    }
}

TEST (SampleVoiceGlide, IverDaskOvershootsDownwardGlidesAndSCurvesSmallOnes)
{
    const VoicePitchList none;
    EXPECT_NEAR (glidePitch (glideIverDask, 12.0, 0.0, 0.1, none), 9.218488326, 1e-8);
    EXPECT_NEAR (glidePitch (glideIverDask, 12.0, 0.0, 0.5, none), 0.737889151, 1e-8);
    // Below 0 although the glide ends at 0: a downward glide of this curve runs past its target
    // before it settles there.
    EXPECT_NEAR (glidePitch (glideIverDask, 12.0, 0.0, 0.85, none), -0.146446609, 1e-8);
    // Over two semitones the curve has no overshoot and equals the S-curve: 2 * sin (45 degrees) =
    // 1.41421.
    EXPECT_NEAR (glidePitch (glideIverDask, 0.0, 2.0, 0.5, none), 1.414213562, 1e-8);
}

TEST (SampleVoiceGlide, SteppedScaleLandsOnScalePitchesInTheNearestOctave)
{
    VoicePitchList cMajor;
    cMajor.assign (HarmonyPitches { 0, 2, 4, 5, 7, 9, 11 });
    VoicePitchList gMajor;
    // The same seven pitch classes as cMajor in another order. Nearness is unaffected by that; the
    // order decides which of two equally near pitches is taken.
    gMajor.assign (HarmonyPitches { 7, 9, 11, 0, 2, 4, 5 });

    // p is the progress; the linear pitch from + (to - from) * p is what gets snapped to the list.
    // For 12 to 24 at 0.5 that is 18, with 17 and 19 equally near: gMajor lists 7 before 5 and so
    // gives 19.
    struct Row { const VoicePitchList* list; double from, to, p, expected; };
    const Row table[] = {
        { &cMajor, 0, 12, 0.1, 2 },    // 1.2: 2 is nearer than 0
        { &cMajor, 0, 12, 0.25, 2 },   // 3: 2 and 4 equally near, the first wins
        { &cMajor, 0, 12, 0.5, 5 },    // 6: 5 before 7
        { &cMajor, 0, 12, 0.97, 12 },  // 11.64: pitch class 0, one octave up
        { &cMajor, 0, -12, 0.025, 0 }, // -0.3: pitch class 0 in its own octave, not -12
        { &gMajor, 12, 24, 0.5, 19 },  // 18: 7 comes first in the rotated list
    };

    for (const auto& r : table)
        EXPECT_DOUBLE_EQ (glidePitch (glideSteppedScale, r.from, r.to, r.p, *r.list), r.expected) << r.p;
}

// The rendered rate along a glide: the step between two ramp frames is the rate.
static double rateAt (const std::vector<float>& out, int frame, int frames)
{
    // Needs frame + 1 to exist and both frames to lie on the same rise of the ramp; across a wrap
    // the difference would be a large negative number. Values 0.001 and 0.00101 on a ramp of
    // 200000 frames are positions 200 and 202, a rate of 2.
    return positionOf (out[(size_t) frame + 1], frames) - positionOf (out[(size_t) frame], frames);
}

TEST (SampleVoiceGlide, RenderedGlideMovesTheRateAndRestartsFromThePitchReached)
{
    TestSamples samples;
    const int frames = 200000;
    const auto* ramp = samples.ramp ("ramp", outputRate, frames);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.setGlideType (glideLinear);
    voice.setGlideTime (1000.0f / (float) outputRate); // 1000 frames
    voice.start (ramp, 0.0, false, -1);
    // Set after start, so the pitch glides from the 0 semitones start was given. Passing 12 to
    // start instead would play at double rate from the first frame.
    voice.setTransposition (12.0);

    const auto first = renderChannel (voice, 500, 100);
    EXPECT_NEAR (rateAt (first, 0, frames), 1.0, 2e-3);
    // Frame 498 is at progress 0.498, which is 5.976 semitones and a rate of 2^0.498, about 1.412.
    EXPECT_NEAR (rateAt (first, 498, frames), std::pow (2.0, 0.498), 2e-3);
    EXPECT_NEAR (voice.getGlidePitch(), 6.0, 1e-5);

    voice.setTransposition (0.0); // back down from 6, not from 12
    // The transposition reports the target at once, while getGlidePitch reports the pitch reached
    // so far.
    EXPECT_EQ (voice.getTransposition(), 0.0);
    const auto second = renderChannel (voice, 1100, 100);
    // A glide starting over from 12 would show a rate of 2 here instead of 1.414.
    EXPECT_NEAR (rateAt (second, 0, frames), std::pow (2.0, 6.0 / 12.0), 2e-3);
    // The second glide takes the full 1000 frames again although it covers half the distance: 500
    // frames in, it has gone from 6 to 3 semitones.
    EXPECT_NEAR (rateAt (second, 500, frames), std::pow (2.0, 3.0 / 12.0), 2e-3);
    EXPECT_NEAR (rateAt (second, 1050, frames), 1.0, 2e-3);
}

// A long smooth glide, rendered in blocks that cut across its straight stretches, keeps to its
// curve at every frame and lands exactly on its target.
TEST (SampleVoiceGlide, LongSmoothGlidesKeepToTheirCurveAtEveryFrame)
{
    struct Case
    {
        int32_t curve;
        double to;
    };

    TestSamples samples;
    const int frames = 100000;
    const auto* ramp = samples.ramp ("ramp", outputRate, frames);
    const int glideFrames = 2000;

    for (const auto c : { Case { glideLinear, 12.0 }, Case { glideExponential, 12.0 }, Case { glideSCurve, -12.0 },
                          Case { glideIverDask, 7.0 }, Case { glideIverDask, -5.0 } })
    {
        SampleVoice voice;
        prepareVoice (voice, outputRate);
        voice.setGlideType (c.curve);
        voice.setGlideTime ((float) glideFrames / (float) outputRate);
        voice.start (ramp, 0.0, false, -1);
        voice.setTransposition (c.to);

        // Blocks of 113 frames do not divide the 2000-frame glide: it ends at frame 2000, inside
        // the block from 1921 to 2033, so the change from gliding to holding happens within a
        // block.
        const auto out = renderChannel (voice, glideFrames + 100, 100 + 13);
        const VoicePitchList none;
        // Runs 50 frames past the end of the glide, where the progress goes up to 2049 / 2000; the
        // comparison relies on glidePitch holding the target beyond 1.
        for (int k = 0; k < glideFrames + 50; ++k)
        {
            const double expected = std::exp2 (glidePitch (c.curve, 0.0, c.to, (double) k / glideFrames, none) / 12.0);
            // The tolerance is relative to the rate, so it is the same musical distance at each
            // pitch: a factor of 1.0005 is just under a hundredth of a semitone.
            ASSERT_NEAR (rateAt (out, k, frames), expected, 5e-4 * expected) << "curve " << c.curve << ", frame " << k;
        }
        EXPECT_EQ (voice.getGlidePitch(), c.to);
    }
}

// Every smooth curve, short and long, up and down, rendered in blocks that cut across its
// segments, against the exact curve evaluated at every frame: each frame's rate lies within a
// hundredth of a semitone of it, the first frame is exact and the glide lands on its target. The
// sample is a saw of 256 frames, so its value tells the read position modulo 256 to about 1e-5
// of a frame wherever the voice reads.
TEST (SampleVoiceGlide, GlideSegmentsKeepEveryFrameWithinAHundredthOfASemitone)
{
    struct Case
    {
        int32_t curve;
        double from, to;
    };

    // A power of two, so that frame / period is exact in a float. Frame 300 holds 44 / 256 =
    // 0.171875, which reads back as position 44 without rounding.
    constexpr int period = 256;
    TestSamples samples;
    // The highest pitch, +24, reads 4 frames per output frame, and the longest render is 48064
    // frames: at most 192256 frames are used, so the voice without loop does not end.
    const int frames = 400000;
    const auto* saw = samples.add ("saw", outputRate, 1, frames, [] (int, int frame) { return (float) (frame % period) / (float) period; });
    const VoicePitchList none;
    const Case cases[] = { { glideLinear, 0.0, 12.0 },      { glideExponential, 0.0, 12.0 }, { glideExponential, 5.0, -9.0 },
                           { glideLogarithmic, 0.0, 12.0 }, { glideLogarithmic, 3.0, -7.0 }, { glideSCurve, 0.0, -12.0 },
                           { glideSCurve, -2.0, 24.0 },     { glideIverDask, 0.0, 7.0 },     { glideIverDask, 0.0, -5.0 },
                           { glideIverDask, 1.0, 3.0 } };

    // From 1 ms to 1 s at this rate, so the same curve is tested both where its pitch moves
    // steeply from frame to frame and where it hardly moves.
    for (const int glideFrames : { 48, 480, 4800, 48000 })
    {
        for (const auto& c : cases)
        {
            SampleVoice voice;
            prepareVoice (voice, outputRate);
            voice.setGlideType (c.curve);
            voice.setGlideTime ((float) glideFrames / (float) outputRate);
            voice.start (saw, c.from, false, -1);
            voice.setTransposition (c.to);

            const int total = glideFrames + 64;
            const auto out = renderChannel (voice, total, 113);

            // The exact curve at each frame's progress, the progress stepped per frame. The read
            // position is followed from the output, skipping the frames that read across a tooth's
            // edge, where the saw tells nothing.
            const double step = 1.0 / ((double) (float) ((float) glideFrames / (float) outputRate) * outputRate);
            // The progress adds up steps taken from the seconds after rounding to float, the very
            // value given to setGlideTime. Over 48000 frames even a small mismatch in length would
            // shift the steep parts of a curve.
            double progress = 0.0, position = 0.0;
            for (int k = 0; k + 1 < total; ++k)
            {
                // Evaluated before the progress moves on, so frame 0 is compared at progress 0 and
                // frame k after k steps.
                const double exact = std::exp2 (glidePitch (c.curve, c.from, c.to, progress, none) / 12.0);
                progress = juce::jmin (1.0, progress + step);

                // Between frames 255 and 256 the saw falls from 255 / 256 to 0, and a value
                // interpolated there says nothing about the position. The margins keep both reads
                // between 0.5 and 254.5.
                const auto nearEdge = [] (double p) { return p < 0.5 || p > period - 1.5; };
                const double phase = std::fmod (position, period), nextPhase = std::fmod (position + exact, period);
                if (nearEdge (phase) || nearEdge (nextPhase) || nextPhase < phase)
                {
                    // Nothing can be measured on this frame, so the position is carried forward by
                    // the exact rate. The next measurable frame ties it to the output again.
                    position += exact;
                    continue;
                }

                const double read = (double) (out[(size_t) k + 1] - out[(size_t) k]) * period;
                // Replaces the estimated phase with the one read from the output. With phase 100
                // and a next value of 102.01 / 256 the position moves on by 2.01. Without this the
                // small rate errors would pile up and the edge test would look in the wrong place.
                position += (double) out[(size_t) k + 1] * period - phase;
                const double errorSemitones = 12.0 * std::log2 (read / exact);
                // Frame 0 and the frames after the glide sit on a known fixed pitch and get the
                // tighter limit of 0.001 semitones; the frames between may differ by up to 0.01.
                ASSERT_LT (std::abs (errorSemitones), k == 0 || k >= glideFrames ? 1e-3 : 0.01)
                    << "curve " << c.curve << " from " << c.from << " to " << c.to << ", " << glideFrames << " frames, frame " << k;
            }
            EXPECT_EQ (voice.getGlidePitch(), c.to);
        }
    }
}

TEST (SampleVoiceGlide, WithoutGlideTimeThePitchJumps)
{
    TestSamples samples;
    const int frames = 100000;
    const auto* ramp = samples.ramp ("ramp", outputRate, frames);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    // With no glide time the new pitch must hold from the first rendered frame: -12 semitones is a
    // rate of 0.5.
    voice.setGlideTime (0.0f);
    voice.start (ramp, 0.0, false, -1);
    voice.setTransposition (-12.0);
    const auto out = renderChannel (voice, 10);
    EXPECT_NEAR (rateAt (out, 0, frames), 0.5, 1e-3);
}

TEST (SampleVoiceGlide, PitchOffsetIsSmoothedOverFiveMilliseconds)
{
    TestSamples samples;
    const int frames = 100000;
    const auto* ramp = samples.ramp ("ramp", outputRate, frames);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, 0.0, false, -1);
    voice.setPitchOffset (12.0, false);
    const auto out = renderChannel (voice, 4000);
    // The first step must stay close to a rate of 1, as a sudden jump to the offset would read 2
    // here. Frame 3000 is 62.5 ms later, long after the smoothing is done.
    EXPECT_LT (rateAt (out, 0, frames), 1.01);
    EXPECT_NEAR (rateAt (out, 3000, frames), 2.0, 2e-3);

    // With the second argument true the offset takes effect at once, so the first step after it is
    // already back at a rate of 1.
    voice.setPitchOffset (0.0, true);
    const auto after = renderChannel (voice, 10);
    EXPECT_NEAR (rateAt (after, 0, frames), 1.0, 1e-3);
}

//==============================================================================
// Exit modes.
struct ExitCase
{
    double outputRate;
    float seconds;
};

class SampleVoiceExitDuration : public ::testing::TestWithParam<ExitCase> {};

TEST_P (SampleVoiceExitDuration, ExitLastsItsDurationAtAnyRate)
{
    const auto c = GetParam();
    TestSamples samples;
    // The sample's rate is fixed at 44100 while the output rate varies, so an exit timed in sample
    // frames instead of output frames would miss its length in three of the four cases.
    const auto* dc = samples.dc ("dc", 44100.0, 44100);
    SampleVoice voice;
    prepareVoice (voice, c.outputRate);
    voice.start (dc, 0.0, false, -1);
    voice.startExit ({ true, true, true }, c.seconds);
    EXPECT_TRUE (voice.isExiting());

    // The duration in output frames: 24000, 11025, 384000 and 96000 for the four cases.
    const int expected = (int) std::round (c.seconds * c.outputRate);
    juce::AudioBuffer<float> block (2, 1024);
    int rendered = 0;
    // The second condition ends the loop a few blocks after the expected end, so a voice that
    // fails to stop gives a failed check and not an endless test.
    while (voice.isActive() && rendered < expected + 4096)
    {
        block.clear();
        voice.renderNextBlock (block);
        rendered += block.getNumSamples();
    }

    EXPECT_FALSE (voice.isActive());
    // The voice ends on the frame where the exit is complete.
    EXPECT_GE (rendered, expected);
    // Together with the check above this puts the end inside the last block rendered. For 24000
    // frames, 24 blocks make 24576, and the 23552 frames before the last block are too few.
    EXPECT_LT (rendered - 1024, expected);
}

INSTANTIATE_TEST_SUITE_P (Rates, SampleVoiceExitDuration,
                          ::testing::Values (ExitCase { 48000.0, 0.5f }, ExitCase { 44100.0, 0.25f },
                                             ExitCase { 192000.0, 2.0f }, ExitCase { 96000.0, 1.0f }));

TEST (SampleVoiceExit, ExitEndsExactlyAfterItsFrameCount)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    // Each mode runs alone, because the length and the silent last frame must hold for every one
    // of them and not just when all are combined.
    for (const ExitModes modes : { ExitModes { true, false, false }, ExitModes { false, true, false }, ExitModes { false, false, true } })
    {
        SampleVoice voice;
        prepareVoice (voice, outputRate);
        voice.start (dc, 0.0, true, -1);
        voice.startExit (modes, 0.1f); // 4800 frames
        const auto out = renderChannel (voice, 6000, 480);
        // One step before the end the gain is 1 / 4800, small but not zero; the next frame
        // completes the exit and is exactly 0.
        EXPECT_NE (out[4798], 0.0f);
        EXPECT_EQ (out[4799], 0.0f);
        EXPECT_FALSE (voice.isActive());
    }
}

TEST (SampleVoiceExit, StutterOnlyFollowsTheLinearGainOnASteadySound)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (dc, 0.0, true, -1);
    voice.startExit ({ true, false, false }, 0.1f);
    // On a constant signal the stutter's jumps back to an earlier position cannot be heard, so the
    // output is the exit's gain alone: 1 - (k + 1) / 4800.
    const auto out = renderChannel (voice, 4800, 480);
    for (int k : { 0, 1000, 2400, 4000, 4798 })
        EXPECT_NEAR (out[(size_t) k], 1.0f - (k + 1) / 4800.0f, 1e-5) << k;
    // The progress can still be read after the exit has run its full length, and it stands at 1.
    EXPECT_NEAR (voice.getExitProgress(), 1.0f, 1e-6);
}

TEST (SampleVoiceExit, NoModeFadesOverTheLastRampLength)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    SampleVoice voice;
    prepareVoice (voice, outputRate, 0.002f); // 96 frames
    voice.start (dc, 0.0, true, -1);
    renderChannel (voice, 200);
    // With no mode set the one second passed in has no effect: the voice leaves as it does with
    // fadeOut, over the 96 frames it was prepared with, and does not count as exiting.
    voice.startExit ({}, 1.0f);
    EXPECT_FALSE (voice.isExiting());
    EXPECT_EQ (voice.getEnvelopeState(), envelopeReleasing);
    const auto out = renderChannel (voice, 100);
    EXPECT_EQ (out[95], 0.0f);
    EXPECT_FALSE (voice.isActive());
}

// Recovers the read position of a ramp voice from its output and its known linear gain.
static std::vector<double> exitPositions (const std::vector<float>& out, int exitFrames, int rampFrames)
{
    // Undoes the linear exit gain of 1 - (k + 1) / exitFrames before turning a value into a
    // position. At frame exitFrames - 1 that gain is 0 and the quotient means nothing, and shortly
    // before it the rounding errors are magnified, so the tests look at earlier frames.
    std::vector<double> positions;
    for (size_t k = 0; k < out.size(); ++k)
        positions.push_back (positionOf (out[k] / (1.0f - (float) (k + 1) / (float) exitFrames), rampFrames));
    return positions;
}

TEST (SampleVoiceExit, StutterRepeatsSegmentsThatShortenEveryFifthOfTheExit)
{
    TestSamples samples;
    const int frames = 48000;
    const auto* ramp = samples.ramp ("ramp", outputRate, frames);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, 0.0, true, -1);
    // Moves the voice to position 1000 first, so that a segment returning to the sample's start
    // can be told from one returning to where the exit began.
    renderChannel (voice, 1000);
    voice.startExit ({ true, false, false }, 2.0f); // 96000 frames, a stage every 19200

    const auto out = renderChannel (voice, 40000, 512);
    const auto pos = exitPositions (out, 96000, frames);

    // Stage 0: 0.1 s segments from position 1000.
    EXPECT_NEAR (pos[0], 1000.0, 0.5);
    // The segment is 4800 frames: frame 4799 reads 1000 + 4799, and frame 4800 is back at 1000.
    // Three whole segments later, at frame 14400, it starts again, so 1000 frames on it reads
    // 2000.
    EXPECT_NEAR (pos[4799], 5799.0, 0.5);
    EXPECT_NEAR (pos[4800], 1000.0, 0.5);
    EXPECT_NEAR (pos[14400 + 1000], 2000.0, 0.5);
    // Stage 1 begins on the frame where a fifth of the exit is done, from where the voice
    // stands, and repeats every 0.05 s.
    const double stageStart = 1000.0 + 19199 % 4800;
    // The progress counts the current frame, so 19200 of 96000 frames are done on frame 19199.
    // That frame is 4799 into its segment, which puts the stage's start at 5799; 2400 frames later
    // the voice returns there and not to 1000.
    EXPECT_NEAR (pos[19199], stageStart, 0.5);
    EXPECT_NEAR (pos[19199 + 2399], stageStart + 2399, 0.5);
    EXPECT_NEAR (pos[19199 + 2400], stageStart, 0.5);
}

TEST (SampleVoiceExit, StutterSegmentIsMeasuredInTheSamplesOwnTime)
{
    // A 24 kHz sample at a 48 kHz output: a 0.1 s segment is 2400 sample frames, 4800 output frames.
    TestSamples samples;
    const int frames = 24000;
    const auto* ramp = samples.ramp ("ramp", 24000.0, frames);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, 0.0, true, -1);
    // The exit is 48000 frames, so a fifth of it is 9600, and the 9000 frames rendered below stay
    // within the first stage.
    voice.startExit ({ true, false, false }, 1.0f);

    const auto pos = exitPositions (renderChannel (voice, 9000, 500), 48000, frames);
    // The rate is 0.5, so output frame 4799 reads 2399.5, and the segment starts over one frame
    // later. A segment measured in output time as 4800 sample frames would read on to 2400 here.
    EXPECT_NEAR (pos[4799], 2399.5, 0.05);
    EXPECT_NEAR (pos[4800], 0.0, 0.05);
    EXPECT_NEAR (pos[4801], 0.5, 0.05);
}

TEST (SampleVoiceExit, StutterSegmentRepeatsAcrossTheEndOfTheSample)
{
    // 500 Hz rates: a 0.1 s segment is 50 frames; the segment from 980 wraps to 30.
    TestSamples samples;
    const int frames = 1000;
    const auto* ramp = samples.ramp ("ramp", 500.0, frames);
    SampleVoice voice;
    prepareVoice (voice, 500.0);
    voice.start (ramp, 0.0, true, -1);
    // Leaves 20 frames before the sample's end, fewer than the 50 of a segment, so the segment has
    // to pass over the end.
    renderChannel (voice, 980, 98);
    voice.startExit ({ true, false, false }, 10.0f); // 5000 frames, stage 0 lasts 1000

    const auto pos = exitPositions (renderChannel (voice, 200, 50), 5000, frames);
    // From 980 the frames up to 19 reach 999, frame 20 continues at 0 and frame 49 reads 29. Frame
    // 50 must go back to 980 and not to the sample's start. Frame 120 is 20 into the third
    // segment, so it reads 0 again.
    EXPECT_NEAR (pos[19], 999.0, 0.05);
    EXPECT_NEAR (pos[20], 0.0, 0.05);
    EXPECT_NEAR (pos[49], 29.0, 0.05);
    EXPECT_NEAR (pos[50], 980.0, 0.05);
    EXPECT_NEAR (pos[120], 980.0 + 20.0 - 1000.0, 0.05);
}

TEST (SampleVoiceExit, DopplerFallsTwoOctaves)
{
    TestSamples samples;
    const int frames = 96000;
    const auto* ramp = samples.ramp ("ramp", outputRate, frames);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, 0.0, false, -1);
    // The rate follows 0.25^progress: 1 at the start, 0.5 half way and 0.25, two octaves down, at
    // the end. About 13000 frames are read in all, so the 96000-frame ramp does not wrap and the
    // differences below stay valid.
    voice.startExit ({ false, false, true }, 0.5f); // 24000 frames

    const auto pos = exitPositions (renderChannel (voice, 24000, 400), 24000, frames);
    for (const double progress : { 0.25, 0.5, 0.9 })
    {
        // Mean rate over ten frames around this point of the exit.
        const int k = (int) (progress * 24000);
        // The difference covers the steps of frames k to k + 9, whose progress counts are k + 1 to
        // k + 10; their middle is k + 5.5. Ten frames are averaged because dividing by a shrinking
        // gain makes single steps noisy.
        EXPECT_NEAR ((pos[(size_t) k + 10] - pos[(size_t) k]) / 10.0, std::pow (0.25, (k + 5.5) / 24000.0), 5e-3) << progress;
    }
    EXPECT_FALSE (voice.isActive());
}

TEST (SampleVoiceExit, FilterSweepDarkensTheSound)
{
    TestSamples samples;
    // Alternating +-0.5: all energy at the top of the spectrum.
    const auto* buzz = samples.add ("buzz", outputRate, 1, 48000, [] (int, int frame) { return (frame & 1) ? 0.5f : -0.5f; });
    // Two voices on the same sample with exits of the same length: whatever the gain envelope does
    // is in both, so a difference in energy between them comes from the filter.
    SampleVoice plain, filtered;
    for (auto* v : { &plain, &filtered })
    {
        prepareVoice (*v, outputRate);
        v->start (buzz, 0.0, true, -1);
    }
    plain.startExit ({ true, false, false }, 0.5f); // same gain envelope, no filter (a sample period of 2 keeps the stutter inaudible)
    filtered.startExit ({ false, true, false }, 0.5f);

    const auto a = renderChannel (plain, 24000, 500);
    const auto b = renderChannel (filtered, 24000, 500);
    // Sum of squares over the frames from (included) to to (excluded). It is not divided by the
    // length, so the two sums compared must cover the same range.
    const auto energy = [] (const std::vector<float>& x, int from, int to)
    {
        double e = 0;
        for (int k = from; k < to; ++k)
            e += (double) x[(size_t) k] * x[(size_t) k];
        return e;
    };

    EXPECT_GT (energy (b, 0, 2400), 0.5 * energy (a, 0, 2400));          // near 20 kHz at first
    EXPECT_LT (energy (b, 12000, 18000), 0.05 * energy (a, 12000, 18000)); // far below by the middle
}

TEST (SampleVoiceExit, ExitingVoiceWrapsRoundEvenWithoutLoop)
{
    TestSamples samples;
    const auto* ramp = samples.ramp ("ramp", outputRate, 1000);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (ramp, 0.0, false, -1);
    renderChannel (voice, 900);
    // 100 frames are left of a sample without loop, while the exit needs 4800. Still being active
    // after 2000 more frames means the exit reads round the end; ending with the sample would cut
    // it off.
    voice.startExit ({ false, true, false }, 0.1f); // 4800 frames, longer than what is left
    renderChannel (voice, 2000);
    EXPECT_TRUE (voice.isActive());
}

//==============================================================================
// Softening.
TEST (SampleVoiceSoftening, TwelveUpWithFullAmountIsTwentyDecibelsDown)
{
    // The schedule takes the shift in semitones and the amount from 0 to 1. A gain of 0.1 is -20
    // dB; a shift of +5 leaves the gain at 1, -24 mutes it, and amount 0 leaves the low-pass at
    // 20000 Hz even at +12.
    EXPECT_NEAR (SofteningSchedule::softenGainForShift (12.0, 1.0), 0.1, 1e-12);
    EXPECT_NEAR (SofteningSchedule::softenLowPassForShift (12.0, 1.0), 2500.0, 1e-9);
    EXPECT_NEAR (SofteningSchedule::softenHighPassForShift (-18.0, 1.0), 250.0, 1e-9);
    EXPECT_EQ (SofteningSchedule::softenGainForShift (5.0, 1.0), 1.0);
    EXPECT_EQ (SofteningSchedule::softenGainForShift (-24.0, 1.0), 0.0);
    EXPECT_EQ (SofteningSchedule::softenLowPassForShift (12.0, 0.0), 20000.0);

    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    for (const float amount : { 1.0f, 0.0f })
    {
        SampleVoice voice;
        prepareVoice (voice, outputRate);
        voice.setSoftenAmount (amount);
        voice.start (dc, 12.0, true, -1);
        const auto out = renderChannel (voice, 4000);
        // A low-pass lets a constant signal through unchanged once it has settled, so at frame
        // 3999 the output shows the softening gain by itself.
        EXPECT_NEAR (out[3999], amount > 0 ? 0.1f : 1.0f, 1e-4) << amount;
        EXPECT_NEAR (voice.getSoftenGain(), amount > 0 ? 0.1 : 1.0, 1e-9);
    }
}

TEST (SampleVoiceSoftening, LowPassDampsHighFrequenciesAtTwelveUp)
{
    TestSamples samples;
    // 6 kHz at the sample's rate becomes 12 kHz at +12, far above the 2500 Hz low-pass.
    const auto* tone = samples.add ("tone", outputRate, 1, 48000, testfiles::sine (6000.0, outputRate, 0.5f));
    // Index 0 is the unsoftened voice and 1 the softened one; the first proves that the tone
    // survives the transposition, without which the second figure would mean little.
    double peak[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        SampleVoice voice;
        prepareVoice (voice, outputRate);
        voice.setSoftenAmount (i == 0 ? 0.0f : 1.0f);
        voice.start (tone, 12.0, true, -1);
        const auto out = renderChannel (voice, 4800);
        // The first half is skipped so that the filter's start-up does not count towards the peak.
        for (size_t k = 2400; k < out.size(); ++k)
            peak[i] = juce::jmax (peak[i], (double) std::abs (out[k]));
    }
    EXPECT_NEAR (peak[0], 0.5, 0.02);
    EXPECT_LT (peak[1], 0.5 * 0.1 * 0.1); // the -20 dB gain and at least another -20 dB from the filter
}

TEST (SampleVoiceSoftening, GlidingIntoAnExtremeShiftRampsTheGain)
{
    TestSamples samples;
    const auto* dc = samples.dc ("dc", outputRate, 48000);
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.setSoftenAmount (1.0f);
    voice.setGlideTime (0.01f); // 480 frames
    voice.start (dc, 0.0, true, -1);
    // The glide reaches +12 after 480 frames and passes +8 at frame 320, inside the third block of
    // 128. At the end of the second block the pitch is 6.4, so frame 255 is still at full level.
    voice.setTransposition (12.0);
    const auto out = renderChannel (voice, 2000, 128);
    // Full level while the pitch stays below +8, then a smooth fall to -20 dB: the gain moves
    // linearly across each block towards the value at the block's end.
    EXPECT_NEAR (out[255], 1.0f, 0.01f);
    // Spread over one block of 128 frames, even the whole fall from 1 to 0.1 is about 0.007 per
    // frame and fits the limit; a gain set at once at a block's start would jump by far more.
    for (size_t k = 64; k < out.size(); ++k)
        ASSERT_LT (std::abs (out[k] - out[k - 1]), 0.01f) << k;
    EXPECT_NEAR (out[1999], 0.1f, 1e-4);
}

// A softened mono sample filtered once sounds the same in both channels of a pair, and each channel
// of a stereo one is filtered on its own: at +12 and -12, holding and gliding, over blocks that
// are not whole fours, the channels of the stereo sample (the mono tone and its negation) stay
// each other's negation.
TEST (SampleVoiceSoftening, MonoSoundsTheSameInBothChannelsAndStereoChannelsAreFilteredApart)
{
    TestSamples samples;
    const auto tone = testfiles::sine (700.0, outputRate, 0.5f);
    const auto* mono = samples.add ("mono", outputRate, 1, 9600, tone);
    // The right channel is the exact negation of the left, so a channel filtered with the other's
    // state would break the sign relation below.
    const auto* stereo = samples.add ("stereo", outputRate, 2, 9600, [&] (int ch, int i) { return ch == 0 ? tone (0, i) : -tone (0, i); });

    for (const double shift : { 12.0, -12.0 })
    for (const bool glides : { false, true })
    for (const auto* s : { mono, stereo })
    {
        SampleVoice voice;
        prepareVoice (voice, outputRate);
        voice.setSoftenAmount (1.0f);
        voice.setGlideTime (0.05f);
        // Gliding cases start at 0 and are sent to the shift afterwards; holding cases start on
        // it, so both the moving and the fixed filter settings are covered.
        voice.start (s, glides ? 0.0 : shift, true, -1);
        if (glides)
            voice.setTransposition (shift);
        const auto left = renderChannel (voice, 4000, 250, 0);
        // The same voice is started again and played a second time for the other channel. The two
        // passes can match only if start puts back the pitch, the read position and the filters'
        // memory.
        voice.start (s, glides ? 0.0 : shift, true, -1);
        if (glides)
            voice.setTransposition (shift);
        const auto right = renderChannel (voice, 4000, 250, 1);

        double level = 0.0;
        for (size_t k = 0; k < left.size(); ++k)
        {
            // Exact equality, not nearness: both channels must go through the same arithmetic,
            // also for the two frames left over when a block of 250 is taken in fours.
            ASSERT_EQ (right[k], s == mono ? left[k] : -left[k]) << shift << (glides ? " gliding" : " holding") << ", frame " << k;
            level = juce::jmax (level, (double) std::abs (left[k]));
        }
        // Silence would satisfy the comparison above for mono and stereo alike, so the test also
        // asks for an audible level.
        EXPECT_GT (level, 0.01) << shift;
    }
}

// Softened voices against the filters of the formulas (RBJ, Q = 1/sqrt(2), transposed direct form
// II in double precision) run over the same voice rendered without softening: at each fixed
// transposition the level of each test tone stays within 0.1 dB of theirs, and the waveform
// with it.
TEST (SampleVoiceSoftening, FiltersMatchTheDoublePrecisionBiquadsWithinATenthOfADecibel)
{
    // The reference filter, with coefficients already divided by a0. s1 and s2 start at 0, so each
    // test case needs a fresh one.
    struct Biquad
    {
        double b0, b1, b2, a1, a2, s1 = 0.0, s2 = 0.0;
        double run (double x)
        {
            const double y = b0 * x + s1;
            // Uses s2 as the previous frame left it, so this line has to come before s2 is
            // updated; y is needed by both.
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };
    // The low-pass cutoff is held at 0.45 of the rate, 21600 Hz at 48 kHz, because a cutoff at
    // half the rate or above has no usable coefficients.
    const auto design = [] (bool lowPass, double hz, double rate)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * (lowPass ? juce::jmin (hz, 0.45 * rate) : hz) / rate;
        // alpha is sin (w) / (2Q), and with Q = 1 / sqrt (2) the divisor 2Q is sqrt (2).
        const double cosW = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0), a0 = 1.0 + alpha;
        // One formula serves both types: the sign turns 1 - cos of the low-pass into 1 + cos for
        // the high-pass and makes the middle coefficient negative there.
        const double sign = lowPass ? -1.0 : 1.0;
        return Biquad { (1.0 + sign * cosW) / 2.0 / a0, -sign * (1.0 + sign * cosW) / a0, (1.0 + sign * cosW) / 2.0 / a0,
                        -2.0 * cosW / a0, (1.0 - alpha) / a0 };
    };
    // Mean power in decibels from the given frame on, hence 10 and not 20 times the logarithm.
    const auto decibels = [] (const std::vector<double>& x, size_t from)
    {
        double sum = 0.0;
        for (size_t k = from; k < x.size(); ++k)
            sum += x[k] * x[k];
        return 10.0 * std::log10 (sum / (double) (x.size() - from));
    };

    TestSamples samples;
    for (const double rate : { 48000.0, 96000.0 })
    {
        for (const double shift : { 12.0, 4.0, -6.0, -18.0 })
        {
            for (const double hz : { 50.0, 250.0, 1000.0, 2500.0, 5000.0, 8000.0 })
            {
                // Chosen so that the tone is heard at hz after the shift: 1000 Hz at +12 is stored
                // as 500 Hz. The highest one stored is 8000 Hz at -18, about 22627 Hz, still below
                // half of the 48 kHz rate.
                const double sampleHz = hz / std::exp2 (shift / 12.0);
                const auto name = "tone_" + juce::String ((int) rate) + "_" + juce::String (shift) + "_" + juce::String ((int) hz);
                const int frames = (int) (0.4 * rate);
                const auto* tone = samples.add (name, rate, 1, frames, testfiles::sine (sampleHz, rate, 0.5f));

                std::vector<float> rendered[2];
                for (int softened = 0; softened < 2; ++softened)
                {
                    SampleVoice voice;
                    prepareVoice (voice, rate);
                    voice.setSoftenAmount (softened == 1 ? 1.0f : 0.0f);
                    voice.start (tone, shift, true, -1);
                    // Half the sample's length is the most that +12 can play at double rate before
                    // the loop would wrap, so the tone has no seam in it.
                    rendered[softened] = renderChannel (voice, frames / 2, 100);
                }

                auto lowPass = design (true, SofteningSchedule::softenLowPassForShift (shift, 1.0), rate);
                auto highPass = design (false, SofteningSchedule::softenHighPassForShift (shift, 1.0), rate);
                // Shifts upward go through the low-pass alone and shifts downward through the
                // high-pass alone; the gain applies to both.
                const bool useLowPass = shift > 0.0, useHighPass = shift < 0.0;
                const double gain = SofteningSchedule::softenGainForShift (shift, 1.0);

                std::vector<double> expected, actual;
                double largestDifference = 0.0;
                // The unsoftened render is the reference's input, so whatever reading the sample
                // at another rate does to the tone is in both signals and cancels out of the
                // comparison.
                for (size_t k = 0; k < rendered[0].size(); ++k)
                {
                    double v = rendered[0][k];
                    if (useLowPass)
                        v = lowPass.run (v);
                    if (useHighPass)
                        v = highPass.run (v);
                    expected.push_back (v * gain);
                    actual.push_back (rendered[1][k]);
                    // Covers the start-up too, so the voice's filter must begin from silence as
                    // the reference does; the levels are compared over the settled second half.
                    largestDifference = juce::jmax (largestDifference, std::abs (expected.back() - actual.back()));
                }

                const size_t settled = expected.size() / 2;
                EXPECT_NEAR (decibels (actual, settled), decibels (expected, settled), 0.1) << name;
                // A thousandth of the tone's amplitude after the gain. At +12 that is 0.001 * 0.5
                // * 0.1 = 0.00005.
                EXPECT_LT (largestDifference, 1e-3 * 0.5 * gain) << name;
            }
        }
    }
}

// A softened voice gliding up through the low-pass's range against the same voice unsoftened run
// through the double-precision low-pass designed for the exact pitch of the glide at every frame:
// every 10 ms stretch of each tone stays within 0.1 dB of it, the curves' shapes and block sizes
// alike (the filters are retuned in sub-blocks only when the pitch has moved far enough).
TEST (SampleVoiceSoftening, GlidingFiltersStayWithinATenthOfADecibelOfTheExactCurve)
{
    const double rate = 48000.0, to = 8.0; // the softening gain stays 1 up to +8
    const int frames = 24000, window = 480;
    TestSamples samples;

    for (const double hz : { 1000.0, 3000.0, 6000.0 })
    {
        const auto name = "glide_tone_" + juce::String ((int) hz);
        // The looping voice may pass the sample's end while its pitch is raised. Each of these
        // tones fits a whole number of periods into 24000 frames, 500 for 1000 Hz, so the wrap
        // adds no click.
        const auto* tone = samples.add (name, rate, 1, frames, testfiles::sine (hz, rate, 0.5f));
        for (const int curve : { (int) glideLinear, (int) glideSCurve, (int) glideExponential })
        {
            for (const int blockSize : { 64, 256, 1000 })
            {
                std::vector<float> rendered[2];
                for (int softened = 0; softened < 2; ++softened)
                {
                    SampleVoice voice;
                    prepareVoice (voice, rate);
                    voice.setSoftenAmount (softened == 1 ? 1.0f : 0.0f);
                    voice.setGlideType (curve);
                    // 0.4 s is 19200 frames, which leaves 4800 frames holding at +8 after the
                    // glide.
                    voice.setGlideTime (0.4f);
                    voice.start (tone, 0.0, true, -1);
                    voice.setTransposition (to);
                    rendered[softened] = renderChannel (voice, frames, blockSize);
                }

                double s1 = 0.0, s2 = 0.0, x1 = 0.0, x2 = 0.0; // transposed direct form II state and last inputs
                std::vector<double> expected;
                for (int k = 0; k < frames; ++k)
                {
                    // The same progress the voice goes through, held at 1 after frame 19200. The
                    // empty list is enough because none of the three curves is the stepped-scale
                    // one.
                    const double pitch = glidePitch (curve, 0.0, to, juce::jmin (1.0, k / (0.4 * rate)), {});
                    const double cutoff = SofteningSchedule::softenLowPassForShift (pitch, 1.0);
                    const double w = 2.0 * juce::MathConstants<double>::pi * juce::jmin (cutoff, 0.45 * rate) / rate;
                    const double cosW = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0), a0 = 1.0 + alpha;
                    // The low-pass has equal outer coefficients, so there is no b2: b0 serves for
                    // both the current input and the one two frames back.
                    const double b0 = (1.0 - cosW) / 2.0 / a0, b1 = (1.0 - cosW) / a0, a1 = -2.0 * cosW / a0, a2 = (1.0 - alpha) / a0;
                    const double x = rendered[0][(size_t) k];
                    // Direct form I, so that the coefficients may change at every frame.
                    const double y = b0 * x + b1 * x1 + b0 * x2 - a1 * s1 - a2 * s2;
                    x2 = x1;
                    x1 = x;
                    // In this loop s1 and s2 hold the last two outputs. The older one has to be
                    // moved first, or both would end up with the newest value.
                    s2 = s1;
                    s1 = y;
                    // At frame 0 the pitch is still 0 and the sound passes unfiltered, but the
                    // filter's memory has been updated all the same, so it does not start cold on
                    // the next frame.
                    expected.push_back (pitch > 0.0 ? y : x);
                }

                // The first 480 frames are left out, which leaves 49 stretches. Comparing each one
                // by itself keeps an error in one part of the glide from being averaged away by
                // the rest.
                for (int from = window; from + window <= frames; from += window)
                {
                    double actualPower = 0.0, expectedPower = 0.0;
                    for (int k = from; k < from + window; ++k)
                    {
                        actualPower += (double) rendered[1][(size_t) k] * rendered[1][(size_t) k];
                        expectedPower += expected[(size_t) k] * expected[(size_t) k];
                    }
                    ASSERT_NEAR (10.0 * std::log10 (actualPower / expectedPower), 0.0, 0.1)
                        << name << ", curve " << curve << ", blocks of " << blockSize << ", frames from " << from;
                }
            }
        }
    }
}
