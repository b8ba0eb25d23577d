#include "engines/InterpolatedFilterDesign.h"
#include "engines/SampleVoice.h"
#include "engines/SofteningDesigns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;

// The softening's low-pass (positive shifts) or high-pass (negative ones) designed exactly.
biquadrun::Coefficients exactDesign (bool lowPass, double shift)
{
    const double hz = lowPass ? SofteningSchedule::softenLowPassForShift (shift, 1.0) : SofteningSchedule::softenHighPassForShift (-shift, 1.0);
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

// The softening's own designs, as every voice at the rate shares them.
const SofteningDesigns& designsAtRate()
{
    static const auto designs = SofteningDesigns::forRate (rate);
    return *designs;
}

const InterpolatedFilterDesign& designFor (bool lowPass)
{
    return lowPass ? designsAtRate().lowPass : designsAtRate().highPass;
}

bool sameCoefficients (const biquadrun::Coefficients& a, const biquadrun::Coefficients& b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

// Off the grid, the interpolated filters pass each of the softening tests' tones within 0.01 dB
// of the filters designed exactly for the shift.
TEST (InterpolatedFilterDesign, StaysWithinAHundredthOfADecibelOfTheExactDesign)
{
    for (const bool lowPass : { true, false })
    for (const double shift : { 0.1, 1.13, 3.37, 6.6, 9.9, 11.87, 15.4, 17.9 })
    {
        if (lowPass && shift > SofteningDesigns::largestLowPassShift)
            continue;
        biquadrun::Coefficients interpolated;
        designFor (lowPass).set (shift, interpolated);
        const auto exact = exactDesign (lowPass, shift);
        for (const double hz : { 50.0, 250.0, 1000.0, 2500.0, 5000.0, 8000.0 })
            EXPECT_NEAR (levelThrough (interpolated, hz), levelThrough (exact, hz), 0.01)
                << (lowPass ? "low-pass" : "high-pass") << " at a shift of " << shift << ", " << hz << " Hz";
    }
}

// On the grid, at both ends included, the coefficients are the exact design's; shifts past the
// ends take the design at the end.
TEST (InterpolatedFilterDesign, OnTheGridAndPastItsEndsTheDesignIsExact)
{
    const auto designAt = [] (double x) { return exactDesign (true, x); };
    const InterpolatedFilterDesign design (3.0, designAt);
    biquadrun::Coefficients c;
    for (int cell = 0; cell * InterpolatedFilterDesign::gridSemitones <= 3.0; ++cell)
    {
        const double shift = cell * InterpolatedFilterDesign::gridSemitones;
        design.set (shift, c);
        EXPECT_TRUE (sameCoefficients (c, designAt (shift))) << shift;
    }
    for (const auto& [shift, end] : { std::pair { -2.0, 0.0 }, { 3.01, 3.0 }, { 40.0, 3.0 } })
    {
        design.set (shift, c);
        EXPECT_TRUE (sameCoefficients (c, designAt (end))) << shift;
    }
}

// One set of designs per rate, shared while voices hold it, made for its own rate.
TEST (SofteningDesigns, VoicesAtARateShareTheDesignsMadeForIt)
{
    const auto at48 = SofteningDesigns::forRate (48000.0), again = SofteningDesigns::forRate (48000.0);
    const auto at44 = SofteningDesigns::forRate (44100.0);
    EXPECT_EQ (at48.get(), again.get());
    ASSERT_NE (at48.get(), at44.get());

    // The low-pass at +12 (2500 Hz): an octave above it, 48 kHz's design passes what the exact
    // one passes, and 44.1 kHz's (a different filter at that rate) does not.
    biquadrun::Coefficients c48, c44;
    at48->lowPass.set (12.0, c48);
    at44->lowPass.set (12.0, c44);
    const double exact = levelThrough (exactDesign (true, 12.0), 5000.0);
    EXPECT_NEAR (levelThrough (c48, 5000.0), exact, 0.001);
    EXPECT_GT (std::abs (levelThrough (c44, 5000.0) - exact), 0.01);
}
} // namespace
