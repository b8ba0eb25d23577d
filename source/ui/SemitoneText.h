#pragma once

#include <juce_core/juce_core.h>

// The text of a transposition in semitones: rounded to 0.01 (halves away from zero), a whole value
// with its sign ("+2st", "+0st"), any other with "%+g" ("-1.5st", "+0.13st"). Never "-0st".
// Pure function, any thread.
juce::String formatSemitones (double semitones);
