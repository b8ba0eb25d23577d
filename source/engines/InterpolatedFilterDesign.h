#pragma once

#include "engines/BiquadRun.h"

#include <climits>

// A filter whose cutoff follows a shift in semitones, designed exactly on a grid of quarter
// semitones and interpolated linearly between the two designs around the shift (the
// coefficients move smoothly with the shift: within 0.01 dB of the exact design), so that a
// glide designs a filter once per quarter semitone it crosses however often it retunes. The two
// designs last used are kept.
// Audio thread (the owner's); design (shift) must give the exact coefficients at a shift.
class InterpolatedFilterDesign
{
public:
    static constexpr double gridSemitones = 0.25;

    // Sets c to the coefficients at `shift`.
    template <typename Design>
    void set (double shift, const Design& design, biquadrun::Coefficients& c) noexcept
    {
        const double position = shift / gridSemitones;
        const int cell = floorOf (position);
        if (cell == lowerCell + 1)
        {
            lower = upper;
            upper = design ((cell + 1) * gridSemitones);
        }
        else if (cell == lowerCell - 1)
        {
            upper = lower;
            lower = design (cell * gridSemitones);
        }
        else if (cell != lowerCell)
        {
            lower = design (cell * gridSemitones);
            upper = design ((cell + 1) * gridSemitones);
        }
        lowerCell = cell;
        biquadrun::setBetween (lower, upper, (float) (position - cell), c);
    }

    // Forgets the designs (the rate they were made for changed).
    void reset() noexcept { lowerCell = noCell; }

private:
    // std::floor without a call where SSE4.1 is not there; shifts in quarter semitones stay far
    // inside int.
    static int floorOf (double x) noexcept
    {
        const int truncated = (int) x;
        return truncated - (x < (double) truncated ? 1 : 0);
    }

    static constexpr int noCell = INT_MIN / 2;
    int lowerCell = noCell;
    biquadrun::Coefficients lower, upper;
};
