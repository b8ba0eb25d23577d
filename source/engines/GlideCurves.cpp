/*
 * Computes a glide's pitch in semitones directly from its progress, with no state kept between
 * calls. GlidePath::pitchAt evaluates glidePitch, and only the stepped scale curve reads the pitch
 * list. GlideSegments::span bounds the derivatives of these same formulas, so a changed curve
 * needs its bounds there changed too.
 */
#include "engines/GlideCurves.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

void VoicePitchList::assign (const HarmonyPitches& pitches) noexcept
{
    // Pitches past the 32nd are dropped.
    count = juce::jmin ((int) pitches.size(), capacity);
    std::copy (pitches.begin(), pitches.begin() + count, values.begin());
}

double glidePitch (int32_t curve, double from, double to, double p, const VoicePitchList& pitches) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    if (p >= 1.0)
        return to;

    const double d = to - from;
    const double lin = from + d * p;
    const auto sCurve = [&] { return from + d * std::sin (p * pi / 2.0); };

    switch (curve)
    {
        case glideExponential:
            // Dividing by 1 - e^-5 makes the curve reach `to` exactly at p = 1.
            return from + d * (1.0 - std::exp (-5.0 * p)) / (1.0 - std::exp (-5.0));

        case glideLogarithmic:
            return from + d * std::log ((std::exp (5.0) - 1.0) * p + 1.0) / 5.0;

        case glideSteppedChromatic:
            // Rounds the distance to the target, so a fractional `to` is still met in whole
            // semitones.
            return to + std::round (lin - to);

        case glideSteppedScale:
        {
            if (pitches.empty())
                return lin;

            const double r = lin - 12.0 * std::floor (lin / 12.0);
            double bestDistance = 12.0, best = pitches[0];

            for (const double g : pitches)
            {
                // Distance around the octave: at lin 59.6, r is 11.6, and pitch 0 is 0.4 away, not
                // 11.6, giving 60.
                double c = std::fmod (std::abs (r - g), 12.0);
                if (c > 6.0)
                    c = 12.0 - c;
                if (c < bestDistance)
                {
                    bestDistance = c;
                    best = g;
                }
            }

            // The winning pitch class in the octave nearest the straight line.
            return best + 12.0 * std::round ((lin - best) / 12.0);
        }

        case glideSCurve:
            return sCurve();

        case glideIverDask:
        {
            if (d >= 4.0)
            {
                // Dips a quarter semitone below `from` and is back there at p = 0.2, where the
                // rise starts.
                if (p < 0.2)
                    return from - 0.25 * std::sin (pi * p / 0.2);
                return from + d * std::sin ((p - 0.2) / 0.8 * pi / 2.0);
            }

            if (d <= -1.0)
            {
                // Falls half a semitone past `to` by p = 0.7, then climbs back.
                const double overshoot = to - 0.5;
                if (p < 0.7)
                    return from + (overshoot - from) * std::sin ((p / 0.7) * pi / 2.0);
                return overshoot + 0.5 * std::sin (((p - 0.7) / 0.3) * pi / 2.0);
            }

            return sCurve();
        }

        default:
            return lin;
    }
}
