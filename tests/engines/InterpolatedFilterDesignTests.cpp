#include "engines/InterpolatedFilterDesign.h"
#include "engines/SampleVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

// The softening's low-pass (positive shifts) or high-pass (negative ones) designed exactly.
biquadrun::Coefficients exactDesign (bool lowPass, double shift)
{
    const double hz = lowPass ? SampleVoice::softenLowPassForShift (shift, 1.0) : SampleVoice::softenHighPassForShift (-shift, 1.0);
    return biquadrun::butterworth (lowPass ? biquadrun::Response::lowPass : biquadrun::Response::highPass,
                                   std::tan (pi * std::fmin (hz, 0.45 * rate) / rate));
}

// The level in dB of a tone at hz through the filter, over the second half of 0.2 s.
double levelThrough (const biquadrun::Coefficients& c, double hz)
{
    const int frames = (int) (0.2 * rate);
    std::vector<float> x;
    for (int i = 0; i < frames; ++i)
        x.push_back ((float) std::sin (2.0 * pi * hz * i / rate));
    biquadrun::States states {};
    std::vector<float> y ((size_t) frames, 0.0f);
    const float* channels[] = { x.data(), x.data() };
    biquadrun::runInto (1, c, states, channels, frames, biquadrun::AddInto<false> { { y.data(), y.data() }, false, 1.0f, 0.0f, 0 });
    double sum = 0.0;
    for (int i = frames / 2; i < frames; ++i)
        sum += (double) y[(size_t) i] * y[(size_t) i];
    return 10.0 * std::log10 (sum / (frames - frames / 2));
}

// Off the grid, the interpolated filters pass each of the softening tests' tones within 0.01 dB
// of the filters designed exactly for the shift.
TEST (InterpolatedFilterDesign, StaysWithinAHundredthOfADecibelOfTheExactDesign)
{
    for (const bool lowPass : { true, false })
    for (const double shift : { 0.1, 1.13, 3.37, 6.6, 9.9, 11.87, 15.4, 17.9 })
    {
        if (lowPass && shift > 12.0)
            continue;
        InterpolatedFilterDesign design;
        biquadrun::Coefficients interpolated;
        design.set (shift, [&] (double x) { return exactDesign (lowPass, x); }, interpolated);
        const auto exact = exactDesign (lowPass, shift);
        for (const double hz : { 50.0, 250.0, 1000.0, 2500.0, 5000.0, 8000.0 })
            EXPECT_NEAR (levelThrough (interpolated, hz), levelThrough (exact, hz), 0.01)
                << (lowPass ? "low-pass" : "high-pass") << " at a shift of " << shift << ", " << hz << " Hz";
    }
}

// Moving up and down by a cell, jumping and coming back give the same coefficients as a fresh
// design at every shift: the designs kept are the ones around the shift.
TEST (InterpolatedFilterDesign, KeptDesignsAreTheOnesAroundTheShift)
{
    const auto designAt = [] (double x) { return exactDesign (true, x); };
    InterpolatedFilterDesign kept;
    for (const double shift : { 3.1, 3.2, 3.3, 3.6, 3.4, 3.1, 2.9, 2.7, 8.05, 8.3, 2.1, 2.0, 2.24, 0.0, 11.99 })
    {
        InterpolatedFilterDesign fresh;
        biquadrun::Coefficients fromKept, fromFresh;
        kept.set (shift, designAt, fromKept);
        fresh.set (shift, designAt, fromFresh);
        EXPECT_EQ (std::memcmp (&fromKept, &fromFresh, sizeof (fromKept)), 0) << shift;
    }
}
} // namespace
