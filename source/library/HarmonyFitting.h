#pragma once

#include "library/HarmonyPitches.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Harmony arithmetic: which transpositions put every pitch class of a sample inside a harmony,
// which one is preferred, and where a played note goes under a pitch-class mask.
//
// Every function here is stateless and may be called from any thread at the same time, the
// audio thread included. Functions marked "no allocation" are safe inside the audio callback;
// findFittingTranspositions and the vector form of chooseFittingTransposition build a list.

// Caller-supplied room for candidate transpositions (lives on the caller's stack).
constexpr int maxTranspositionCandidates = 256;
using TranspositionBuffer = std::array<double, (size_t) maxTranspositionCandidates>;

// The standard candidate window in semitones.
constexpr double lowestStandardTransposition  = -9.0;
constexpr double highestStandardTransposition = 5.0;

// Choices of "keyboard_correction"; any other number behaves as corrective.
enum CorrectionMode
{
    correctionCorrective    = 0,
    correctionFilter        = 1,
    correctionStackChromatic = 2,
    correctionStackWhite    = 3,
    correctionOff           = 4
};

// One row of the scale correction table: a 12-bit scale mask and the pitch class each of the
// twelve pitch classes is corrected to (members of the scale map to themselves).
struct ScaleCorrectionRow
{
    int mask = 0;
    std::array<int, 12> target {};
};

constexpr int numScaleCorrectionRows = 57;

// The seven scale families at every distinct root, in family order, roots ascending.
const std::array<ScaleCorrectionRow, numScaleCorrectionRows>& scaleCorrectionTable();

// Pitch class to white-key index (C 0 .. B 6), -1 for a black key.
constexpr std::array<int, 12> whiteKeyIndex { 0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6 };

// |t| for t <= 0, t + 0.5 for t > 0: lower is preferred. No allocation.
double transpositionScore (double transposition) noexcept;

// Ascending fitting transpositions from -9 to +5 semitones; a sample without pitch classes
// gets every integer of that range.
std::vector<double> findFittingTranspositions (const std::vector<int>& samplePitchClasses,
                                               const HarmonyPitches& harmony);

// The preferred fitting transposition, none when nothing fits.
std::optional<double> chooseFittingTransposition (const std::vector<int>& samplePitchClasses,
                                                  const HarmonyPitches& harmony);

// Same result over the caller's buffer, for the audio thread. No allocation. (Identical to the
// form above whenever the harmony holds at most 128 pitches, i.e. every real scale or chord.)
std::optional<double> chooseFittingTransposition (const std::vector<int>& samplePitchClasses,
                                                  const HarmonyPitches& harmony,
                                                  TranspositionBuffer& scratch) noexcept;

// Writes the fitting transpositions of (sample + offset) between lo and hi (+0.005) into out,
// ascending and without near duplicates; returns how many. No allocation.
int collectTranspositions (const std::vector<int>& samplePitchClasses, const HarmonyPitches& harmony,
                           double offset, double lo, double hi, TranspositionBuffer& out) noexcept;

// Index of the preferred value (ties keep the earlier one), -1 when count <= 0. No allocation.
int indexOfPreferredTransposition (const double* values, int count) noexcept;

// The candidate `steps` places above (below when negative) the preferred one, clamped to the
// candidates; none when nothing fits. No allocation.
std::optional<double> stepFittingTransposition (const std::vector<int>& samplePitchClasses,
                                                const HarmonyPitches& harmony, int steps,
                                                double lo, double hi) noexcept;

// Steps through `harmony` by stepsA, then through `secondHarmony` (nullptr when absent) by
// stepsB from there. No allocation.
std::optional<double> stepTransposition (const std::vector<int>& samplePitchClasses,
                                         const HarmonyPitches& harmony, int stepsA,
                                         const HarmonyPitches* secondHarmony, int stepsB,
                                         double lo, double hi) noexcept;

// The corrected MIDI note of `note` against a 12-bit pitch-class mask, -1 when dropped.
// skipTable bypasses the scale table (nearest mask member instead). No allocation.
int quantiseNoteToMask (int note, int correctionMode, uint32_t mask, bool skipTable) noexcept;

// The corrected pitch (MIDI note plus the harmony's microtonal offset), none when dropped.
// No allocation.
std::optional<double> quantiseNoteToPitches (int note, int correctionMode, const HarmonyPitches& harmony,
                                             bool skipTable) noexcept;

// Moves note (of pitch class pc) the shorter way to targetPitchClass; 6 semitones go down.
int shortestMoveToPitchClass (int note, int pitchClass, int targetPitchClass) noexcept;

// The note moved to the nearest pitch class of the mask (the lowest pitch class on a tie).
int moveToNearestInMask (int note, uint32_t mask) noexcept;

// Scale degree (0 = lowest mask pitch class from note 60) to a MIDI note, -1 for an empty mask.
int scaleDegreeToNote (int degree, uint32_t mask) noexcept;
