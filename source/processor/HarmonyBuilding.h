#pragma once

#include "library/HarmonyPitches.h"
#include "processor/CompanionBlocks.h"

#include <array>
#include <cstdint>
#include <vector>

// Turns the companion's scale and chord into the scale and chord lists the engines follow.
// Pure functions of their arguments, callable from any thread. The build functions write into a
// caller's list and do not allocate when it has room for maxHarmonyPitches (see makeHarmonyList).

constexpr int numScaleFamilies = 7;
constexpr size_t maxHarmonyPitches = ScaleMessagePayload::maxPitches;
// The bits of a chord mask that are pitch classes.
constexpr uint16_t chordMaskPitchClasses = 0x0fff;

// Interval lists of the companion's scale families 0..6: acoustic, diatonic, harmonic major,
// harmonic minor, octatonic, hexatonic, whole tone.
const std::array<std::vector<int>, numScaleFamilies>& scaleFamilyIntervals();

// ((value mod 12) + 12) mod 12.
int pitchClassOfRoot (int value) noexcept;
// A family id brought into 0..6.
int clampScaleFamily (int family) noexcept;

// What a harmony is built from: the shared scale and chord, and the active scale message if any.
struct HarmonySource
{
    int root = 0;
    int family = 1;
    uint16_t chordMask = 0;
    const ScaleMessagePayload* message = nullptr; // null while no message is active
};

// An empty list with room for every scale, so that filling or assigning it never allocates.
HarmonyPitches makeHarmonyList();

// The family's intervals above the root, each mod 12, starting at the root.
std::vector<int> scalePitchClasses (int root, int family);
// The set bits of the chord mask ascending, or scale degrees 1, 3, 5, 7 of the scale for mask 0.
std::vector<int> chordPitchClasses (int root, int family, uint16_t chordMask);

// The message's scale (pitch classes sorted, rotated to start at its tonic) when a message with
// pitches is active, else the family scale.
void buildScalePitches (const HarmonySource& source, HarmonyPitches& scale);
// The chord mask's pitch classes ascending, each moved by the message's offset where it has one;
// for mask 0 the scale's degrees 1, 3, 5, 7 as far as the scale reaches, in scale order.
void buildChordPitches (const HarmonySource& source, HarmonyPitches& chord);

// Same length and no pair of elements more than 1e-6 apart.
bool harmonyListsEqual (const HarmonyPitches& a, const HarmonyPitches& b) noexcept;
