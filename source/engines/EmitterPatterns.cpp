/*
 * Builds the fixed table of step patterns and turns control values into indexes of it. The
 * constructor fills the table in index order, figures first and pulses after, and both index
 * functions rely on that order.
 */
#include "engines/EmitterPatterns.h"

#include <cmath>
#include <initializer_list>

namespace
{
// Note values (4 a quarter, 8 an eighth, 16 a sixteenth, 2 a half) to sixteenth steps: each value
// gives a step that emits followed by 16 / value - 1 silent ones.
StepPattern patternFromNoteValues (std::initializer_list<int> noteValues)
{
    StepPattern pattern;
    for (int value : noteValues)
    {
        // The logarithms give 16 / value, rounded because the result may land just beside the
        // whole number: 8 gives 2^(4 - 3) = 2 steps.
        const int steps = (int) std::lround (std::exp2 (std::log2 (16.0) - std::log2 ((double) value)));
        for (int i = 0; i < steps && pattern.length < StepPattern::maxSteps; ++i)
            pattern.steps[(size_t) pattern.length++] = (i == 0);
    }
    return pattern;
}
} // namespace

EmitterPatterns::EmitterPatterns()
    : patterns { patternFromNoteValues ({ 4 }),
                 patternFromNoteValues ({ 8, 8 }),
                 patternFromNoteValues ({ 8, 16, 16 }),
                 patternFromNoteValues ({ 16, 16, 8 }),
                 patternFromNoteValues ({ 16, 16, 16, 16 }),
                 patternFromNoteValues ({ 4, 8, 8 }),
                 patternFromNoteValues ({ 8, 8, 4 }),
                 patternFromNoteValues ({ 2 }),
                 patternFromNoteValues ({ 8 }),
                 patternFromNoteValues ({ 4 }),
                 patternFromNoteValues ({ 2 }),
                 patternFromNoteValues ({ 1 }) }
{
}

const StepPattern& EmitterPatterns::get (int index) const noexcept
{
    return patterns[(size_t) (index < 0 ? 0 : (index >= numPatterns ? numPatterns - 1 : index))];
}

int EmitterPatterns::figureForKnob (float x) noexcept
{
    const float scaled = 8.0f * x;
    if (! (scaled > 0.0f)) // also NaN
        return 0;
    // The cap keeps the knob's top end among the figures: x = 1 scales to 8, which is already the
    // first pulse's index, while 0.5 gives figure 4.
    return scaled >= 7.0f ? 7 : (int) scaled;
}

int EmitterPatterns::patternForPulse (int pulse) noexcept
{
    return numFigures + (pulse < 0 ? 0 : (pulse >= numPulses ? numPulses - 1 : pulse));
}
