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
// within 1e-5 (the float rounding) on both channels, and a single channel alike.
TEST (BiquadRun, FloatRunsMatchTheRecurrenceInDoublePrecision)
{
    const double rate = 48000.0;
    const int runs[] = { 1, 3, 4, 5, 8, 31, 32, 64, 2, 256, 7 };
    const double cutoffs[] = { 2500.0, 6000.0, 12000.0, 20000.0 };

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
            biquadrun::run (numChannels, c, states, x, runs[r]);
            first += runs[r];
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int k = 0; k < first; ++k)
                ASSERT_NEAR (data[ch][(size_t) k], expected[ch][(size_t) k], 1e-5) << numChannels << " channels, channel " << ch << ", frame " << k;
    }
}
} // namespace
