/*
 * Turns a semitone offset into signed text, rounding first so that the choice of format depends on
 * the value shown: 1.996 gives "+2st".
 */
#include "ui/SemitoneText.h"

#include <cmath>
#include <cstdio>

juce::String formatSemitones (double semitones)
{
    const double rounded = std::round (semitones * 100.0) / 100.0;
    const double whole = std::round (rounded);
    char text[48];

    if (std::abs (rounded - whole) < 0.005)
        std::snprintf (text, sizeof (text), "%+.0f", whole + 0.0); // + 0.0 turns -0 into +0
    else
        std::snprintf (text, sizeof (text), "%+g", rounded);

    return juce::String (text) + "st";
}
