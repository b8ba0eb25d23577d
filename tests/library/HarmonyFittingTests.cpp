/*
 * Checks how a sample is moved to fit a harmony and how single notes are corrected to one. Fitting
 * works in two stages: the transpositions in a window that put each pitch class of the sample on a
 * harmony pitch are collected in ascending order, then one is preferred or stepped to from there.
 * Most tests are tables of cases with worked results. Forms that fill a caller's
 * TranspositionBuffer are compared with those that return a list, and the last test holds them to
 * making no heap allocation. Note correction is checked against a bit mask of pitch classes and
 * against pitches with fractions.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "library/HarmonyFitting.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <set>

namespace
{
const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };
// Listed from its root, so the values wrap from 11 to 0. This makes sure that harmonies need not
// be in ascending order.
const HarmonyPitches gMajor { 7, 9, 11, 0, 2, 4, 6 };
const std::vector<int> majorTriad { 0, 4, 7 };
// An empty list of pitch classes stands for a sample without pitch, which fits at any whole
// semitone.
const std::vector<int> unpitched;

// Bit n stands for pitch class n, so { 0, 4, 7 } gives 1 + 16 + 128 = 145.
uint32_t maskOf (std::initializer_list<int> pitchClasses)
{
    uint32_t mask = 0;
    for (auto pc : pitchClasses)
        mask |= 1u << pc;
    return mask;
}

const uint32_t cMajorMask = maskOf ({ 0, 2, 4, 5, 7, 9, 11 });
const uint32_t cHarmonicMajorMask = maskOf ({ 0, 2, 4, 5, 7, 8, 11 });
const uint32_t triadMask = maskOf ({ 0, 4, 7 });
const uint32_t hexatonicMask = maskOf ({ 0, 1, 4, 5, 8, 9 });

void expectValues (const std::vector<double>& expected, const double* values, int count)
{
    // Returns before the loop when the counts differ, so that neither array is read past its end.
    ASSERT_EQ ((int) expected.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR (expected[(size_t) i], values[i], 1e-9) << "at " << i;
}
} // namespace

TEST (HarmonyFitting, FindsTheFittingTranspositionsOfTheStandardWindow)
{
    struct Case { const char* what; std::vector<int> sample; HarmonyPitches harmony; std::vector<double> expected; };
    // The triad 0, 4, 7 lies in C major when moved to 0, 5 or 7. In the window from -9 to 5 these
    // appear as 0, as 5 and 5 - 12 = -7, and as 7 - 12 = -5, while 7 itself is too high. A pitched
    // sample against an empty harmony has no candidates, unlike an unpitched one.
    const Case cases[] = {
        { "unpitched, any harmony", unpitched, cMajor, { -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5 } },
        { "unpitched, no harmony", unpitched, {}, { -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5 } },
        { "pitched, no harmony", majorTriad, {}, {} },
        { "triad in C major", majorTriad, cMajor, { -7, -5, 0, 5 } },
        { "triad in G major", majorTriad, gMajor, { -5, 0, 2 } },
        { "pitches 0.003 apart give one candidate", { 0 }, { 0.3, 0.303 }, { 0.3 } },
        { "a pitch near an integer becomes it", { 0 }, { 4.003 }, { -8, 4 } },
        { "microtonal pitch stays fractional", { 0 }, { 4.1 }, { -7.9, 4.1 } },
        { "a semitone fits on E-F and B-C", { 0, 1 }, cMajor, { -8, -1, 4 } },
        { "nothing fits", { 0, 1, 2 }, cMajor, {} },
        { "duplicate pitch classes", { 0, 0, 7 }, { 0, 7 }, { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto found = findFittingTranspositions (c.sample, c.harmony);
        expectValues (c.expected, found.data(), (int) found.size());

        TranspositionBuffer buffer;
        // With offset 0 and the window from -9 to 5 the buffer form has to give the same
        // candidates as the list form above.
        const auto count = collectTranspositions (c.sample, c.harmony, 0.0, -9.0, 5.0, buffer);
        expectValues (c.expected, buffer.data(), count);
    }
}

TEST (HarmonyFitting, ChoosesThePreferredTransposition)
{
    struct Case { const char* what; std::vector<int> sample; HarmonyPitches harmony; std::optional<double> expected; };
    // The results follow a score of the distance, with 0.5 added for moves up; the smallest wins.
    // So -1 scores 1 and beats +1 with 1.5, while +1 beats -2. -3 and +2.5 both score 3, and the
    // lower one is taken.
    const Case cases[] = {
        { "unpitched takes 0", unpitched, {}, 0.0 },
        { "pitched against no harmony", majorTriad, {}, std::nullopt },
        { "triad in C major", majorTriad, cMajor, 0.0 },
        { "triad in G major", majorTriad, gMajor, 0.0 },
        { "-1 beats +1", { 0 }, { 11, 1 }, -1.0 },
        { "+1 beats -2", { 0 }, { 10, 1 }, 1.0 },
        { "-3 ties +2.5 and wins as the lower", { 0 }, { 9, 2.5 }, -3.0 },
        { "+2 beats -3", { 0 }, { 9, 2 }, 2.0 },
        { "down 2.5 ties up 2", { 0 }, { 9.5, 2 }, -2.5 },
        { "nothing fits", { 0, 1, 2 }, cMajor, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TranspositionBuffer scratch;
        // Runs the form that needs no buffer and the form with a caller's buffer through the same
        // checks.
        for (const auto& result : { chooseFittingTransposition (c.sample, c.harmony),
                                    chooseFittingTransposition (c.sample, c.harmony, scratch) })
        {
            ASSERT_EQ (c.expected.has_value(), result.has_value());
            if (c.expected.has_value())
            {
                EXPECT_NEAR (*c.expected, *result, 1e-9);
            }
        }
    }
}

TEST (HarmonyFitting, StackFormAgreesWithTheListFormOnRandomHarmonies)
{
    // The fixed seed gives the same harmonies on each run, so a failure can be repeated.
    juce::Random random (1234);
    TranspositionBuffer scratch;

    for (int round = 0; round < 2000; ++round)
    {
        HarmonyPitches harmony;
        // Sizes run from 0 to 12, so empty harmonies occur too. Likewise the 0 to 4 pitch classes
        // below include unpitched samples.
        const auto size = random.nextInt (13);
        for (int i = 0; i < size; ++i)
            harmony.push_back (random.nextBool() ? (double) random.nextInt (12) : random.nextDouble() * 12.0);

        std::vector<int> sample;
        const auto pcs = random.nextInt (5);
        for (int i = 0; i < pcs; ++i)
            sample.push_back (random.nextInt (12));

        const auto list = chooseFittingTransposition (sample, harmony);
        const auto stack = chooseFittingTransposition (sample, harmony, scratch);
        ASSERT_EQ (list.has_value(), stack.has_value());
        if (list.has_value())
        {
            // Compared exactly, without a tolerance: the two forms have to arrive at the same
            // double.
            ASSERT_EQ (*list, *stack);
        }
    }
}

TEST (HarmonyFitting, PreferredIndexKeepsTheEarlierOnTies)
{
    const double values[] = { -3.0, -1.0, 0.5, 2.5 };
    // With no candidates there is no index to return, and -1 says so.
    EXPECT_EQ (-1, indexOfPreferredTransposition (values, 0));
    EXPECT_EQ (1, indexOfPreferredTransposition (values, 4));  // -1 scores 1, 0.5 scores 1: earlier wins
    EXPECT_EQ (0, indexOfPreferredTransposition (values + 3, 1));

    const double tie[] = { -3.0, 2.5 };
    // -3 scores 3 and 2.5 scores 2.5 + 0.5 = 3. As candidates are in ascending order, keeping the
    // earlier one means taking the lower transposition.
    EXPECT_EQ (0, indexOfPreferredTransposition (tie, 2));
}

TEST (HarmonyFitting, CollectsAtMost256Candidates)
{
    TranspositionBuffer buffer;
    // NaN equals nothing, so an element that was counted but not written would fail the
    // comparisons below.
    buffer.fill (std::numeric_limits<double>::quiet_NaN());

    // The window holds 2001 whole semitones. The buffer takes the lowest 256 of them, from -1000
    // to -1000 + 255 = -745.
    EXPECT_EQ (256, collectTranspositions (unpitched, cMajor, 0.0, -1000.0, 1000.0, buffer));
    EXPECT_EQ (-1000.0, buffer[0]);
    EXPECT_EQ (-745.0, buffer[255]);

    HarmonyPitches dense;
    // 300 pitches 0.04 apart cover the octave evenly, so the 14 semitones of the window offer
    // about 350 places, more than the buffer can hold.
    for (int i = 0; i < 300; ++i)
        dense.push_back (i * 0.04);

    const auto count = collectTranspositions ({ 0 }, dense, 0.0, -9.0, 5.0, buffer);
    EXPECT_LE (count, 256);
    EXPECT_GT (count, 100);
    // Checks ascending order and the merging of near duplicates in one go, since a step backwards
    // would give a negative difference.
    for (int i = 1; i < count; ++i)
        EXPECT_GE (buffer[(size_t) i] - buffer[(size_t) i - 1], 0.005);
}

TEST (HarmonyFitting, AbsurdWindowsEndAtOnce)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    TranspositionBuffer buffer;

    // Nothing fits here, so the buffer never fills up and cannot end the search. An infinite
    // window must still return.
    EXPECT_EQ (0, collectTranspositions ({ 0, 1, 2 }, cMajor, 0.0, -9.0, inf, buffer));
    EXPECT_FALSE (stepFittingTransposition ({ 0, 1, 2 }, cMajor, 1, -inf, inf).has_value());
    // Here candidates keep turning up, and the full buffer ends the search.
    EXPECT_EQ (256, collectTranspositions (majorTriad, cMajor, 0.0, -9.0, inf, buffer));
    // A NaN bound, or a NaN offset on the next line, gives no candidates. Comparisons with NaN are
    // false, so such a value could otherwise slip through a range test.
    EXPECT_EQ (0, collectTranspositions (majorTriad, cMajor, 0.0, nan, 5.0, buffer));
    EXPECT_EQ (0, collectTranspositions (majorTriad, cMajor, nan, -9.0, 5.0, buffer));
    // Near 1e300 adding an octave does not change a double, so a loop that only adds to its
    // position would stand still. Only the upper limit of the count is asked for.
    EXPECT_LE (collectTranspositions (majorTriad, cMajor, 0.0, -1e300, 1e300, buffer), 256);
    EXPECT_LE (collectTranspositions (unpitched, cMajor, 0.0, -1e300, 1e300, buffer), 256);
}

TEST (HarmonyFitting, OffsetMovesTheSampleBeforeFitting)
{
    TranspositionBuffer buffer;
    // The triad moved up by 2 (D major) fits C major at -2 + {-7, -5, 0, 5}.
    const auto count = collectTranspositions (majorTriad, cMajor, 2.0, -9.0, 5.0, buffer);
    // The last value is -2 + 7: the 7 that was above the window without the offset now lands on
    // its upper edge. -9 and 5 both count, so the window includes its ends.
    expectValues ({ -9, -7, -2, 3, 5 }, buffer.data(), count);
}

TEST (HarmonyFitting, StepsThroughCandidatesFromThePreferredOne)
{
    struct Case { int steps; double lo, hi; double expected; };
    // In the standard window the candidates are -7, -5, 0 and 5, and 0 is preferred. Steps count
    // from there and stop at the ends, so -3 steps still give -7. The extreme step counts would
    // overflow if they were simply added to an index. In the window from 6 to 24 the preferred
    // range is empty, and the result is 7.
    const Case cases[] = {
        { 0, -9, 5, 0 }, { 1, -9, 5, 5 }, { -1, -9, 5, -5 }, { -2, -9, 5, -7 }, { -3, -9, 5, -7 },
        { 2, -9, 5, 5 },
        { std::numeric_limits<int>::max(), -24, 24, 24 },   // highest candidate
        { std::numeric_limits<int>::min(), -24, 24, -24 },  // lowest candidate
        { 1, -24, 24, 5 },                                  // preferred still chosen in -9..5
        { 0, 6, 24, 7 },                                    // no candidate in the standard window
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.steps);
        const auto r = stepFittingTransposition (majorTriad, cMajor, c.steps, c.lo, c.hi);
        ASSERT_TRUE (r.has_value());
        EXPECT_NEAR (c.expected, *r, 1e-9);
    }

    // Without a candidate there is nothing to step from, so the result is empty whatever the
    // number of steps.
    EXPECT_FALSE (stepFittingTransposition (majorTriad, {}, 1, -9, 5).has_value());
}

TEST (HarmonyFitting, StepsThroughASecondHarmony)
{
    // In the window used below the triad fits this harmony only at 0, which leaves nothing to step
    // to on either side.
    const HarmonyPitches cTriad { 0, 4, 7 };
    struct Case { const char* what; int stepsA; const HarmonyPitches* second; int stepsB; std::optional<double> expected; };
    // stepsA moves within the first harmony and gives r; stepsB then moves from r among the
    // candidates of the second. Without a second harmony the two are added: -1 and -1 go from 0
    // down to -7. When the second harmony has no candidate in the wanted direction, r is kept.
    const Case cases[] = {
        { "no second harmony adds the steps", 1, nullptr, 0, 5.0 },
        { "no second harmony, -1 - 1", -1, nullptr, -1, -7.0 },
        { "no second harmony clamps to 36", 0, nullptr, 1000, 5.0 },
        { "stepsB 0 gives the first result", 1, &cMajor, 0, 5.0 },
        { "next above in the second", 0, &cMajor, 1, 5.0 },
        { "next below in the second", 0, &cMajor, -1, -5.0 },
        { "far below clamps to the lowest", 0, &cMajor, -5, -7.0 },
        { "far above clamps to the highest", 0, &cMajor, 5, 5.0 },
        { "nothing above keeps r", 0, &cTriad, 1, 0.0 },
        { "nothing below keeps r", 0, &cTriad, -1, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = stepTransposition (majorTriad, cMajor, c.stepsA, c.second, c.stepsB, -9, 5);
        ASSERT_EQ (c.expected.has_value(), r.has_value());
        if (c.expected.has_value())
        {
            EXPECT_NEAR (*c.expected, *r, 1e-9);
        }
    }

    // The second harmony cannot stand in for the first: with no r there is no result.
    EXPECT_FALSE (stepTransposition (majorTriad, {}, 0, &cMajor, 1, -9, 5).has_value());
}

TEST (HarmonyFitting, ScaleCorrectionTableFollowsTheFamilies)
{
    const auto& table = scaleCorrectionTable();
    // Four families have 12 rows each. The symmetric scales repeat after 3, 4 and 2 semitones, so
    // they have only that many different forms: 48 + 3 + 4 + 2 = 57. The test stops here on
    // another size, because rows are read by fixed index below.
    ASSERT_EQ (57u, table.size());

    // Family starts: acoustic 0, diatonic 12, harmonic major 24, harmonic minor 36, octatonic 48,
    // hexatonic 51, whole tone 55.
    EXPECT_EQ ((int) maskOf ({ 0, 2, 4, 6, 7, 9, 10 }), table[0].mask);
    EXPECT_EQ ((int) cMajorMask, table[12].mask);
    EXPECT_EQ ((int) cHarmonicMajorMask, table[24].mask);
    EXPECT_EQ ((int) maskOf ({ 0, 2, 3, 5, 7, 8, 11 }), table[36].mask);
    EXPECT_EQ ((int) maskOf ({ 0, 1, 3, 4, 6, 7, 9, 10 }), table[48].mask);
    EXPECT_EQ ((int) hexatonicMask, table[51].mask);
    EXPECT_EQ ((int) maskOf ({ 0, 2, 4, 6, 8, 10 }), table[55].mask);
    EXPECT_EQ ((int) maskOf ({ 1, 3, 5, 7, 9, 11 }), table[56].mask);

    // Diatonic at root 2: D major, 3 -> 2 and 8 -> 7.
    const auto& dMajor = table[14];
    EXPECT_EQ ((int) maskOf ({ 2, 4, 6, 7, 9, 11, 1 }), dMajor.mask);
    EXPECT_EQ (2, dMajor.target[3]);
    EXPECT_EQ (7, dMajor.target[8]);

    std::set<int> masks;
    for (const auto& row : table)
    {
        masks.insert (row.mask);
        for (int pc = 0; pc < 12; ++pc)
        {
            const auto target = row.target[(size_t) pc];
            // A target has to be a member of its own scale, and a member has to map to itself;
            // otherwise correction would move notes that already fit.
            EXPECT_TRUE ((row.mask >> target) & 1) << "row " << row.mask << " pc " << pc;
            if ((row.mask >> pc) & 1)
            {
                EXPECT_EQ (pc, target);
            }
        }
    }
    // Equal masks would collapse in the set, so 57 entries show that no scale is in the table
    // twice.
    EXPECT_EQ (57u, masks.size());
}

TEST (NoteCorrection, QuantisesAgainstAMaskInEveryMode)
{
    struct Case { const char* what; int note, mode; uint32_t mask; bool skipTable; int expected; };
    // For harmonic major the table sends 63 up to 64, while skipTable picks 62, the first of two
    // equally near. Note 127 in the hexatonic scale aims at 128 and drops an octave to 116; a
    // target below 0 gives -1 instead. The stack modes count keys from 60 and use the count as a
    // scale degree: chromatic 66 is degree 6, so 71 in C major, and white F is degree 3, so 72 in
    // the triad. A mask without a pitch class leaves the note alone.
    const Case cases[] = {
        { "corrective C major 61", 61, correctionCorrective, cMajorMask, false, 60 },
        { "corrective C major 66", 66, correctionCorrective, cMajorMask, false, 65 },
        { "corrective C major 70", 70, correctionCorrective, cMajorMask, false, 69 },
        { "corrective C major member", 64, correctionCorrective, cMajorMask, false, 64 },
        { "corrective harmonic major 63", 63, correctionCorrective, cHarmonicMajorMask, false, 64 },
        { "corrective harmonic major 70", 70, correctionCorrective, cHarmonicMajorMask, false, 71 },
        { "skipTable takes the nearest", 63, correctionCorrective, cHarmonicMajorMask, true, 62 },
        { "triad 62, first of two equally near", 62, correctionCorrective, triadMask, false, 60 },
        { "triad 66", 66, correctionCorrective, triadMask, false, 67 },
        { "triad 69", 69, correctionCorrective, triadMask, false, 67 },
        { "corrective above 127 drops an octave", 127, correctionCorrective, hexatonicMask, false, 116 },
        { "corrective below 0 is dropped", 1, correctionCorrective, maskOf ({ 7 }), false, -1 },
        { "unknown mode is corrective", 61, 99, cMajorMask, false, 60 },
        { "negative mode is corrective", 61, -1, cMajorMask, false, 60 },
        { "filter keeps members", 60, correctionFilter, cMajorMask, false, 60 },
        { "filter drops others", 61, correctionFilter, cMajorMask, false, -1 },
        { "filter drops off-triad notes", 62, correctionFilter, triadMask, false, -1 },
        { "stack chromatic 60", 60, correctionStackChromatic, cMajorMask, false, 60 },
        { "stack chromatic 61", 61, correctionStackChromatic, cMajorMask, false, 62 },
        { "stack chromatic 62", 62, correctionStackChromatic, cMajorMask, false, 64 },
        { "stack chromatic 66", 66, correctionStackChromatic, cMajorMask, false, 71 },
        { "stack chromatic 67", 67, correctionStackChromatic, cMajorMask, false, 72 },
        { "stack chromatic 59", 59, correctionStackChromatic, cMajorMask, false, 59 },
        { "stack chromatic 53", 53, correctionStackChromatic, cMajorMask, false, 48 },
        { "stack chromatic triad 61", 61, correctionStackChromatic, triadMask, false, 64 },
        { "stack chromatic above 127 is dropped", 127, correctionStackChromatic, cMajorMask, false, -1 },
        { "stack chromatic below 0 is dropped", 0, correctionStackChromatic, maskOf ({ 0 }), false, -1 },
        { "stack white C", 60, correctionStackWhite, cMajorMask, false, 60 },
        { "stack white D", 62, correctionStackWhite, cMajorMask, false, 62 },
        { "stack white black key", 61, correctionStackWhite, cMajorMask, false, -1 },
        { "stack white triad D", 62, correctionStackWhite, triadMask, false, 64 },
        { "stack white triad E", 64, correctionStackWhite, triadMask, false, 67 },
        { "stack white triad F", 65, correctionStackWhite, triadMask, false, 72 },
        { "stack white triad B below", 59, correctionStackWhite, triadMask, false, 55 },
        { "stack white 127 in C major", 127, correctionStackWhite, cMajorMask, false, 127 },
        { "stack white above 127 is dropped", 127, correctionStackWhite, maskOf ({ 11 }), false, -1 },
        { "off", 61, correctionOff, cMajorMask, false, 61 },
        { "empty mask", 61, correctionFilter, 0, false, 61 },
        { "mask bits above 16 only", 61, correctionFilter, 1u << 20, false, 61 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.expected, quantiseNoteToMask (c.note, c.mode, c.mask, c.skipTable)) << c.what;
}

TEST (NoteCorrection, QuantisesAgainstPitchesWithMicrotonalOffsets)
{
    struct Case { const char* what; int note, mode; HarmonyPitches harmony; std::optional<double> expected; };
    // A pitch is rounded to its pitch class and its offset is added back afterwards: 3.9 counts as
    // 4, so note 64 becomes 63.9. When two pitches round to the same class, the one with the
    // smaller offset wins, and the first on a tie. The tie uses 3.75 and 4.25 because binary
    // doubles hold them exactly. Here an empty optional marks a dropped note, where the mask form
    // returns -1.
    const Case cases[] = {
        { "off", 61, correctionOff, cMajor, 61.0 },
        { "empty harmony", 61, correctionFilter, {}, 61.0 },
        { "C major like the mask", 61, correctionCorrective, cMajor, 60.0 },
        { "wrapped scale", 61, correctionCorrective, gMajor, 60.0 },
        { "G major F# stays", 66, correctionFilter, gMajor, 66.0 },
        { "microtonal member", 64, correctionCorrective, { 0, 4.1, 7 }, 64.1 },
        { "microtonal target", 63, correctionCorrective, { 0, 4.1, 7 }, 64.1 },
        { "pitch below a pitch class", 64, correctionCorrective, { 0, 3.9, 7 }, 63.9 },
        { "12 wraps to pitch class 0", 60, correctionFilter, { 12, 4, 7 }, 60.0 },
        { "first of two equally close keeps its offset", 64, correctionCorrective, { 3.75, 4.25 }, 63.75 },
        { "closer one wins", 64, correctionCorrective, { 3.75, 4.125 }, 64.125 },
        { "dropped by the filter", 61, correctionFilter, cMajor, std::nullopt },
        { "dropped black key", 61, correctionStackWhite, cMajor, std::nullopt },
        { "non-finite pitches are ignored", 61, correctionFilter,
          { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300, 1 }, 61.0 },
    };

    for (const auto& c : cases)
    {
        const auto r = quantiseNoteToPitches (c.note, c.mode, c.harmony, false);
        ASSERT_EQ (c.expected.has_value(), r.has_value()) << c.what;
        if (c.expected.has_value())
        {
            // The tolerance is needed because offsets such as 0.1 have no exact double.
            EXPECT_NEAR (*c.expected, *r, 1e-9) << c.what;
        }
    }
}

TEST (NoteCorrection, MovesAndDegrees)
{
    EXPECT_EQ (60, shortestMoveToPitchClass (66, 6, 0));   // six semitones go down
    EXPECT_EQ (72, shortestMoveToPitchClass (67, 7, 0));   // five up
    EXPECT_EQ (55, shortestMoveToPitchClass (55, 7, 7));
    EXPECT_EQ (60, moveToNearestInMask (61, maskOf ({ 0, 2 })));
    // 70 and 72 are equally near to 71. Pitch class 0 is tried before 10, so the result is 72:
    // ties go to the lower pitch class, not to the lower note.
    EXPECT_EQ (72, moveToNearestInMask (71, maskOf ({ 0, 10 })));
    // An empty mask leaves a note unchanged, but has no degrees to offer, so scaleDegreeToNote
    // returns -1 for it on the next line.
    EXPECT_EQ (61, moveToNearestInMask (61, 0));
    EXPECT_EQ (-1, scaleDegreeToNote (0, 0));
    EXPECT_EQ (60, scaleDegreeToNote (0, cMajorMask));
    EXPECT_EQ (59, scaleDegreeToNote (-1, cMajorMask));
    // Degree 0 is the lowest member of the octave starting at 60, which is 62 here. Degree -1 is
    // the highest member of the octave below, 48 + 9 = 57.
    EXPECT_EQ (62, scaleDegreeToNote (0, maskOf ({ 2, 9 })));
    EXPECT_EQ (57, scaleDegreeToNote (-1, maskOf ({ 2, 9 })));
    // The note for this degree would be far beyond the int range, so the result stops at the
    // largest int instead of wrapping.
    EXPECT_EQ (std::numeric_limits<int>::max(), scaleDegreeToNote (std::numeric_limits<int>::max(), maskOf ({ 0 })));
}

TEST (HarmonyFitting, AudioThreadFormsAllocateNothing)
{
    const HarmonyPitches microtonal { 0.1, 2.2, 4.3, 5.4, 7.5, 9.6, 11.7 };
    // A named vector made before counting starts. A list written into a call, as in the tests
    // above, would allocate during the count.
    const std::vector<int> single { 0 };
    TranspositionBuffer buffer;
    // Has to come after the harmonies and the buffer, so that building them is not counted.
    allocationcount::Scope allocations;

    collectTranspositions (majorTriad, cMajor, 0.0, -9.0, 5.0, buffer);
    collectTranspositions (unpitched, cMajor, 0.0, -9.0, 5.0, buffer);
    chooseFittingTransposition (majorTriad, gMajor, buffer);
    indexOfPreferredTransposition (buffer.data(), 4);
    stepFittingTransposition (majorTriad, cMajor, 2, -24.0, 24.0);
    stepTransposition (majorTriad, cMajor, 1, &gMajor, -1, -9.0, 5.0);
    stepTransposition (single, microtonal, 1, nullptr, 1, -9.0, 5.0);
    // The results are dropped on purpose: only the number of allocations matters, and it has to
    // stay 0 in each mode.
    for (int mode = 0; mode < 5; ++mode)
    {
        quantiseNoteToMask (63, mode, cHarmonicMajorMask, false);
        quantiseNoteToPitches (63, mode, microtonal, false);
    }

    EXPECT_EQ (0, allocations.count());
}
