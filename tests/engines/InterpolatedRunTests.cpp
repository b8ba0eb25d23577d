#include "engines/InterpolatedRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

namespace
{
// Two channels of noise-like audio in -1..1.
std::array<std::vector<float>, 2> makeSource (int frames)
{
    std::array<std::vector<float>, 2> source;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            source[(size_t) ch].push_back ((float) std::sin (0.37 * i * (ch + 1) + 0.11 * i * i));
    return source;
}

struct Layout
{
    int sourceChannels, destChannels;
    bool fourAtATime; // else frame by frame, as machines without SSE2 run
};

template <bool fourAtATime, typename Steps, typename Gain>
double addInChannels (Layout layout, const float* const* source, float* const* dest, int count, double pos, Steps& steps, Gain& gains)
{
    if (layout.sourceChannels == 2)
        return interpolatedrun::add<2, 2, fourAtATime> (source, dest, count, pos, steps, gains);
    if (layout.destChannels == 2)
        return interpolatedrun::add<1, 2, fourAtATime> (source, dest, count, pos, steps, gains);
    return interpolatedrun::add<1, 1, fourAtATime> (source, dest, count, pos, steps, gains);
}

template <typename Steps, typename Gain>
double addInLayout (Layout layout, const float* const* source, float* const* dest, int count, double pos, Steps& steps, Gain& gains)
{
    return layout.fourAtATime ? addInChannels<true> (layout, source, dest, count, pos, steps, gains)
                              : addInChannels<false> (layout, source, dest, count, pos, steps, gains);
}

// Adds at a held gain of 0.5 (gainStep 0) or along a ramp from 0.5 moving by gainStep before each
// frame; returns the ramp's value after the run.
template <typename Steps>
double addAtGain (Layout layout, const float* const* source, float* const* dest, int count, double pos, Steps& steps,
                  double gainStep, double& end)
{
    if (gainStep == 0.0)
    {
        interpolatedrun::ConstantGain gains { 0.5f };
        end = addInLayout (layout, source, dest, count, pos, steps, gains);
        return 0.5;
    }
    interpolatedrun::RampGain gains { 0.5, gainStep };
    end = addInLayout (layout, source, dest, count, pos, steps, gains);
    return gains.current;
}

// The fixed-point runs against the plain per-frame read in double precision (the position the sum
// of the rates before, a moving rate on its parabola at every 64th frame and at the run's end and
// straight between, with values that the fixed point holds):
// every frame within 1e-6, every
// channel layout, runs that are and are not a multiple of four frames, rates across the
// transpositions, a constant rate and rates rising and falling, a held and a ramping gain, and
// the position and gain after the run; four frames at a time and frame by frame alike.
TEST (InterpolatedRun, RunsMatchThePlainPerFrameRead)
{
    const auto source = makeSource (8192);
    const float* sourcePointers[] = { source[0].data(), source[1].data() };

    for (const bool fourAtATime : { true, false })
    for (const auto layout : { Layout { 1, 1, fourAtATime }, Layout { 1, 2, fourAtATime }, Layout { 2, 2, fourAtATime } })
    for (const double share : { 0.0, 4e-4, -7e-4 })
    for (const double gainStep : { 0.0, 1e-3, -1.5e-3 })
    for (const float rate : { 0.0625f, 0.5f, 0.7937005f, 1.0f, 1.0594631f, 2.0f, 3.9999f })
    for (const double start : { 0.0, 17.25, 100.999999, 1234.5678901 })
    for (const int count : { 1, 3, 4, 7, 64, 257 })
    {
        std::array<std::vector<float>, 2> out;
        for (auto& channel : out)
            channel.assign ((size_t) count, 0.25f);
        float* outPointers[] = { out[0].data(), out[1].data() };

        // Values that the fixed point holds exactly.
        const auto held = [] (double v) { return std::ldexp (std::round (std::ldexp (v, 32)), -32); };
        const double slope = held (rate * share), curve = held (-1e-3 * rate * share / 64.0);
        // On the parabola at every 64th frame and at the run's end, straight between.
        const auto parabola = [&] (double k) { return rate + k * (slope + k * curve); };
        const auto rateAt = [&] (int k)
        {
            const int piece = interpolatedrun::GlidingSteps::pieceFrames, from = k / piece * piece, to = std::min (from + piece, count);
            return parabola (from) + (parabola (to) - parabola (from)) * (k - from) / (to - from);
        };
        double end = 0.0, gainAfter = 0.5;
        if (share == 0.0)
        {
            interpolatedrun::SteadySteps steps (rate);
            gainAfter = addAtGain (layout, sourcePointers, outPointers, count, start, steps, gainStep, end);
        }
        else
        {
            interpolatedrun::GlidingSteps steps (rate, slope, curve, count);
            gainAfter = addAtGain (layout, sourcePointers, outPointers, count, start, steps, gainStep, end);
        }

        const auto context = [&] (int k, int ch)
        {
            return testing::Message() << (layout.fourAtATime ? "four at a time, " : "frame by frame, ") << layout.sourceChannels << " into " << layout.destChannels << " at rate " << rate << " + "
                                      << slope << " k + " << curve << " k^2 from " << start << " at gain steps of " << gainStep << ", frame " << k << " of "
                                      << count << ", channel " << ch;
        };
        double pos = start;
        for (int k = 0; k < count; pos += rateAt (k), ++k)
        {
            const auto i = (size_t) pos;
            const double gain = 0.5 + (k + 1) * gainStep;
            for (int ch = 0; ch < layout.destChannels; ++ch)
            {
                const auto& s = source[(size_t) (ch < layout.sourceChannels ? ch : 0)];
                const double expected = 0.25 + gain * (s[i] + (s[i + 1] - s[i]) * (pos - (double) i));
                ASSERT_NEAR (out[(size_t) ch][(size_t) k], expected, 1e-6) << context (k, ch);
            }
        }
        EXPECT_NEAR (end, pos, 1e-6) << context (count, 0);
        EXPECT_NEAR (gainAfter, 0.5 + count * gainStep, 1e-12) << context (count, 0);
        if (layout.destChannels == 1)
        {
            EXPECT_EQ (out[1][0], 0.25f); // the second channel untouched
        }
    }
}

// The one-pole low-pass inside a run against the plain per-frame one-pole of the plain read, in
// double precision, at the coefficient of each frame (frame by frame) or of the middle of its four
// (four at a time, also fused where the machine has FMA): every frame within 1e-5 (float
// recurrences), the channels' states after the run (a mono source's the same in both), every
// layout, coefficients from an open filter to a closed one, held and moving, states that start
// apart.
TEST (InterpolatedRun, OnePoleRunsMatchThePlainPerFrameFilter)
{
    const auto source = makeSource (4096);
    const float* sourcePointers[] = { source[0].data(), source[1].data() };

    for (const int form : { 0, 1, 2 }) // frame by frame, four at a time, fused
    for (const auto layout : { Layout { 1, 1, form > 0 }, Layout { 1, 2, form > 0 }, Layout { 2, 2, form > 0 } })
    for (const double a : { 0.0, 0.073, 0.5, 0.974 })
    for (const double change : { 0.0, 1e-4, -2e-4 })
    for (const float rate : { 0.5f, 1.0f, 1.7f })
    for (const int count : { 1, 3, 4, 7, 64, 257 })
    {
        const bool fourAtATime = layout.fourAtATime, fused = form == 2;
        if (fused && (! fourframes::eightLanesOnThisMachine || layout.destChannels == 1))
            continue;
        std::array<std::vector<float>, 2> out;
        for (auto& channel : out)
            channel.assign ((size_t) count, 0.0f);
        float* outPointers[] = { out[0].data(), out[1].data() };
        const float startState = 0.3f, otherStartState = layout.sourceChannels == 2 ? -0.6f : startState;
        interpolatedrun::OnePoleLowPass filter (a, change, startState, otherStartState);
        interpolatedrun::SteadySteps steps (rate);
        interpolatedrun::RampGain gains { 0.5, 1e-3 };
        const double start = 3.25;
        const auto run = [&] (auto four)
        {
            constexpr bool f = decltype (four)::value;
            if (layout.sourceChannels == 2)
                interpolatedrun::add<2, 2, f> (sourcePointers, outPointers, count, start, steps, gains, filter);
            else if (layout.destChannels == 2)
                interpolatedrun::add<1, 2, f> (sourcePointers, outPointers, count, start, steps, gains, filter);
            else
                interpolatedrun::add<1, 1, f> (sourcePointers, outPointers, count, start, steps, gains, filter);
        };
#if ORVEL_HAS_EIGHT_LANES
        if (fused)
        {
            if (layout.sourceChannels == 2)
                interpolatedrun::addFused<2, 2, false> (sourcePointers, outPointers, count, start, steps, gains, filter);
            else
                interpolatedrun::addFused<1, 2, false> (sourcePointers, outPointers, count, start, steps, gains, filter);
        }
        else
#endif
            fourAtATime ? run (std::true_type()) : run (std::false_type());

        for (int ch = 0; ch < layout.destChannels; ++ch)
        {
            const auto& s = source[(size_t) (ch < layout.sourceChannels ? ch : 0)];
            double z = ch == 0 ? startState : otherStartState, pos = start;
            for (int k = 0; k < count; ++k, pos += rate)
            {
                const auto i = (size_t) pos;
                const bool inFour = fourAtATime && k < count / 4 * 4;
                const double held = (float) (a + change * (inFour ? k / 4 * 4 + 1.5 : k));
                z = (1.0 - held) * (s[i] + (s[i + 1] - s[i]) * (pos - (double) i)) + held * z;
                ASSERT_NEAR (out[(size_t) ch][(size_t) k], (0.5 + (k + 1) * 1e-3) * z, 1e-5)
                    << (fused ? "fused, " : "") << (fourAtATime ? "four at a time, " : "frame by frame, ") << layout.sourceChannels << " into "
                     << layout.destChannels << ", a " << a << " + " << change << " k, rate " << rate << ", frame " << k << " of " << count << ", channel " << ch;
            }
            EXPECT_NEAR (filter.state[ch], z, 1e-5) << "the state after " << count << " frames, channel " << ch;
        }
    }
}

// A glide cut into runs anywhere (blocks, gain steps, a softened voice's scratch blocks) reads
// exactly as one run through it: each run's steps start part way along the same pieces, so every
// frame and the position after the last are bit for bit the same, four frames at a time and
// frame by frame, rising and falling, up to an end that is not a whole frame.
TEST (InterpolatedRun, GlidingRunsCutAnywhereReadAsOneRun)
{
    const auto source = makeSource (4096);
    const float* sourcePointers[] = { source[0].data(), source[1].data() };
    const double until = 999.5;
    const int frames = (int) std::ceil (until);

    for (const bool fourAtATime : { true, false })
    for (const double share : { 4e-4, -7e-4 })
    for (const std::vector<int>& cuts : { std::vector<int> { 1, 3, 5, 64, 67, 130, 511, 512, 700, 999 },
                                          std::vector<int> { 256, 512, 768 }, std::vector<int> { 62, 63, 66, 127, 129 } })
    {
        const double rate = 1.25, slope = rate * share, curve = -rate * share / 2000.0;
        const Layout layout { 2, 2, fourAtATime };
        const auto render = [&] (const std::vector<int>& at, double& end)
        {
            std::array<std::vector<float>, 2> out;
            for (auto& channel : out)
                channel.assign ((size_t) frames, 0.0f);
            double pos = 10.75;
            int from = 0;
            for (size_t c = 0; c <= at.size(); ++c)
            {
                const int to = c < at.size() ? at[c] : frames;
                float* outPointers[] = { out[0].data() + from, out[1].data() + from };
                interpolatedrun::GlidingSteps steps (rate, slope, curve, until, from);
                interpolatedrun::ConstantGain gains { 0.5f };
                pos = addInLayout (layout, sourcePointers, outPointers, to - from, pos, steps, gains);
                from = to;
            }
            end = pos;
            return out;
        };

        double wholeEnd = 0.0, cutEnd = 0.0;
        const auto whole = render ({}, wholeEnd);
        const auto cut = render (cuts, cutEnd);
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t k = 0; k < (size_t) frames; ++k)
                ASSERT_EQ (cut[ch][k], whole[ch][k]) << (fourAtATime ? "four at a time" : "frame by frame") << ", share " << share
                                                      << ", frame " << k << ", channel " << ch;
        EXPECT_EQ (cutEnd, wholeEnd);
    }
}
} // namespace
