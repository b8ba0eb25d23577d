#include "engines/GlideSegments.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
// Along a segment the rate runs on the parabola through three exact points of the curve (the
// start, the middle and the end), and straight between points of it at most
// GlidingSteps::pieceFrames apart; the segment is as long as keeps the parabola within the first
// distance of the curve and those straight pieces within the second of the parabola, in
// semitones.
constexpr double glideCurveTolerance = 0.0045, glidePieceTolerance = 0.0025;
constexpr double maximumGlideSegmentFrames = 4096.0;
// A glide that has reached the drawn-up segment's start to within this much progress goes on
// along it.
constexpr double glideSegmentJoinProgress = 1e-9;
// ln 2 / 12: a rate r = exp2 (pitch / 12) has r' / r = this x pitch'.
const double rateOfPitch = std::log (2.0) / 12.0;

// The largest |pitch'|, |pitch''| and |pitch'''| of a stretch of a glide.
struct PitchBounds
{
    double first = 0.0, second = 0.0, third = 0.0;
};

// Those of a piece a + b sin (w x (p - p0)): |b| w^n.
PitchBounds sinePiece (double b, double w) noexcept
{
    const double a = std::abs (b);
    return { a * w, a * w * w, a * w * w * w };
}
} // namespace

// Frames of glide (fractional only where the glide ends) that the next segment covers. The
// parabola through the rates at 0, h and 2h frames on stays within 0.0642 h^3 max|r'''| of the rate
// r, and r''' / r = c (pitch''' + 3 c pitch' pitch'' + c^2 pitch'^3) with c = rateOfPitch; a straight
// piece of L frames stays within L^2 / 8 max|r''| of the parabola, and r'' / r = c (pitch'' +
// c pitch'^2). So the span follows from the curve's largest derivatives over it, in frames: those
// fall along the exponential and logarithmic curves and are bounded by their sine's along the
// others. Where the pieces would be too long the segment is one piece. Segments end at the
// corners of the Iver Dask curve; stepped curves are exact at every frame. A line added to the
// curve adds its slope to the first derivative.
double GlideSegments::span (const GlidePath& glide, double p) noexcept
{
    const double d = glide.to - glide.from, size = std::abs (d);
    PitchBounds bounds;
    double corner = 1.0;

    switch (glide.curve)
    {
        case glideLinear:
            bounds.first = size;
            break;
        case glideExponential:
        {
            const double k = size * std::exp (-5.0 * p) / (1.0 - std::exp (-5.0));
            bounds = { 5.0 * k, 25.0 * k, 125.0 * k };
            break;
        }
        case glideLogarithmic:
        {
            const double k = std::exp (5.0) - 1.0, v = k / (k * p + 1.0);
            bounds = { size * v / 5.0, size * v * v / 5.0, 2.0 * size * v * v * v / 5.0 };
            break;
        }
        case glideSCurve:
            bounds = sinePiece (size, pi / 2.0);
            break;
        case glideIverDask:
            if (d >= 4.0)
            {
                corner = 0.2;
                bounds = p < corner ? sinePiece (0.25, pi / 0.2) : sinePiece (size, pi / 1.6);
            }
            else if (d <= -1.0)
            {
                corner = 0.7;
                bounds = p < corner ? sinePiece (d - 0.5, pi / 1.4) : sinePiece (0.5, pi / 0.6);
            }
            else
            {
                bounds = sinePiece (size, pi / 2.0);
            }
            break;
        default:
            return 1.0;
    }

    bounds.first += std::abs (glide.lineSlope);
    if (glide.step <= 0.0)
        return maximumGlideSegmentFrames;

    const double c = rateOfPitch, s = glide.step;
    const double first = bounds.first * s, second = bounds.second * s * s, third = bounds.third * s * s * s;
    const double largest = third + 3.0 * c * first * second + c * c * first * first * first; // max|r'''| / (c r)
    double frames = largest > 0.0 ? std::floor (2.0 * std::cbrt (glideCurveTolerance / (0.0642 * largest))) : maximumGlideSegmentFrames;
    const double bend = second + c * first * first; // max|r''| / (c r)
    const double piece = bend > 0.0 ? std::sqrt (8.0 * glidePieceTolerance / bend) : maximumGlideSegmentFrames;
    if (piece < interpolatedrun::GlidingSteps::pieceFrames)
        frames = juce::jmin (frames, std::floor (piece));
    if (p < corner)
        frames = juce::jmin (frames, std::floor ((corner - p) / glide.step));
    return juce::jmin (juce::jlimit (1.0, maximumGlideSegmentFrames, frames), (1.0 - p) / glide.step);
}

