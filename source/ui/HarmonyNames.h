#pragma once

#include <juce_core/juce_core.h>

// Display texts of the harmony. Pure functions, any thread.

// "C", "C#", ... "B" for any integer (taken modulo 12 into 0..11).
juce::String noteNameSharp (int pitchClass);

// "C", "D♭", ... "B" for 0..11 (flat is U+266D); any other value gives "C".
juce::String noteNameFlat (int pitchClass);

// "acoustic", "diatonic", "harmonic major", "harmonic minor", "octatonic", "hexatonic",
// "whole tone" for 0..6; any other value gives "unknown".
juce::String scaleFamilyName (int family);

// The shown text of a chord: root name, a blank and the chord type without its root prefix and
// voicing number, with "#" and "b" written as sharp and flat signs (for instance "A" and
// "_13#9-110" give "A 13♯9").
juce::String prettyChordType (const juce::String& rootName, const juce::String& chordType);

// The label of a MIDI key: its sharp name and the octave floor(key / 12) - 2 (60 "C3", 21 "A-1",
// 0 "C-2", 127 "G8").
juce::String midiNoteLabel (int midiNote);
