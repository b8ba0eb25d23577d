#include "library/HarmonyFitting.h"

// Placeholder bodies; the arithmetic follows.
const std::array<ScaleCorrectionRow, numScaleCorrectionRows>& scaleCorrectionTable()
{
    static const std::array<ScaleCorrectionRow, numScaleCorrectionRows> table {};
    return table;
}
double transpositionScore (double t) noexcept { return t <= 0.0 ? -t : t + 0.5; }
std::vector<double> findFittingTranspositions (const std::vector<int>&, const HarmonyPitches&) { return {}; }
std::optional<double> chooseFittingTransposition (const std::vector<int>&, const HarmonyPitches&) { return {}; }
std::optional<double> chooseFittingTransposition (const std::vector<int>&, const HarmonyPitches&, TranspositionBuffer&) noexcept { return {}; }
int collectTranspositions (const std::vector<int>&, const HarmonyPitches&, double, double, double, TranspositionBuffer&) noexcept { return 0; }
int indexOfPreferredTransposition (const double*, int) noexcept { return -1; }
std::optional<double> stepFittingTransposition (const std::vector<int>&, const HarmonyPitches&, int, double, double) noexcept { return {}; }
std::optional<double> stepTransposition (const std::vector<int>&, const HarmonyPitches&, int, const HarmonyPitches*, int, double, double) noexcept { return {}; }
int quantiseNoteToMask (int note, int, uint32_t, bool) noexcept { return note; }
std::optional<double> quantiseNoteToPitches (int note, int, const HarmonyPitches&, bool) noexcept { return (double) note; }
int shortestMoveToPitchClass (int note, int, int) noexcept { return note; }
int moveToNearestInMask (int note, uint32_t) noexcept { return note; }
int scaleDegreeToNote (int, uint32_t) noexcept { return -1; }
