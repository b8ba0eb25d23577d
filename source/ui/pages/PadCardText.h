#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Texts and colours of a pad card's info line and placeholder waveform. Pure functions, any thread.

// The sample name as the card shows it: names longer than 20 characters become their first 17
// characters and "...".
juce::String shortenedSampleName (const juce::String& name);

// Pitch-class names joined by ", " ("C, E, G"); "?" for a value outside 0..11.
juce::String pitchClassListText (const std::vector<int>& pitchClasses);

// Green for a transposition of 0 or more, red below; faded while the pad is softened.
juce::Colour transpositionColour (double semitones, bool softened);

// The placeholder waveform's bar i: its hash-driven share of the height in 0..0.99.
float placeholderBarShare (int nameHash, int bar);
