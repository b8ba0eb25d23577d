#pragma once

#include "engines/GlideCurves.h"
#include "engines/InterpolatedRun.h"

#include <algorithm>

// A smooth glide drawn in segments, each from its start through its middle to its end, all three
// exact points of the curve, and on parabolas through them in between:
// - the rate (2^(pitch / 12) times the sample's rate ratio) runs on the parabola through the three
//   rates, within 0.0045 semitone of the curve's, and the fixed-point run that steps it
//   (interpolatedrun::GlidingSteps) goes straight between points of that parabola 64 frames
//   apart from the segment's start, within 0.0025 semitone of it: every frame's rate within 0.007
//   semitone of the curve, and the same however the segment is cut into runs (blocks, gain
//   steps, scratch blocks), so that a glide reads the sample the same on every road;
// - the pitch the softening filters follow runs on the parabola through the three pitches, within
//   the same 0.0045 semitone of the curve;
// - a segment's rate stays within glideRateHeadroom of the larger of its rates now and at its end;
// - segments end at the corners of the Iver Dask curve and last at most 4096 frames; a stepped or
//   other curve (not smooth) takes segments of one frame, whose rate is the curve's exactly;
// - a straight line added to the curve (GlidePath::line, a doppler exit's fall) is drawn with it,
//   its slope counted in the bounds.
// The segment after the one under way is drawn up when that one begins, so that its rate is at
// hand when it starts and its pitch serves the softening filters a scratch block ahead.
// Threads: the voice's own (the audio thread); the span and the pitches are pure.
class GlideSegments
{
public:
    // v0 + slope x k + curve x k^2 at k.
    struct Parabola
    {
        double slope = 0.0, curve = 0.0;

        // Through v0, v1 and v2 at 0, n / 2 and n.
        static Parabola through (double v0, double v1, double v2, double n) noexcept
        {
            return { (4.0 * v1 - 3.0 * v0 - v2) / n, 2.0 * (v0 - 2.0 * v1 + v2) / (n * n) };
        }
        double at (double v0, double k) const noexcept { return v0 + k * (slope + k * curve); }
    };

    // A stretch of glide over `frames` frames (fractional only where the glide ends): its three
    // exact points, and the rate and the pitch on the parabolas through them from the start (frame
    // k of the segment); startProgress is -1 for none.
    struct Segment
    {
        double startProgress = -1.0, startPitch = 0.0, startRate = 1.0;
        double frames = 1.0;
        double middlePitch = 0.0, middleRate = 1.0;
        double endProgress = 1.0, endPitch = 0.0, endRate = 1.0;
        Parabola rate, pitch;
    };

    // The next frame starts a fresh segment, from the curve.
    void restart() noexcept
    {
        left = 0;
        next = {};
    }

    // Begins the segment at `progress`: the one drawn up where the glide has reached it, else a
    // fresh one; draws up the one after it. pitchOffset (semitones) and rateRatio (the sample's rate
    // over the output rate, or 1) make the rates. Returns true for a segment of one frame, whose
    // rate the caller gives with holdRate.
    bool begin (const GlidePath& glide, double progress, double pitchOffset, double rateRatio) noexcept;
    void holdRate (double rate) noexcept { segment.startRate = segment.endRate = rate; }

    const Segment& current() const noexcept { return segment; }
    int framesLeft() const noexcept { return left; }
    // The segment's frame reached, and its rate there: on the straight piece of the rate's
    // parabola that the runs step along (see stepsFromHere).
    int frameReached() const noexcept { return frames - left; }
    double rate() const noexcept;
    // The fastest the rate goes from the frame reached to the segment's end.
    double fastestRate() const noexcept
    {
        return std::max (segment.rate.at (segment.startRate, frameReached()), segment.endRate) * glideRateHeadroom;
    }
    // The fixed-point steps of the segment's rate from the frame reached to its end, on the same
    // pieces however the segment is cut into runs.
    interpolatedrun::GlidingSteps stepsFromHere() const noexcept
    {
        return interpolatedrun::GlidingSteps (segment.startRate, segment.rate.slope, segment.rate.curve, segment.frames, frameReached());
    }
    void advance (int numFrames) noexcept { left -= numFrames; }

    // The glide's pitch halfway through each sub-block of numFrames from `progress` (subBlock
    // frames each, the last one shorter): the glide's end pitch past its end, on the pitch parabola
    // of the segment under way or of the one drawn up after it where they go that far, else on the
    // curve.
    void pitchesAtMiddles (const GlidePath& glide, double progress, int numFrames, int subBlock, double* pitches) const noexcept;

private:
    // A rate along a segment stays within this factor of the larger of its rate now and at its end.
    static constexpr double glideRateHeadroom = 1.001;

    static double span (const GlidePath& glide, double progress) noexcept;
    static Segment drawnFrom (const GlidePath& glide, double progress, double pitch, double pitchOffset, double rateRatio) noexcept;

    Segment segment, next;
    int left = 0, frames = 0;
};
