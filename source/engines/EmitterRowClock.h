#pragma once

#include <juce_core/juce_core.h>
#include <cmath>
#include "engines/EmitterPatterns.h"

// Counts one emitter row's sixteenth steps in frames. A step falls on its grid frame, or later by
// a random delay of up to the humanize amount drawn once for that step; the delay never moves
// the grid, so later steps stay on it. Audio thread only (or while no block is processed).
class EmitterRowClock
{
public:
    // Back to the start: the next step is the pattern's first, one sixteenth from now.
    void restart() noexcept
    {
        phase = 0.0;
        stepIndex = 0;
        delayDrawn = false;
    }

    // The pattern starts over at its first step; the grid is kept.
    void restartPattern() noexcept { stepIndex = 0; }

    // The tempo changed: keep the same fraction of the current sixteenth.
    void rescale (double ratio) noexcept { phase *= ratio; }

    // Advances over numFrames frames. For every step that emits, calls emit (frameOffset) with the
    // block frame the step falls on (0..numFrames - 1).
    template <typename Emit>
    void advance (int numFrames, double framesPerSixteenth, const StepPattern& pattern, double maxDelayFrames,
                  juce::Random& random, Emit&& emit)
    {
        if (! (framesPerSixteenth > 0.0))
            return;

        int done = 0;
        for (;;)
        {
            if (! delayDrawn)
            {
                delay = (maxDelayFrames > 0.0 && pattern.emitsAt (stepIndex))
                            ? (double) random.nextFloat() * maxDelayFrames : 0.0;
                delayDrawn = true;
            }

            const double wait = std::ceil (framesPerSixteenth + delay - phase);
            const int left = numFrames - done;
            if (wait >= (double) left)
            {
                phase += left;
                return;
            }

            const int frames = wait > 0.0 ? (int) wait : 0;
            done += frames;
            phase += frames - framesPerSixteenth;
            delayDrawn = false;

            if (pattern.emitsAt (stepIndex))
                emit (done);
            stepIndex = pattern.length > 0 ? (stepIndex + 1) % pattern.length : 0;
        }
    }

    double getPhase() const noexcept { return phase; }
    int getStepIndex() const noexcept { return stepIndex; }

private:
    double phase = 0.0;      // frames since the last step's grid frame
    int stepIndex = 0;       // position in the step pattern
    double delay = 0.0;      // humanize delay of the coming step, in frames
    bool delayDrawn = false;
};
