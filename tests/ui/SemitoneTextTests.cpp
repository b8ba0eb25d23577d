/*
 * Checks that formatSemitones turns a number of semitones into a signed text with at most two
 * decimals and the unit "st".
 */
#include <gtest/gtest.h>
#include "ui/SemitoneText.h"

#include <limits>

TEST (SemitoneText, RoundsToHundredthsAndSignsEveryValue)
{
    // Trailing zeros are dropped after rounding: 2.999 becomes 3.00 and reads "+3st".
    const std::pair<double, const char*> cases[] = {
        { 2.0, "+2st" },
        { 0.0, "+0st" },
        { -0.0, "+0st" },
        { -0.004, "+0st" },     // rounds to -0: no negative zero
        { -0.001, "+0st" },
        { 0.004, "+0st" },
        { -1.5, "-1.5st" },
        { 0.125, "+0.13st" },   // halves away from zero
        { -0.125, "-0.13st" },
        { 2.999, "+3st" },
        { 2.994, "+2.99st" },
        { 12.25, "+12.25st" },
        { -9.0, "-9st" },
        { 5.0, "+5st" },
        { 0.5, "+0.5st" },
        { -24.0, "-24st" },
        { 1.0e12, "+1000000000000st" },
    };
    for (const auto& [semitones, text] : cases)
        EXPECT_EQ (formatSemitones (semitones), text) << semitones;
}

TEST (SemitoneText, NonFiniteValuesGiveAText)
{
    EXPECT_EQ (formatSemitones (std::numeric_limits<double>::infinity()), "+infst");
    // Only the ending is checked, because the sign printed for a NaN can vary.
    EXPECT_TRUE (formatSemitones (std::numeric_limits<double>::quiet_NaN()).endsWith ("nanst"));
}
