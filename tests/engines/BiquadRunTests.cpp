#include "engines/BiquadRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

using biquadrun::Form;
// Every form: eight lanes (four at a time where the machine lacks AVX2 and FMA), four at a time,
// and frame by frame as machines without SSE2 run.
constexpr Form forms[] = { Form::eightLanes, Form::fourAtATime, Form::frameByFrame };

const char* nameOf (Form form)
{
    return form == Form::eightLanes ? "eight lanes" : form == Form::fourAtATime ? "four at a time" : "frame by frame";
}

// c: one set of coefficients or a schedule of them.
template <typename CoefficientsOrSchedule, bool ramps>
void runInto (Form form, int numChannels, const CoefficientsOrSchedule& c, biquadrun::States& states, const float* const* x, int count,
              const biquadrun::AddInto<ramps>& out)
{
    if (form == Form::eightLanes)
        biquadrun::runInto<Form::eightLanes> (numChannels, c, states, x, count, out);
    else if (form == Form::fourAtATime)
        biquadrun::runInto<Form::fourAtATime> (numChannels, c, states, x, count, out);
    else
        biquadrun::runInto<Form::frameByFrame> (numChannels, c, states, x, count, out);
}

// The outputs over the inputs: added at gain 1 into silence, then copied back.
void runIn (Form form, int numChannels, const biquadrun::Coefficients& c, biquadrun::States& states, float* const* x, int count)
{
    std::vector<float> y[2];
    for (auto& channel : y)
        channel.assign ((size_t) count, 0.0f);
    runInto (form, numChannels, c, states, x, count, biquadrun::AddInto<false> { { y[0].data(), y[1].data() }, false, 1.0f, 0.0f, 0 });
    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (y[ch].begin(), y[ch].end(), x[ch]);
}

// A Butterworth low-pass or high-pass, as the softening uses: the formulas' direct form in double
// precision (RBJ, Q = 1/sqrt(2)) and the runs' coefficients for it.
struct Design
{
    double b0, b1, b2, a1, a2;
    biquadrun::Coefficients forRuns;
};

Design butterworth (bool lowPass, double hz, double rate)
{
    const double w = 2.0 * pi * hz / rate;
    const double cosW = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0), a0 = 1.0 + alpha;
    const double sign = lowPass ? -1.0 : 1.0;
    return { (1.0 + sign * cosW) / 2.0 / a0, -sign * (1.0 + sign * cosW) / a0, (1.0 + sign * cosW) / 2.0 / a0, -2.0 * cosW / a0,
             (1.0 - alpha) / a0,
             biquadrun::butterworth (lowPass ? biquadrun::Response::lowPass : biquadrun::Response::highPass, std::tan (pi * hz / rate)) };
}

