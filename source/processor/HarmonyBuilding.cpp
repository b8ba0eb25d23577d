/*
 * Turns a root, a family, a chord mask and an optional message into pitch lists by two routes. The
 * integer functions return new vectors from the family table and take no message; the build
 * functions fill a caller's list and let a message with pitches replace the family scale. With an
 * empty chord mask, both chord functions fall back to their route's scale, thinned to every other
 * degree.
 */
#include "processor/HarmonyBuilding.h"

#include <algorithm>
#include <cmath>

namespace
{
// Keeps the elements at positions 0, 2, 4 and 6, as far as the list reaches.
template <typename Element>
void keepChordDegrees (std::vector<Element>& list)
{
    // Seven degrees give (7 + 1) / 2 = 4, six give 3 and an empty list 0, so 2 * k stays inside
    // the list. Copying forward in place works because the source is never behind the target.
    const size_t count = std::min<size_t> (4, (list.size() + 1) / 2);
    for (size_t k = 0; k < count; ++k)
        list[k] = list[2 * k];
    list.resize (count);
}

// A pitch in any octave as a pitch class in [0, 12).
double wrapPitch (double pitch) noexcept
{
    // fmod keeps the sign of its argument: -1 stays -1 here and becomes 11 below.
    double wrapped = std::fmod (pitch, 12.0);
    if (wrapped < 0.0)
        wrapped += 12.0;
    return wrapped < 12.0 ? wrapped : 0.0; // a tiny negative value rounds up to 12
}

void buildMessageScale (const ScaleMessagePayload& message, HarmonyPitches& scale)
{
    const int count = std::min (message.pitchCount, ScaleMessagePayload::maxPitches);
    for (int i = 0; i < count; ++i)
        scale.push_back (wrapPitch (message.pitches[i]));

    std::sort (scale.begin(), scale.end());

    const double tonic = wrapPitch (message.tonic);
    // Pitches {0, 4, 7, 11} with tonic 7 become {7, 11, 0, 4}. The slack still matches a tonic
    // that rounding left just above its pitch; a tonic above every pitch leaves the list
    // ascending.
    const auto first = std::find_if (scale.begin(), scale.end(), [tonic] (double p) { return p >= tonic - 1e-6; });
    if (first != scale.end())
        std::rotate (scale.begin(), first, scale.end());
}
} // namespace

const std::array<std::vector<int>, numScaleFamilies>& scaleFamilyIntervals()
{
    static const std::array<std::vector<int>, numScaleFamilies> intervals {{
        { 0, 2, 4, 6, 7, 9, 10 },      // acoustic
        { 0, 2, 4, 5, 7, 9, 11 },      // diatonic
        { 0, 2, 4, 5, 7, 8, 11 },      // harmonic major
        { 0, 2, 3, 5, 7, 8, 11 },      // harmonic minor
        { 0, 1, 3, 4, 6, 7, 9, 10 },   // octatonic
        { 0, 1, 4, 5, 8, 9 },          // hexatonic
        { 0, 2, 4, 6, 8, 10 },         // whole tone
    }};
    return intervals;
}

int pitchClassOfRoot (int value) noexcept
{
    return ((value % 12) + 12) % 12;
}

int clampScaleFamily (int family) noexcept
{
    return std::clamp (family, 0, numScaleFamilies - 1);
}

HarmonyPitches makeHarmonyList()
{
    HarmonyPitches list;
    list.reserve (maxHarmonyPitches);
    return list;
}

std::vector<int> scalePitchClasses (int root, int family)
{
    std::vector<int> pitchClasses;
    // Root 9 in family 3 gives 9, 11, 0, 2, 4, 5, 8. Wrapping the root first keeps the sum small
    // for any int.
    for (int interval : scaleFamilyIntervals()[(size_t) clampScaleFamily (family)])
        pitchClasses.push_back (pitchClassOfRoot (interval + pitchClassOfRoot (root)));
    return pitchClasses;
}

std::vector<int> chordPitchClasses (int root, int family, uint16_t chordMask)
{
    const int mask = chordMask & chordMaskPitchClasses;
    if (mask == 0)
    {
        auto degrees = scalePitchClasses (root, family);
        keepChordDegrees (degrees);
        return degrees;
    }

    std::vector<int> pitchClasses;
    for (int i = 0; i < 12; ++i)
        if ((mask & (1 << i)) != 0)
            pitchClasses.push_back (i);
    return pitchClasses;
}

void buildScalePitches (const HarmonySource& source, HarmonyPitches& scale)
{
    scale.clear();

    if (source.message != nullptr && source.message->pitchCount > 0)
    {
        buildMessageScale (*source.message, scale);
        return;
    }

    const int root = pitchClassOfRoot (source.root);
    for (int interval : scaleFamilyIntervals()[(size_t) clampScaleFamily (source.family)])
        scale.push_back ((double) pitchClassOfRoot (interval + root));
}

void buildChordPitches (const HarmonySource& source, HarmonyPitches& chord)
{
    const int mask = source.chordMask & chordMaskPitchClasses;
    if (mask == 0)
    {
        buildScalePitches (source, chord);
        keepChordDegrees (chord);
        return;
    }

    chord.clear();
    for (int i = 0; i < 12; ++i)
    {
        if ((mask & (1 << i)) == 0)
            continue;

        // The moved pitch is not wrapped again: bit 11 with an offset of 1.5 is stored as 12.5.
        double pitch = (double) i;
        if (source.message != nullptr && (source.message->offsetMask & (1u << i)) != 0)
            pitch += source.message->offsets[i];
        chord.push_back (pitch);
    }
}

bool harmonyListsEqual (const HarmonyPitches& a, const HarmonyPitches& b) noexcept
{
    if (a.size() != b.size())
        return false;

    // The negated comparison makes a NaN difference count as unequal.
    for (size_t i = 0; i < a.size(); ++i)
        if (! (std::abs (a[i] - b[i]) <= 1e-6))
            return false;
    return true;
}
