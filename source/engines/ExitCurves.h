#pragma once

#include "engines/GlideCurves.h"

#include <cstdint>

// The curves of a voice's exit over `total` output frames, frame e (1 .. total) of it at progress
// e / total, as the voice counts them, drawn so that a run of frames takes them without exp or
// exp2 per frame:
// - the stutter's stages begin on frames found by arithmetic (firstFrameOfStutterStage), each
//   exactly the first frame whose float progress x 5 reaches the stage;
// - the doppler's fall of two octaves is a straight line in pitch, -24 semitones x progress, which
//   a glide path carries beside its curve (dopplerPath), so that the glide segments draw the rate
//   of a falling voice, gliding or not, with their error bounds (see GlideSegments.h): within
//   0.007 semitone of the exact rate at every frame;
// - the filter's coefficient, e^(-2 pi cutoff / rate) with the cutoff 20 kHz x 0.01^progress, is
//   exact at the ends of lines of at most total / 64 frames and straight between, which keeps the
//   cutoff within 0.005 octave of the curve at every frame at output rates from 22.05 kHz up;
//   a run four frames at a time holds the coefficient of their middle (see InterpolatedRun.h),
//   which adds at most 1.5 frames' fall of the cutoff, within 0.005 octave from
//   minimumFramesForFours frames of exit up: every frame within 1/64 octave.
// Pure; any thread.
namespace exitcurves
{
// The exit's progress after frame e, as the voice publishes it (1 from the last frame on).
float progressAt (int64_t elapsed, int64_t total) noexcept;

// The stutter stage of frame e: min (int (progress x 5), 4).
int stutterStageAt (int64_t elapsed, int64_t total) noexcept;
// The first frame of `stage` (1..4); past the exit's end when the exit never reaches it.
int64_t firstFrameOfStutterStage (int stage, int64_t total) noexcept;
// The length of a stutter stage's segment in whole frames of the sample, whatever the output rate.
double stutterFrames (int stage, double sourceRate) noexcept;

// The doppler's fall at the end of the exit, in semitones (a rate factor of 0.25).
constexpr double dopplerFallSemitones = 24.0;
// The pitch path of a falling voice from the frame after `elapsed`: the glide where one runs (at
// its progress), its pitch held otherwise (then at the exit's progress), the fall added.
GlidePath dopplerPath (const GlidePath& glide, double glideProgress, int64_t elapsed, int64_t total) noexcept;
// Where that path stands at the frame after `elapsed`.
double dopplerPathProgress (const GlidePath& glide, double glideProgress, int64_t elapsed, int64_t total) noexcept;

// The filter sweep's coefficient along a line from frame `first` (inclusive) to frame `last`
// (exclusive), exact at both.
struct FilterLine
{
    int64_t first = 0, last = 0;
    double coefficient = 1.0, step = 0.0;

    double at (int64_t elapsed) const noexcept { return coefficient + (double) (elapsed - first) * step; }
};
// Shorter exits run their filtered frames one at a time.
constexpr int64_t minimumFramesForFours = 2000;
// The line through frame e; outputRate is the voice's sample rate.
FilterLine filterLineThrough (int64_t elapsed, int64_t total, double outputRate) noexcept;
// The exact coefficient of frame e.
double filterCoefficientAt (int64_t elapsed, int64_t total, double outputRate) noexcept;
} // namespace exitcurves
