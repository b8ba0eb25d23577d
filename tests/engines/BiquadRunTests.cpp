#include "engines/BiquadRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Coefficients
{
    float b0, b1, b2, a1, a2;
};

// A Butterworth low-pass, as the softening uses.
Coefficients lowPass (double hz, double rate)
{
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    const double cosW = std::cos (w), alpha = std::sin (w) / std::sqrt (2.0), a0 = 1.0 + alpha;
    return { (float) ((1.0 - cosW) / 2.0 / a0), (float) ((1.0 - cosW) / a0), (float) ((1.0 - cosW) / 2.0 / a0),
             (float) (-2.0 * cosW / a0), (float) ((1.0 - alpha) / a0) };
}

// Float runs of every length (whole fours and the frames after them), the coefficients changing
// from run to run, against the same recurrence frame by frame in double precision: every output
// within 1e-5 (the float rounding) on both channels, and a single channel alike; four frames at a
// time and frame by frame (as machines without SSE2 run) alike.
TEST (BiquadRun, FloatRunsMatchTheRecurrenceInDoublePrecision)
{
    const double rate = 48000.0;
    const int runs[] = { 1, 3, 4, 5, 8, 31, 32, 64, 2, 256, 7 };
    const double cutoffs[] = { 2500.0, 6000.0, 12000.0, 20000.0 };

    for (const bool fourAtATime : { true, false })
    for (const int numChannels : { 1, 2 })
    {
        std::vector<float> data[2];
        std::vector<double> expected[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                data[ch].push_back ((float) std::sin (0.41 * i * (ch + 1) + 0.013 * i * i));

        biquadrun::States<float> states {};
        double reference[2][4] = {}; // x1, x2, y1, y2
        int first = 0;
        for (size_t r = 0; r < std::size (runs); ++r)
        {
            const auto c = lowPass (cutoffs[r % std::size (cutoffs)], rate);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& s = reference[ch];
                for (int k = first; k < first + runs[r]; ++k)
                {
                    const double in = data[ch][(size_t) k];
                    const double y = c.b0 * in + c.b1 * s[0] + c.b2 * s[1] - c.a2 * s[3] - (double) c.a1 * s[2];
                    s[1] = s[0];
                    s[0] = in;
                    s[3] = s[2];
                    s[2] = y;
                    expected[ch].push_back (y);
                }
            }

            float* x[] = { data[0].data() + first, data[1].data() + first };
            if (fourAtATime)
                biquadrun::run<true> (numChannels, c, states, x, runs[r]);
            else
                biquadrun::run<false> (numChannels, c, states, x, runs[r]);
            first += runs[r];
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < first; ++k)
                ASSERT_NEAR (data[ch][(size_t) k], expected[ch][(size_t) k], 1e-5) << (fourAtATime ? "four at a time, " : "frame by frame, ") << numChannels << " channels, channel " << ch << ", frame " << k;
    }
}

// Runs adding into other buffers along a gain ramp against runs in place followed by the same
// ramp: the same outputs within 1e-6 added onto what the buffers held, a single channel into
// one or both channels of a pair, runs of every length continuing one state, in float and in
// double precision.
TEST (BiquadRun, RunsIntoBuffersAddTheOutputsAlongTheGainRamp)
{
    struct CoefficientsInDouble
    {
        double b0, b1, b2, a1, a2;
    };
    const auto f = lowPass (3000.0, 48000.0);
    const CoefficientsInDouble d { 0.99, -1.98, 0.99, -1.97, 0.9702 }; // a high-pass near 40 Hz
    const int runs[] = { 1, 4, 7, 32, 3, 64 };
    const float start = 0.8f, step = -0.002f;

    for (const bool inDouble : { false, true })
    for (const bool fourAtATime : { true, false })
    for (const int numChannels : { 1, 2 })
    for (const bool intoBoth : { false, true })
    {
        if (intoBoth && numChannels == 2)
            continue;
        std::vector<float> input[2], inPlace[2], dest[2];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 111; ++i)
            {
                input[ch].push_back ((float) std::sin (0.23 * i * (ch + 2)));
                dest[ch].push_back (0.1f * (float) ch);
            }
        inPlace[0] = input[0];
        inPlace[1] = input[1];

        biquadrun::States<float> floatStates[2] {};
        biquadrun::States<double> doubleStates[2] {};
        int first = 0;
        for (const int count : runs)
        {
            const float* x[] = { input[0].data() + first, input[1].data() + first };
            float* y[] = { inPlace[0].data() + first, inPlace[1].data() + first };
            const biquadrun::AddAtGain out { { dest[0].data() + first, dest[1].data() + first }, intoBoth, start, step, first };
            const auto both = [&] (const auto& c, auto& states)
            {
                if (fourAtATime)
                {
                    biquadrun::runInto<true> (numChannels, c, states[0], x, count, out);
                    biquadrun::run<true> (numChannels, c, states[1], y, count);
                }
                else
                {
                    biquadrun::runInto<false> (numChannels, c, states[0], x, count, out);
                    biquadrun::run<false> (numChannels, c, states[1], y, count);
                }
            };
            if (inDouble)
                both (d, doubleStates);
            else
                both (f, floatStates);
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
                    << (inDouble ? "double, " : "float, ") << (fourAtATime ? "four at a time, " : "frame by frame, ") << numChannels
                    << " channels" << (intoBoth ? " into both" : "") << ", channel " << ch << ", frame " << k;
            }
        }
    }
}
} // namespace
