#include "engines/ExitCurves.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace exitcurves
{
namespace
{
constexpr double stutterSegmentSeconds[] = { 0.1, 0.05, 0.025, 0.012, 0.006 };
constexpr int64_t filterLinesPerExit = 64;
const double log2OfOneHundredth = std::log2 (0.01);
} // namespace

float progressAt (int64_t elapsed, int64_t total) noexcept
{
    return elapsed >= total ? 1.0f : (float) ((double) elapsed / (double) total);
}

int stutterStageAt (int64_t elapsed, int64_t total) noexcept
{
    return juce::jmin ((int) (progressAt (elapsed, total) * 5.0f), 4);
}

// Near stage x total / 5, then moved to the exact frame (the float progress may round either way).
int64_t firstFrameOfStutterStage (int stage, int64_t total) noexcept
{
    auto e = (int64_t) std::ceil ((double) stage * (double) total / 5.0);
    while (e > 1 && stutterStageAt (e - 1, total) >= stage)
        --e;
    while (e < total && stutterStageAt (e, total) < stage)
        ++e;
    return stutterStageAt (e, total) >= stage ? e : total + 1;
}

double stutterFrames (int stage, double sourceRate) noexcept
{
    return juce::jmax (1.0, std::round (stutterSegmentSeconds[stage] * sourceRate));
}

// Gliding, the fall is a line in the glide's progress p, which moves glide.step a frame:
// -24 (e + 1 + (p - p0) / step) / total.
GlidePath dopplerPath (const GlidePath& glide, double glideProgress, int64_t elapsed, int64_t total) noexcept
{
    const double fallPerFrame = -dopplerFallSemitones / (double) total;
    const double next = (double) (elapsed + 1);
    if (glideProgress < 1.0 && glide.step > 0.0)
    {
        const double slope = fallPerFrame / glide.step;
        return { glide.curve, glide.from, glide.to, glide.step, glide.pitches, fallPerFrame * next - slope * glideProgress, slope };
    }

    const double held = glide.pitchAt (glideProgress);
    return { glideLinear, held, held, 1.0 / (double) total, glide.pitches, 0.0, -dopplerFallSemitones };
}

double dopplerPathProgress (const GlidePath& glide, double glideProgress, int64_t elapsed, int64_t total) noexcept
{
    return glideProgress < 1.0 && glide.step > 0.0 ? glideProgress : (double) (elapsed + 1) / (double) total;
}

double filterCoefficientAt (int64_t elapsed, int64_t total, double outputRate) noexcept
{
    const double cutoff = 20000.0 * std::exp2 (log2OfOneHundredth * (double) progressAt (elapsed, total)); // 20 kHz x 0.01 ^ progress
    return std::exp (-2.0 * juce::MathConstants<double>::pi * cutoff / outputRate);
}

// Lines of `length` frames from frame 1, the last one to the exit's end.
FilterLine filterLineThrough (int64_t elapsed, int64_t total, double outputRate) noexcept
{
    const int64_t length = juce::jmax ((int64_t) 1, total / filterLinesPerExit);
    FilterLine line;
    line.first = 1 + juce::jmax ((int64_t) 0, elapsed - 1) / length * length;
    line.last = juce::jmin (line.first + length, juce::jmax (total, line.first + 1));
    line.coefficient = filterCoefficientAt (line.first, total, outputRate);
    line.step = (filterCoefficientAt (line.last, total, outputRate) - line.coefficient) / (double) (line.last - line.first);
    return line;
}
} // namespace exitcurves
