/*
 * Checks how a root, a scale family, a chord mask and an optional scale message become lists of
 * pitches. The helpers fill a HarmonySource, build into a fresh list and compare the result within
 * 1e-9. A message replaces the family's scale, and a zero mask takes the chord from the scale's
 * degrees. The last tests cover list comparison and the reuse of a prepared list's storage.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

#include "processor/HarmonyBuilding.h"

namespace
{
void expectPitches (const HarmonyPitches& actual, const HarmonyPitches& expected, const std::string& what)
{
    // A fatal failure leaves this helper at once, so the loop below can't index past a shorter
    // list; the calling test carries on.
    ASSERT_EQ (actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], 1e-9) << what << ", element " << i;
}

HarmonyPitches scaleOf (const HarmonySource& source)
{
    auto list = makeHarmonyList();
    buildScalePitches (source, list);
    return list;
}

HarmonyPitches chordOf (const HarmonySource& source)
{
    auto list = makeHarmonyList();
    buildChordPitches (source, list);
    return list;
}

HarmonySource familySource (int root, int family, uint16_t mask = 0)
{
    HarmonySource source;
    source.root = root;
    source.family = family;
    source.chordMask = mask;
    return source;
}

// The pitches are copied without a bound, so callers may pass at most maxPitches values. Tests
// that need a wrong count overwrite pitchCount afterwards.
ScaleMessagePayload message (const std::vector<double>& pitches, double tonic)
{
    ScaleMessagePayload payload;
    payload.tonic = tonic;
    payload.pitchCount = (int32_t) pitches.size();
    for (size_t i = 0; i < pitches.size(); ++i)
        payload.pitches[i] = pitches[i];
    return payload;
}
} // namespace

TEST (HarmonyBuilding, ScaleFamilyIntervalsAreTheSevenCompanionFamilies)
{
    // The position in the table is the family number, so order counts: family 1 is the major
    // scale. Sizes differ too, with eight notes in family 4 and six in families 5 and 6.
    const std::vector<std::vector<int>> expected {
        { 0, 2, 4, 6, 7, 9, 10 }, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 2, 4, 5, 7, 8, 11 }, { 0, 2, 3, 5, 7, 8, 11 },
        { 0, 1, 3, 4, 6, 7, 9, 10 }, { 0, 1, 4, 5, 8, 9 }, { 0, 2, 4, 6, 8, 10 } };

    const auto& table = scaleFamilyIntervals();
    ASSERT_EQ (table.size(), expected.size());
    for (size_t f = 0; f < expected.size(); ++f)
        EXPECT_EQ (table[f], expected[f]) << "family " << f;
}

TEST (HarmonyBuilding, FamilyScalesAndDegreeChordsFollowRootAndFamily)
{
    struct Case { int root, family; HarmonyPitches scale, chord; };
    // The chord takes every second scale note, up to four. Root 9, family 3 has the scale 9, 11,
    // 0, 2, 4, 5, 8, so positions 0, 2, 4 and 6 give 9, 0, 4, 8. A six-note scale has no position
    // 6 and yields three tones. The smallest int leaves -8 when divided by 12, which wraps to root
    // 4.
    const Case cases[] {
        { 0, 1, { 0, 2, 4, 5, 7, 9, 11 }, { 0, 4, 7, 11 } },
        { 7, 1, { 7, 9, 11, 0, 2, 4, 6 }, { 7, 11, 2, 6 } },          // G major
        { 2, 1, { 2, 4, 6, 7, 9, 11, 1 }, { 2, 6, 9, 1 } },
        { 9, 3, { 9, 11, 0, 2, 4, 5, 8 }, { 9, 0, 4, 8 } },
        { 5, 0, { 5, 7, 9, 11, 0, 2, 3 }, { 5, 9, 0, 3 } },
        { 0, 4, { 0, 1, 3, 4, 6, 7, 9, 10 }, { 0, 3, 6, 9 } },         // 8 notes: still four tones
        { 1, 5, { 1, 2, 5, 6, 9, 10 }, { 1, 5, 9 } },                  // hexatonic: three tones
        { 0, 6, { 0, 2, 4, 6, 8, 10 }, { 0, 4, 8 } },
        { 0, 9, { 0, 2, 4, 6, 8, 10 }, { 0, 4, 8 } },                  // family above 6 is whole tone
        { 0, -1, { 0, 2, 4, 6, 7, 9, 10 }, { 0, 4, 7, 10 } },          // negative family is acoustic
        { 14, 1, { 2, 4, 6, 7, 9, 11, 1 }, { 2, 6, 9, 1 } },           // roots wrap
        { -1, 1, { 11, 1, 3, 4, 6, 8, 10 }, { 11, 3, 6, 10 } },
        { std::numeric_limits<int>::min(), 1, { 4, 6, 8, 9, 11, 1, 3 }, { 4, 8, 11, 3 } },
    };

    for (const auto& c : cases)
    {
        const auto what = "root " + std::to_string (c.root) + " family " + std::to_string (c.family);
        expectPitches (scaleOf (familySource (c.root, c.family)), c.scale, what + " scale");
        expectPitches (chordOf (familySource (c.root, c.family)), c.chord, what + " chord");

        // The integer functions must agree with the pitch lists. The conversion loses nothing,
        // because these expected pitches are whole numbers.
        std::vector<int> scaleClasses (c.scale.begin(), c.scale.end()), chordClasses (c.chord.begin(), c.chord.end());
        EXPECT_EQ (scalePitchClasses (c.root, c.family), scaleClasses) << what;
        EXPECT_EQ (chordPitchClasses (c.root, c.family, 0), chordClasses) << what;
    }
}

TEST (HarmonyBuilding, ChordMasksGiveTheirPitchClassesAscending)
{
    struct Case { uint16_t mask; HarmonyPitches chord; };
    // Bit n stands for pitch class n, so 0x091 (bits 0, 4 and 7) gives 0, 4, 7. The list ascends
    // from 0 and doesn't start at the root, which is 7 in all these cases.
    const Case cases[] {
        { 0x091, { 0, 4, 7 } },
        { 0x890, { 4, 7, 11 } },
        { 0x0fff, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { 0x1091, { 0, 4, 7 } },                     // bits above 11 are not pitch classes
        { 0xf000, { 7, 11, 2, 6 } },                 // nothing in bits 0..11: the scale's degrees
    };

    for (const auto& c : cases)
    {
        const auto what = "mask " + std::to_string (c.mask);
        expectPitches (chordOf (familySource (7, 1, c.mask)), c.chord, what);
        EXPECT_EQ (chordPitchClasses (7, 1, c.mask), std::vector<int> (c.chord.begin(), c.chord.end())) << what;
    }
}

TEST (HarmonyBuilding, MessageScalesWrapSortAndStartAtTheirTonic)
{
    struct Case { std::vector<double> pitches; double tonic; HarmonyPitches scale; };
    // Pitches are wrapped into 0 up to 12, sorted, then rotated to the first one at or above the
    // wrapped tonic. 14.5, -1, 3 becomes 2.5, 3, 11, and tonic 2.4 starts it at 2.5. Duplicates
    // stay. For -1e-18, adding 12 rounds to exactly 12, which has to come out as 0.
    const Case cases[] {
        { { 14.5, -1, 3 }, 2.4, { 2.5, 3, 11 } },
        { { 0, 2, 4, 5, 7, 9, 11 }, 7, { 7, 9, 11, 0, 2, 4, 5 } },
        { { 0, 3.5, 7 }, 3.5 + 5e-7, { 3.5, 7, 0 } },                 // within 1e-6 of the tonic
        { { 0, 3.5, 7 }, 8, { 0, 3.5, 7 } },                          // nothing at or above: unrotated
        { { 1, 5, 9 }, -0.5, { 1, 5, 9 } },                            // tonic 11.5
        { { 1, 5, 11.75 }, -0.5, { 11.75, 1, 5 } },
        { { 24, -12, 36.25 }, 0, { 0, 0, 0.25 } },
        { { -1e-18, 6 }, 0, { 0, 6 } },                                // never 12 itself
        { { 2, 1 }, 26, { 2, 1 } },                                    // tonic 2 after wrapping
    };

    for (const auto& c : cases)
    {
        const auto payload = message (c.pitches, c.tonic);
        HarmonySource source = familySource (0, 1);
        source.message = &payload;
        expectPitches (scaleOf (source), c.scale, "tonic " + std::to_string (c.tonic));
    }
}

TEST (HarmonyBuilding, MessageCountsAreBounded)
{
    HarmonySource source = familySource (5, 1);

    auto empty = message ({}, 0);
    source.message = &empty;
    expectPitches (scaleOf (source), { 5, 7, 9, 10, 0, 2, 4 }, "count 0 uses the family");

    auto negative = message ({ 1, 2 }, 0);
    negative.pitchCount = -3;
    source.message = &negative;
    expectPitches (scaleOf (source), { 5, 7, 9, 10, 0, 2, 4 }, "negative count uses the family");

    // The count claims 1000 pitches, but the array holds 32 and the list must stop there. Steps of
    // 0.375 end at 31 x 0.375 = 11.625, below 12, so neither wrapping nor sorting changes the
    // order.
    auto large = message ({}, 0);
    large.pitchCount = 1000;
    for (int i = 0; i < ScaleMessagePayload::maxPitches; ++i)
        large.pitches[i] = i * 0.375;
    source.message = &large;
    const auto scale = scaleOf (source);
    ASSERT_EQ (scale.size(), (size_t) ScaleMessagePayload::maxPitches);
    EXPECT_DOUBLE_EQ (scale.front(), 0.0);
    EXPECT_DOUBLE_EQ (scale.back(), 31 * 0.375);
}

TEST (HarmonyBuilding, MessageOffsetsMoveMaskChordTonesOnly)
{
    // Of the three offsets only the one on pitch class 4 acts: 4 - 0.14 = 3.86. Class 9 isn't in
    // the mask 0x091, and the bit for class 7 isn't set, so its 3.0 is ignored.
    auto payload = message ({ 0, 2, 3.86, 5, 7 }, 0);
    payload.offsetMask = (1u << 4) | (1u << 9);
    payload.offsets[4] = -0.14;
    payload.offsets[9] = 0.5; // no chord tone at 9
    payload.offsets[7] = 3.0; // bit not set

    HarmonySource source = familySource (0, 1, 0x091);
    source.message = &payload;
    expectPitches (chordOf (source), { 0, 3.86, 7 }, "offset on pitch class 4");

    // Mask 0: degrees of the message scale (5 pitches give 3 tones), no offsets.
    source.chordMask = 0;
    expectPitches (chordOf (source), { 0, 3.86, 7 }, "degrees of the message scale");

    // This is the telling case for mask 0: if offsets were applied to degree chords, the first
    // tone would move from 0 to 0.25.
    payload.offsets[0] = 0.25;
    payload.offsetMask |= 1u;
    expectPitches (chordOf (source), { 0, 3.86, 7 }, "mask 0 adds no offsets");

    // No active message: the same mask without offsets.
    source.chordMask = 0x091;
    source.message = nullptr;
    expectPitches (chordOf (source), { 0, 4, 7 }, "no message");
}

TEST (HarmonyBuilding, ListsAreEqualWithinOneMillionth)
{
    struct Case { HarmonyPitches a, b; bool equal; };
    // NaN differs from everything, itself included, so a list holding one never equals even an
    // identical list.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] {
        { {}, {}, true },
        { { 0, 4, 7 }, { 0, 4, 7 }, true },
        { { 0, 4, 7 }, { 0, 4 + 9e-7, 7 - 9e-7 }, true },
        { { 0, 4, 7 }, { 0, 4 + 2e-6, 7 }, false },
        { { 0, 4, 7 }, { 0, 4 }, false },
        { { 0, 4, 7 }, { 0, 7, 4 }, false },                 // order matters
        { { nan }, { nan }, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (harmonyListsEqual (c.a, c.b), c.equal);
        // Swapping the arguments must give the same answer.
        EXPECT_EQ (harmonyListsEqual (c.b, c.a), c.equal);
    }
}

TEST (HarmonyBuilding, BuildingIntoAPreparedListKeepsItsStorage)
{
    auto list = makeHarmonyList();
    ASSERT_GE (list.capacity(), maxHarmonyPitches);
    // Puts an element in the list before its address is taken, as data() of an empty vector need
    // not point at usable storage.
    list.push_back (0.0);
    const auto* storage = list.data();

    auto full = message ({}, 0);
    full.pitchCount = ScaleMessagePayload::maxPitches;
    HarmonySource source = familySource (3, 4, 0);
    source.message = &full;

    // These builds run through the largest inputs: a message with all its pitches, a chord of
    // twelve tones and the eight-note family. If any of them outgrew the reserved capacity, the
    // vector would reallocate and the address would change.
    buildScalePitches (source, list);
    buildChordPitches (source, list);
    source.chordMask = 0x0fff;
    buildChordPitches (source, list);
    source.message = nullptr;
    buildScalePitches (source, list);

    EXPECT_EQ (list.data(), storage);

    // Assignment into a prepared list reuses its storage as well.
    auto target = makeHarmonyList();
    const auto* targetStorage = target.data();
    auto big = makeHarmonyList();
    big.assign (maxHarmonyPitches, 1.0);
    target = big;
    EXPECT_EQ (target.data(), targetStorage);
}
