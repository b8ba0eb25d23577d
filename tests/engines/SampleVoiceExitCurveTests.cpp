#include "VoiceTestSupport.h"
#include "engines/ExitCurves.h"
#include "engines/GlideCurves.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

// Exits that go in runs against the exit as the voice rendered it frame by frame before (kept here
// as the reference): the gain within 0.01 dB, the rate within 0.01 semitone and the filter's cutoff
// within 1/64 octave of the reference at every frame, the stutter's jumps on its frames and the
// exit's end on the same frame; alone, all three, while gliding and with a glide that a fitting
// harmony starts in the middle of the exit.
namespace
{
using namespace voicetest;

constexpr double outputRate = 48000.0;
constexpr int sampleFrames = 1 << 14; // frame indices are exact floats
constexpr int blockSize = 256;
constexpr int exitStart = 3 * blockSize;
constexpr float exitSeconds = 0.5f;
constexpr int exitFrames = 24000;

// A glide the voice is given at a block boundary: from `frame` on, to `semitones` over `seconds`.
struct GlideChange
{
    int frame = -1; // none
    double semitones = 0.0;
    float seconds = 0.0f;
    int curve = glideLinear;
};

struct ExitCase
{
    const char* name;
    ExitModes modes;
    double semitones;
    GlideChange glide;
};

void PrintTo (const ExitCase& c, std::ostream* os)
{
    *os << c.name;
}

// What the reference rendered at each frame from the exit's start: the read position (after any
// jump back or wrap), the rate the position then moves by, the gain, the filter's cutoff and
// coefficient, and the output of a sample channel read there.
struct ReferenceFrames
{
    std::vector<double> positions, cutoffs;
    std::vector<float> rates, gains, coefficients, outputs;
    int exitFramesRendered = 0;
};

// The per-frame exit: a glide pitch, a rate, the glide's step and the gain per frame; then the
// exit's progress in float, the doppler's factor 0.25^progress, the stutter's stage and jump back
// from a walk of the distance travelled, the cutoff 20 kHz x 0.01^progress and its coefficient
// in float; the read index wrapped round; the position moved by the rate.
ReferenceFrames renderReference (const ExitCase& c, const std::vector<float>& channel)
{
    ReferenceFrames r;
    const VoicePitchList noPitches;
    double position = 0.0, glideFrom = c.semitones, glideTo = c.semitones, glideProgress = 1.0, glideStep = 0.0, gain = 1.0, gainStep = 0.0;
    int curve = glideLinear, stage = 0;
    int64_t elapsed = 0;
    double stutterStart = 0.0, stutterLength = 0.0;
    float z = 0.0f;
    const int length = (int) channel.size();

    for (int n = 0;; ++n)
    {
        if (n == c.glide.frame)
        {
            glideFrom = glideProgress >= 1.0 ? glideTo : glidePitch (curve, glideFrom, glideTo, glideProgress, noPitches);
            glideTo = c.glide.semitones;
            curve = c.glide.curve;
            glideProgress = 0.0;
            glideStep = 1.0 / ((double) c.glide.seconds * outputRate);
        }
        if (n == exitStart)
        {
            gainStep = -gain / exitFrames;
            stutterStart = position;
            stutterLength = 4800.0;
        }

        float rate = (float) std::exp2 (glidePitch (curve, glideFrom, glideTo, glideProgress, noPitches) / 12.0);
        if (glideProgress < 1.0)
            glideProgress = std::min (1.0, glideProgress + glideStep);
        if (n < exitStart)
        {
            position += rate;
            continue;
        }

        const float g = ++elapsed >= exitFrames ? 0.0f : (float) (gain += gainStep);
        const float progress = elapsed >= exitFrames ? 1.0f : (float) ((double) elapsed / (double) exitFrames);
        if (progress >= 1.0f)
            break;
        if (c.modes.doppler)
            rate *= (float) std::exp2 (std::log2 (0.25f) * progress);
        if (c.modes.stutter)
        {
            const int now = std::min ((int) (progress * 5.0f), 4);
            if (now != stage)
            {
                stage = now;
                stutterStart = position;
                stutterLength = exitcurves::stutterFrames (stage, outputRate);
            }
            double travelled = position - stutterStart;
            while (travelled < 0.0)
                travelled += length;
            while (travelled >= length)
                travelled -= length;
            if (travelled >= stutterLength)
                position = stutterStart;
        }
        const float cutoff = 20000.0f * std::exp2 (std::log2 (0.01f) * progress);
        const float a = std::exp (-2.0f * juce::MathConstants<float>::pi * cutoff / (float) outputRate);

        if ((int) position >= length - 1)
            position = std::fmod (position, (double) length);
        const int i0 = (int) position, i1 = i0 + 1 < length ? i0 + 1 : 0;
        float v = channel[(size_t) i0] + (channel[(size_t) i1] - channel[(size_t) i0]) * (float) (position - i0);
        if (c.modes.filter)
            z = v = (1.0f - a) * v + a * z;

        r.positions.push_back (position);
        r.rates.push_back (rate);
        r.gains.push_back (g);
        r.cutoffs.push_back (cutoff);
        r.coefficients.push_back (a);
        r.outputs.push_back (v * g);
        ++r.exitFramesRendered;
        position += rate;
    }
    return r;
}

// A stereo sample whose left channel holds 1 (it shows the gain) and whose right one `right`.
const LibrarySample* gainAnd (TestSamples& samples, const juce::String& name, const std::function<float (int)>& right)
{
    return samples.add (name, outputRate, 2, sampleFrames, [right] (int ch, int frame) { return ch == 0 ? 1.0f : right (frame); });
}

// The real voice through the case, in blocks, from its start to past its exit's end: both channels.
std::array<std::vector<float>, 2> renderVoice (const ExitCase& c, const LibrarySample* sample)
{
    SampleVoice voice;
    prepareVoice (voice, outputRate);
    voice.start (sample, c.semitones, true, -1);
    std::array<std::vector<float>, 2> out;
    juce::AudioBuffer<float> block (2, blockSize);

    for (int n = 0; n < exitStart + exitFrames + blockSize; n += blockSize)
    {
        if (n == c.glide.frame)
        {
            voice.setGlideType (c.glide.curve);
            voice.setGlideTime (c.glide.seconds);
            voice.setTransposition (c.glide.semitones);
        }
        if (n == exitStart)
            voice.startExit (c.modes, exitSeconds);
        block.clear();
        voice.renderNextBlock (block);
        for (int ch = 0; ch < 2; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), block.getReadPointer (ch), block.getReadPointer (ch) + blockSize);
    }
    return out;
}

