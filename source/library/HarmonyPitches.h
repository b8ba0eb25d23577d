#pragma once

#include <vector>

// Pitches in semitones within one octave, [0, 12), fractional for microtonal steps.
// A scale starts at its tonic and wraps past 12; empty means no harmony.
using HarmonyPitches = std::vector<double>;