// The segment from `pitch` at `progress`; its start rate is the caller's.
GlideSegments::Segment GlideSegments::drawnFrom (const GlidePath& glide, double progress, double pitch, double pitchOffset,
                                                 double rateRatio) noexcept
{
    Segment s;
    s.startProgress = progress;
    s.startPitch = s.middlePitch = s.endPitch = pitch;
    s.frames = span (glide, progress);
    s.endProgress = juce::jmin (1.0, progress + s.frames * glide.step);
    if (s.frames > 1.0)
    {
        s.middlePitch = glide.pitchAt (progress + 0.5 * s.frames * glide.step);
        s.endPitch = glide.pitchAt (s.endProgress);
        s.middleRate = std::exp2 ((pitchOffset + s.middlePitch) / 12.0) * rateRatio;
        s.endRate = std::exp2 ((pitchOffset + s.endPitch) / 12.0) * rateRatio;
        s.pitch = Parabola::through (pitch, s.middlePitch, s.endPitch, s.frames);
    }
    return s;
}

bool GlideSegments::begin (const GlidePath& glide, double progress, double pitchOffset, double rateRatio) noexcept
{
    if (next.startProgress >= 0.0 && std::abs (progress - next.startProgress) <= glideSegmentJoinProgress)
    {
        segment = next;
    }
    else
    {
        segment = drawnFrom (glide, progress, glide.pitchAt (progress), pitchOffset, rateRatio);
        if (segment.frames > 1.0)
            segment.startRate = std::exp2 ((pitchOffset + segment.startPitch) / 12.0) * rateRatio;
    }
    next = {};

    auto& g = segment;
    left = frames = juce::jmax (1, (int) std::ceil (g.frames));
    if (left == 1)
    {
        g.rate = g.pitch = {};
        return true;
    }

    g.rate = Parabola::through (g.startRate, g.middleRate, g.endRate, g.frames);
    if (g.endProgress < 1.0)
    {
        next = drawnFrom (glide, g.endProgress, g.endPitch, pitchOffset, rateRatio);
        next.startRate = g.endRate;
    }
    return false;
}

double GlideSegments::rate() const noexcept
{
    constexpr int pieceFrames = interpolatedrun::GlidingSteps::pieceFrames;
    const int k = frameReached(), from = k - k % pieceFrames;
    const double to = juce::jmin ((double) (from + pieceFrames), segment.frames);
    const double atFrom = segment.rate.at (segment.startRate, from), atTo = segment.rate.at (segment.startRate, to);
    return to > from ? atFrom + (atTo - atFrom) * (k - from) / (to - from) : atFrom;
}

void GlideSegments::pitchesAtMiddles (const GlidePath& glide, double progress, int numFrames, int subBlock, double* pitches) const noexcept
{
    for (int from = 0; from < numFrames; from += subBlock, ++pitches)
    {
        const double middle = from + 0.5 * juce::jmin (subBlock, numFrames - from);
        if (progress + middle * glide.step >= 1.0)
            *pitches = glide.to;
        else if (left > 0 && middle <= left)
            *pitches = segment.pitch.at (segment.startPitch, frames - left + middle);
        else if (next.startProgress >= 0.0 && middle <= left + next.frames)
            *pitches = next.pitch.at (next.startPitch, middle - left);
        else
            *pitches = glide.pitchAt (juce::jmin (1.0, progress + middle * glide.step));
    }
}
