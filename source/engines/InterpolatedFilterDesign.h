#pragma once

#include "engines/BiquadRun.h"

#include <algorithm>
#include <cmath>
#include <vector>

// A filter whose cutoff follows a shift in semitones from 0 to a largest shift: designed exactly
// on a grid of quarter semitones once, when made, and interpolated linearly between the two
// designs around a shift (the coefficients move smoothly with the shift: within 0.01 dB of the
// exact design), so that a glide designs no filter while it plays.
// Made off the audio thread (it allocates); set is pure and may run on any thread.
class InterpolatedFilterDesign
{
public:
    static constexpr double gridSemitones = 0.25;

    // design (shift) gives the exact coefficients at a shift.
    template <typename Design>
    InterpolatedFilterDesign (double largestShift, const Design& design)
        : lastCell (std::max (1, (int) std::ceil (largestShift / gridSemitones)))
    {
        // One design past the largest shift, so that the largest takes its own design exactly.
        designs.reserve ((size_t) lastCell + 2);
        for (int i = 0; i <= lastCell + 1; ++i)
            designs.push_back (biquadrun::valuesOf (design (i * gridSemitones)));
        slopes.resize ((size_t) lastCell + 1);
        for (size_t i = 0; i < slopes.size(); ++i)
            for (size_t j = 0; j < biquadrun::coefficientCount; ++j)
                slopes[i][j] = designs[i + 1][j] - designs[i][j];
    }

    // Sets c to the coefficients at `shift`, held within 0 and the largest shift.
    void set (double shift, biquadrun::Coefficients& c) const noexcept
    {
        const double position = std::clamp (shift / gridSemitones, 0.0, (double) lastCell);
        const auto cell = (size_t) position;
        biquadrun::setAlong (designs[cell], slopes[cell], (float) (position - (double) cell), c);
    }

private:
    int lastCell;
    std::vector<biquadrun::CoefficientValues> designs, slopes; // slopes[i] from designs[i] to designs[i + 1]
};
