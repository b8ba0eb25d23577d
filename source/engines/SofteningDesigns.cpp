#include "engines/SofteningDesigns.h"
#include "engines/SofteningSchedule.h"

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

namespace
{
// tan (pi x hz / rate) for cutoffs up to 0.45 of the rate as the ratio of two polynomials in the
// angle (within 4e-9 of tan there).
double prewarpedCutoff (double hz, double rate) noexcept
{
    const double x = juce::MathConstants<double>::pi * juce::jmin (hz, 0.45 * rate) / rate, x2 = x * x;
    return x * (135135.0 - x2 * (17325.0 - x2 * (378.0 - x2))) / (135135.0 - x2 * (62370.0 - x2 * (3150.0 - 28.0 * x2)));
}

// The Butterworth filter at hz, passing everything where there is no rate.
biquadrun::Coefficients design (biquadrun::Response response, double hz, double rate) noexcept
{
    return rate > 0.0 ? biquadrun::butterworth (response, prewarpedCutoff (hz, rate)) : biquadrun::Coefficients {};
}
} // namespace

SofteningDesigns::SofteningDesigns (double rate)
    : lowPass (largestLowPassShift,
               [rate] (double x) { return design (biquadrun::Response::lowPass, SofteningSchedule::softenLowPassForShift (x, 1.0), rate); }),
      highPass (largestHighPassShift,
                [rate] (double x) { return design (biquadrun::Response::highPass, SofteningSchedule::softenHighPassForShift (-x, 1.0), rate); })
{
}

std::shared_ptr<const SofteningDesigns> SofteningDesigns::forRate (double rate)
{
    static std::mutex lock;
    static std::map<double, std::weak_ptr<const SofteningDesigns>> made;

    const std::lock_guard<std::mutex> hold (lock);
    auto& entry = made[rate];
    if (auto held = entry.lock())
        return held;
    auto fresh = std::make_shared<const SofteningDesigns> (rate);
    entry = fresh;
    return fresh;
}
