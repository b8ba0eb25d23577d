/*
 * Checks a fixed-point sample reader that adds linearly interpolated, scaled audio into output
 * buffers. A nested sweep over channel layouts, rates, start positions and run lengths calls the
 * matching template version of addRun, then recomputes each frame in double precision from the
 * same source. The returned position is checked as well, since it tells where a following run
 * would continue.
 */
#include "engines/SteadyRead.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// Two channels of noise-like audio in -1..1.
std::array<std::vector<float>, 2> makeSource (int frames)
{
    // The squared term makes neighbouring samples jump irregularly, so a read one frame off gives
    // a visible error. The channel factor keeps the two channels different, which would expose a
    // mix-up.
    std::array<std::vector<float>, 2> source;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            source[(size_t) ch].push_back ((float) std::sin (0.37 * i * (ch + 1) + 0.11 * i * i));
    return source;
}

// The fixed-point runs against the plain per-frame read in double precision: every frame within
// 1e-6, every channel layout, runs that are and are not a multiple of four frames, rates across
// the transpositions, and the position after the run.
TEST (SteadyRead, RunsMatchThePlainPerFrameRead)
{
    // The furthest read starts at 1234.57 and moves 256 x 3.9999 frames to about 2258.5, so the
    // neighbour at 2259 is well inside the source.
    const auto source = makeSource (4096);
    const float* sourcePointers[] = { source[0].data(), source[1].data() };
    struct Layout { int sourceChannels, destChannels; };

    for (const auto layout : { Layout { 1, 1 }, Layout { 1, 2 }, Layout { 2, 2 } })
    {
        for (const float rate : { 0.0625f, 0.5f, 0.7937005f, 1.0f, 1.0594631f, 2.0f, 3.9999f })
        {
            // 100.999999 sits just below a whole frame, where a small position error would pick
            // the wrong pair of samples.
            for (const double start : { 0.0, 17.25, 100.999999, 1234.5678901 })
            {
                for (const int count : { 1, 3, 4, 7, 64, 257 })
                {
                    std::array<std::vector<float>, 2> out;
                    // The outputs start at 0.25 instead of zero so that overwriting can be told
                    // from adding.
                    for (auto& channel : out)
                        channel.assign ((size_t) count, 0.25f);
                    float* outPointers[] = { out[0].data(), out[1].data() };

                    double end = 0.0;
                    // The channel counts are template arguments and must be known at compile time,
                    // hence a branch per layout.
                    if (layout.sourceChannels == 2)
                        end = steadyread::addRun<2, 2> (sourcePointers, outPointers, count, start, rate, 0.5f);
                    else if (layout.destChannels == 2)
                        end = steadyread::addRun<1, 2> (sourcePointers, outPointers, count, start, rate, 0.5f);
                    else
                        end = steadyread::addRun<1, 1> (sourcePointers, outPointers, count, start, rate, 0.5f);

                    EXPECT_NEAR (end, start + count * (double) rate, 1e-8);
                    for (int ch = 0; ch < layout.destChannels; ++ch)
                    {
                        // With a mono source both outputs are compared with channel 0.
                        const auto& s = source[(size_t) (ch < layout.sourceChannels ? ch : 0)];
                        for (int k = 0; k < count; ++k)
                        {
                            const double pos = start + k * (double) rate;
                            const auto i = (size_t) pos;
                            // At position 17.25 this is 0.25 + 0.5 x (s[17] + 0.25 x (s[18] -
                            // s[17])): the initial fill plus the gain times the interpolated
                            // sample.
                            const double expected = 0.25 + 0.5 * (s[i] + (s[i + 1] - s[i]) * (pos - (double) i));
                            ASSERT_NEAR (out[(size_t) ch][(size_t) k], expected, 1e-6)
                                << layout.sourceChannels << " into " << layout.destChannels << " at rate " << rate
                                << " from " << start << ", frame " << k << " of " << count << ", channel " << ch;
                        }
                    }
                    if (layout.destChannels == 1)
                    {
                        EXPECT_EQ (out[1][0], 0.25f); // the second channel untouched
                    }
                }
            }
        }
    }
}
} // namespace