constexpr int sawFrames = 256;

// The read positions of two voices run alike, one over a ramp of frame indices (where it stands
// to a few thousandths) and one over a sawtooth of period sawFrames (where it stands within its
// tooth, to float precision), from the exit's start; NaN on the frames that read across the
// sawtooth's drop or the sample's end.
std::vector<double> readPositions (const std::array<std::vector<float>, 2>& ramp, const std::array<std::vector<float>, 2>& saw, int count)
{
    std::vector<double> positions;
    for (int k = 0; k < count; ++k)
    {
        const auto n = (size_t) (exitStart + k);
        const double coarse = ramp[1][n] / ramp[0][n], tooth = saw[1][n] / saw[0][n];
        const double fine = sawFrames * std::round ((coarse - tooth) / sawFrames) + tooth;
        positions.push_back (std::abs (fine - coarse) < 0.01 ? fine : std::numeric_limits<double>::quiet_NaN());
    }
    return positions;
}

// Frames k where the position does not move on by the rate from k - 1 (a jump back or a wrap),
// among those where `readable` has positions at k - 1 and k.
std::vector<int> jumps (const std::vector<double>& positions, const std::vector<float>& rates, const std::vector<double>& readable)
{
    std::vector<int> frames;
    for (size_t k = 1; k < positions.size(); ++k)
        if (! std::isnan (readable[k]) && ! std::isnan (readable[k - 1]) && std::abs (positions[k] - positions[k - 1] - rates[k - 1]) > 0.5)
            frames.push_back ((int) k);
    return frames;
}

double semitonesBetween (double a, double b)
{
    return 12.0 * std::log2 (a / b);
}

class SampleVoiceExitCurves : public ::testing::TestWithParam<ExitCase>
{
};