// Float runs of every length (whole fours and the frames after them) continuing one state, against
// the formulas' direct form in double precision over the same input: every output within 1e-5
// (the float rounding) on both channels, and a single channel alike, for low-passes and
// high-passes across the softening's cutoffs; in every form alike.
TEST (BiquadRun, FloatRunsMatchTheDirectFormInDoublePrecision)
{
    const double rate = 48000.0;
    const int runs[] = { 1, 3, 4, 5, 8, 31, 32, 64, 2, 256, 7, 33, 128 };
    struct Filter
    {
        bool lowPass;
        double hz;
    };
    const Filter filters[] = { { true, 2500.0 }, { true, 6000.0 }, { true, 12000.0 }, { true, 20000.0 }, { false, 20.0 }, { false, 250.0 } };

    for (const auto& filter : filters)
    for (const Form form : forms)
    for (const int numChannels : { 1, 2 })
    {
        const auto c = butterworth (filter.lowPass, filter.hz, rate);
        std::vector<float> data[2];
        std::vector<double> expected[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                data[ch].push_back ((float) std::sin (0.41 * i * (ch + 1) + 0.013 * i * i));

        for (int ch = 0; ch < numChannels; ++ch)
        {
            double s[4] = {}; // x1, x2, y1, y2
            for (const float in : data[ch])
            {
                const double y = c.b0 * in + c.b1 * s[0] + c.b2 * s[1] - c.a2 * s[3] - c.a1 * s[2];
                s[1] = s[0];
                s[0] = in;
                s[3] = s[2];
                s[2] = y;
                expected[ch].push_back (y);
            }
        }

        biquadrun::States states {};
        int first = 0;
        for (const int count : runs)
        {
            float* x[] = { data[0].data() + first, data[1].data() + first };
            runIn (form, numChannels, c.forRuns, states, x, count);
            first += count;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < first; ++k)
                ASSERT_NEAR (data[ch][(size_t) k], expected[ch][(size_t) k], 1e-5)
                    << (filter.lowPass ? "low-pass at " : "high-pass at ") << filter.hz << " Hz, "
                    << nameOf (form) << ", " << numChannels << " channels, channel " << ch << ", frame " << k;
    }
}

// High-passes at the softening's lowest cutoffs, whose poles lie closest to 1, over seconds of
// noise with a low tone in it, against the filter in double precision: the difference stays
// 80 dB below the output, in every form alike.
TEST (BiquadRun, HighPassesNearTwentyHertzStayWellConditionedInFloat)
{
    for (const double rate : { 48000.0, 96000.0 })
    for (const double hz : { 20.0, 60.0, 250.0 })
    for (const Form form : forms)
    {
        const auto c = butterworth (false, hz, rate);
        const int frames = (int) (4.0 * rate);
        std::vector<float> data;
        uint32_t seed = 12345;
        for (int i = 0; i < frames; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (double) (seed >> 8) / 16777216.0 - 0.5;
            data.push_back ((float) (0.5 * std::sin (2.0 * pi * 50.0 * i / rate) + 0.5 * noise));
        }

        std::vector<double> expected;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (const float x : data)
        {
            const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            expected.push_back (y);
        }

        biquadrun::States states {};
        for (int first = 0; first < frames; first += 32)
        {
            float* x[] = { data.data() + first, data.data() + first };
            runIn (form, 1, c.forRuns, states, x, std::min (32, frames - first));
        }

        double signal = 0.0, error = 0.0;
        for (int k = 0; k < frames; ++k)
        {
            signal += expected[(size_t) k] * expected[(size_t) k];
            error += (data[(size_t) k] - expected[(size_t) k]) * (data[(size_t) k] - expected[(size_t) k]);
        }
        const double decibels = 10.0 * std::log10 (error / signal);
        EXPECT_LT (decibels, -80.0) << hz << " Hz at " << rate << ", " << nameOf (form);
    }
}

// Runs adding into other buffers along a gain ramp or at a gain that holds, against runs in place followed by the same gains: the same outputs within
// 1e-6 added onto what the buffers held, a single channel into one or both channels of a pair,
// runs of every length continuing one state, for a low-pass and a high-pass.
TEST (BiquadRun, RunsIntoBuffersAddTheOutputsAlongTheGainRamp)
{
    const int runs[] = { 1, 4, 7, 32, 3, 64 };
    const float start = 0.8f;

    for (const auto& design : { butterworth (true, 3000.0, 48000.0), butterworth (false, 40.0, 48000.0) })
    for (const float step : { -0.002f, 0.0f })
    for (const Form form : forms)
    for (const int numChannels : { 1, 2 })
    for (const bool intoBoth : { false, true })
    {
        if (intoBoth && numChannels == 2)
            continue;
        const auto& c = design.forRuns;
        std::vector<float> input[2], inPlace[2], dest[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 111; ++i)
            {
                input[ch].push_back ((float) std::sin (0.23 * i * (ch + 2)));
                dest[ch].push_back (0.1f * (float) ch);
            }
        inPlace[0] = input[0];
        inPlace[1] = input[1];

        biquadrun::States states[2] {};
        int first = 0;
        for (const int count : runs)
        {
            const float* x[] = { input[0].data() + first, input[1].data() + first };
            float* y[] = { inPlace[0].data() + first, inPlace[1].data() + first };
            float* const into[] = { dest[0].data() + first, dest[1].data() + first };
            const biquadrun::AddAtGain ramping { { into[0], into[1] }, intoBoth, start, step, first };
            const biquadrun::AddInto<false> holding { { into[0], into[1] }, intoBoth, start, 0.0f, first };
            if (step == 0.0f)
                runInto (form, numChannels, c, states[0], x, count, holding);
            else
                runInto (form, numChannels, c, states[0], x, count, ramping);
            runIn (form, numChannels, c, states[1], y, count);
            first += count;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const bool reached = ch < numChannels || intoBoth;
            const auto& source = inPlace[ch < numChannels ? ch : 0];
            for (int k = 0; k < first; ++k)
            {
                const float expected = 0.1f * (float) ch + (reached ? source[(size_t) k] * (start + (float) k * step) : 0.0f);
                ASSERT_NEAR (dest[ch][(size_t) k], expected, 1e-6)
                    << (design.b1 > 0.0 ? "low-pass, " : "high-pass, ") << (step == 0.0f ? "holding, " : "ramping, ") << nameOf (form) << ", "
                    << numChannels << " channels" << (intoBoth ? " into both" : "") << ", channel " << ch << ", frame " << k;
            }
        }
    }
}

// A run that takes new coefficients every 32 frames against the same pieces run one after another,
// each with its own coefficients, continuing one state: the same outputs, every form, one and two
// channels, runs ending on a piece's edge and within one.
TEST (BiquadRun, ScheduledRunsTakeEachPiecesCoefficients)
{
    constexpr int piece = 32;
    const Design designs[] = { butterworth (true, 3000.0, 48000.0), butterworth (true, 5000.0, 48000.0), butterworth (false, 40.0, 48000.0) };
    std::vector<const biquadrun::Coefficients*> sets;
    for (int j = 0; j < 8; ++j)
        sets.push_back (&designs[(size_t) (j * 5 % 3)].forRuns);

    for (const Form form : forms)
    for (const int numChannels : { 1, 2 })
    for (const int count : { 256, 100, 37 })
    {
        std::vector<float> input[2], scheduled[2], pieces[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < count; ++i)
            {
                input[ch].push_back ((float) std::sin (0.19 * i * (ch + 1) + 0.002 * i * i));
                scheduled[ch].push_back (0.0f);
                pieces[ch].push_back (0.0f);
            }

        const float* x[] = { input[0].data(), input[1].data() };
        biquadrun::States states[2] {};
        const biquadrun::Schedule schedule { sets.data(), piece };
        const biquadrun::AddInto<false> into { { scheduled[0].data(), scheduled[1].data() }, false, 1.0f, 0.0f, 0 };
        runInto (form, numChannels, schedule, states[0], x, count, into);

        for (int first = 0; first < count; first += piece)
        {
            const float* from[] = { x[0] + first, x[1] + first };
            runInto (form, numChannels, *sets[(size_t) (first / piece)], states[1], from, std::min (piece, count - first),
                     biquadrun::AddInto<false> { { pieces[0].data() + first, pieces[1].data() + first }, false, 1.0f, 0.0f, 0 });
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < count; ++k)
                ASSERT_NEAR (scheduled[ch][(size_t) k], pieces[ch][(size_t) k], 1e-6)
                    << nameOf (form) << ", " << numChannels << " channels, " << count << " frames, channel " << ch << ", frame " << k;
    }
}
} // namespace