TEST_P (SampleVoiceExitCurves, EveryFrameKeepsToThePerFrameExit)
{
    const auto& c = GetParam();
    TestSamples samples;
    const auto* ramp = gainAnd (samples, "ramp", [] (int frame) { return (float) frame; });
    const auto* saw = gainAnd (samples, "saw", [] (int frame) { return (float) (frame % sawFrames); });
    const auto* sine = gainAnd (samples, "sine", [] (int frame) { return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * frame / outputRate); });
    const auto* signs = gainAnd (samples, "signs", [] (int frame) { return (frame & 1) ? -1.0f : 1.0f; });
    // The filter alone reads whole frames of the signs; beside the other modes, the sine.
    const bool filterAlone = c.modes.filter && ! c.modes.stutter && ! c.modes.doppler && c.semitones == 0.0 && c.glide.frame < 0;
    std::vector<float> signChannel, sineChannel;
    for (int k = 0; k < sampleFrames; ++k)
    {
        signChannel.push_back ((k & 1) ? -1.0f : 1.0f);
        sineChannel.push_back (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * k / outputRate));
    }

    const auto reference = renderReference (c, filterAlone ? signChannel : sineChannel);
    const auto filtered = renderVoice (c, filterAlone ? signs : sine);
    const int rendered = reference.exitFramesRendered;
    ASSERT_EQ (rendered, exitFrames - 1);

    // The exit ends on the same frame: the last frame rendered is the one before it.
    EXPECT_GT (filtered[0][(size_t) (exitStart + rendered - 1)], 0.0f);
    for (int k = rendered; k < exitFrames + blockSize; ++k)
        ASSERT_EQ (filtered[0][(size_t) (exitStart + k)], 0.0f) << "frame " << k << " after the exit's end";

    // The gain, past the filter's first frames from rest.
    for (int k = c.modes.filter ? 16 : 0; k < rendered; ++k)
        ASSERT_NEAR (20.0 * std::log10 (filtered[0][(size_t) (exitStart + k)] / reference.gains[(size_t) k]), 0.0, 0.01) << "frame " << k;

    if (! c.modes.filter)
    {
        // The rate between the frames the position moves by, and the jumps on their frames (to
        // within a frame where the rate falls or glides, its error adding up in the position).
        const auto positions = readPositions (renderVoice (c, ramp), renderVoice (c, saw), rendered);
        const auto expected = jumps (reference.positions, reference.rates, positions), got = jumps (positions, reference.rates, positions);
        const bool exactRate = ! c.modes.doppler && c.glide.frame < 0;
        ASSERT_EQ (got.size(), expected.size());
        for (size_t j = 0; j < got.size(); ++j)
            EXPECT_NEAR (got[j], expected[j], exactRate ? 0 : 1) << "jump " << j;
        for (int k = 0; k + 1 < rendered; ++k)
        {
            if (std::isnan (positions[(size_t) k]) || std::isnan (positions[(size_t) k + 1]) || std::binary_search (got.begin(), got.end(), k + 1)
                || std::binary_search (expected.begin(), expected.end(), k + 1))
                continue;
            ASSERT_NEAR (semitonesBetween (positions[(size_t) k + 1] - positions[(size_t) k], reference.rates[(size_t) k]), 0.0, 0.01)
                << "frame " << k;
            if (exactRate)
            {
                ASSERT_NEAR (positions[(size_t) k], reference.positions[(size_t) k], 1e-4) << "frame " << k << " rate " << reference.rates[(size_t) k];
            }
        }
    }
    else if (filterAlone)
    {
        // Rate 1 from a whole frame: the filter's input is +-1, and each output tells the
        // coefficient it was filtered with, y = x + a (z - x).
        for (int k = 1; k < rendered; ++k)
        {
            const auto n = (size_t) (exitStart + k);
            const double x = signChannel[(size_t) (n % sampleFrames)];
            const double y = filtered[1][n] / reference.gains[(size_t) k], z = filtered[1][n - 1] / reference.gains[(size_t) k - 1];
            const double cutoff = -std::log ((y - x) / (z - x)) * outputRate / (2.0 * juce::MathConstants<double>::pi);
            ASSERT_NEAR (std::log2 (cutoff / reference.cutoffs[(size_t) k]), 0.0, 1.0 / 64.0) << "frame " << k;
        }
    }
    else
    {
        // With the filter beside the other modes (whose positions the cases without it hold), the
        // output of a 1 kHz tone at 0.5 follows the reference's: the small errors of the rate and
        // the cutoff move it little.
        double worst = 0.0;
        for (int k = 0; k < rendered; ++k)
            worst = std::max (worst, (double) std::abs (filtered[1][(size_t) (exitStart + k)] - reference.outputs[(size_t) k]));
        EXPECT_LT (worst, 0.02);
    }
}

const GlideChange beforeTheExit { exitStart - blockSize, 5.0, 0.3f, glideSCurve };
const GlideChange duringTheExit { exitStart + 30 * blockSize, -4.0, 0.2f, glideLinear };

INSTANTIATE_TEST_SUITE_P (
    Modes, SampleVoiceExitCurves,
    ::testing::Values (ExitCase { "stutter", { true, false, false }, 0.0, {} }, ExitCase { "stutterTransposed", { true, false, false }, 3.0, {} },
                       ExitCase { "doppler", { false, false, true }, 0.0, {} }, ExitCase { "filter", { false, true, false }, 0.0, {} },
                       ExitCase { "allThree", { true, true, true }, 2.0, {} },
                       ExitCase { "stutterAndDopplerWhileGliding", { true, false, true }, 0.0, beforeTheExit },
                       ExitCase { "dopplerWhileGliding", { false, false, true }, 0.0, beforeTheExit },
                       ExitCase { "allThreeWhileGliding", { true, true, true }, 0.0, beforeTheExit },
                       ExitCase { "stutterAndDopplerGlidingToAFittingHarmony", { true, false, true }, 1.0, duringTheExit },
                       ExitCase { "allThreeGlidingToAFittingHarmony", { true, true, true }, 1.0, duringTheExit }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
