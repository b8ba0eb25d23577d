/*
 * Checks how sample names are turned into pitch, dynamic level, round robin, base name and sort
 * order. Most tests walk a table of names and compare each row with the values it should give;
 * others call a helper directly with a few chosen inputs. The loops use EXPECT macros, which do
 * not stop a test, so one failing row does not hide the rows after it, and the name streamed into
 * the message tells which row failed. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include "library/SampleNameParser.h"

#include <algorithm>

using namespace KeyMapping;

namespace
{
// Pitch classes count semitones up from C = 0. In rows with found = false the two numbers are
// placeholders that the test does not read.
struct NoteCase
{
    const char* name;
    bool found;
    int pitchClass;
    int octave;
};

// An accidental can carry a note over the octave border: Cb4 is one semitone below C4, hence pitch
// class 11 in octave 3, and B#3 is 0 in octave 4. With two notes in a name the last one counts, so
// "Strings_G2_C3" gives C3.
const NoteCase noteCases[] = {
    { "Piano_F#3_ff_rr2", true, 6, 3 },
    { "Bass_A1_V100", true, 9, 1 },
    { "Eb-1", true, 3, -1 },
    { "Cb4", true, 11, 3 },
    { "B#3", true, 0, 4 },
    { "Strings_G2_C3", true, 0, 3 },
    { "C3_", true, 0, 3 },
    { "C3.", true, 0, 3 },
    { "(F#4)", true, 6, 4 },
    { "Lead Eb2", true, 3, 2 },
    { "gs-2", true, 8, -2 },
    { "Af0", true, 8, 0 },
    { "C-3", false, 0, 0 },
    { "C10", false, 0, 0 },
    { "C3b2", false, 0, 0 },
    { "C3x", false, 0, 0 },
    { "Bass", false, 0, 0 },
    { "Grand", false, 0, 0 },
    { "C", false, 0, 0 },
    { "C-", false, 0, 0 },
    { "Cb", false, 0, 0 },
    { "CS3", false, 0, 0 },   // upper-case S is no accidental
    { "xC3", false, 0, 0 },
    { "9C3", false, 0, 0 },
    { "", false, 0, 0 },
    { "\xc3\xa9" "C3", true, 0, 3 }, // a non-ASCII byte separates
};
} // namespace

TEST (SampleNameParser, NoteNamesFromATableOfNames)
{
    for (const auto& c : noteCases)
    {
        // -99 appears nowhere in the table, so a value written on a failed parse would show up.
        int pc = -99, oct = -99;
        const bool found = parseNoteName (c.name, pc, oct);
        EXPECT_EQ (found, c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ (pc, c.pitchClass) << c.name;
            EXPECT_EQ (oct, c.octave) << c.name;
        }
        else
        {
            EXPECT_EQ (pc, -99) << c.name << ": out-values are left alone";
            EXPECT_EQ (oct, -99) << c.name;
        }
    }
}

TEST (SampleNameParser, FloorHelpers)
{
    // Plain C++ operators round toward zero, giving -1 % 12 == -1 and -1 / 12 == 0. The floor
    // versions keep the remainder in 0..11: -1 = -1 * 12 + 11.
    EXPECT_EQ (floorMod (-1, 12), 11);
    EXPECT_EQ (floorMod (-12, 12), 0);
    EXPECT_EQ (floorMod (13, 12), 1);
    EXPECT_EQ (floorDiv (-1, 12), -1);
    EXPECT_EQ (floorDiv (-12, 12), -1);
    EXPECT_EQ (floorDiv (-13, 12), -2);
    EXPECT_EQ (floorDiv (11, 12), 0);
}

TEST (SampleNameParser, PitchClassSetKeepsFirstAppearance)
{
    // Values are reduced modulo 12 before duplicates are dropped: 16 becomes 4, which is already
    // present, and -1 becomes 11. The result is not sorted.
    EXPECT_EQ (pitchClassSet ({ 4, 16, 0, -1, 11, 7, 4 }), (std::vector<int> { 4, 0, 11, 7 }));
    EXPECT_TRUE (pitchClassSet ({}).empty());
}

TEST (SampleNameParser, DynamicLevels)
{
    // 0 means that the word is no dynamic. With the flag off, full Italian words such as "piano"
    // give 0 too.
    const std::pair<const char*, int> plain[] = {
        { "ppp", 1 }, { "pp", 2 }, { "p", 3 }, { "mp", 4 }, { "mf", 5 }, { "f", 6 }, { "ff", 7 }, { "fff", 8 },
        { "ffff", 9 }, { "fffff", 10 }, { "ffffff", 0 }, { "soft", 3 }, { "MEDIUM", 5 }, { "Med", 5 },
        { "loud", 7 }, { "hard", 7 }, { "fortissimo", 0 }, { "piano", 0 }, { "", 0 }, { "mfx", 0 },
    };
    for (const auto& [word, level] : plain)
        EXPECT_EQ (dynamicLevel (word, false), level) << word;

    const std::pair<const char*, int> italian[] = {
        { "pianissimo", 2 }, { "Piano", 3 }, { "mezzopiano", 4 }, { "mezzo", 5 }, { "mezzoforte", 5 },
        { "forte", 6 }, { "fortissimo", 7 }, { "mf", 5 }, { "allegro", 0 },
    };
    for (const auto& [word, level] : italian)
        EXPECT_EQ (dynamicLevel (word, true), level) << word;
}

namespace
{
// source is 1 when the value came from name, 2 when it came from second and 0 when there is none.
// token keeps the spelling found in the name, such as "V100".
struct TagCase
{
    const char* name;
    const char* second;
    int value;
    bool isMidi;
    const char* token;
    int source;
    int roundRobin;
};

// The last velocity tag in a name wins: "ff_vel100" gives 100, "vel100_ff" gives 7. A second
// string that holds a dynamic overrides the name, while an unknown word such as "allegro" leaves
// the name in charge. "low" and "high" count only together with "velocity", and a single r needs a
// digit before it, so "3r2" is round robin 2 but "r2" is none.
const TagCase tagCases[] = {
    { "Piano_F#3_ff_rr2", "", 7, false, "ff", 1, 2 },
    { "Bass_A1_V100", "", 100, true, "V100", 1, 0 },
    { "Kick_ff_vel100", "", 100, true, "vel100", 1, 0 },
    { "Kick_vel100_ff", "", 7, false, "ff", 1, 0 },
    { "Kick_vel007", "", 7, true, "vel007", 1, 0 },
    { "Kick_velo", "", 0, false, "", 0, 0 },
    { "Kick_vel5x", "", 0, false, "", 0, 0 },
    { "Kick_V0", "", 0, false, "", 0, 0 },
    { "Kick_V128", "", 0, false, "", 0, 0 },
    { "Kick_vel1000", "", 0, false, "", 0, 0 },
    { "Pad_low_velocity", "", 3, false, "low", 1, 0 },
    { "Pad_high_velocity", "", 7, false, "high", 1, 0 },
    { "Pad_low", "", 0, false, "", 0, 0 },
    { "Grand_Piano_C4", "", 0, false, "", 0, 0 },
    { "Grand_Piano_C4", "piano", 3, false, "piano", 2, 0 },
    { "Grand_C4_ff_vel100", "piano", 3, false, "piano", 2, 0 },
    { "Grand_C4_ff", "allegro", 7, false, "ff", 1, 0 },
    { "Snare_r2", "", 0, false, "", 0, 0 },
    { "Snare_3r2", "", 0, false, "", 0, 2 },
    { "Snare_C4r2", "", 0, false, "", 0, 2 },
    { "Snare_12rr1", "", 0, false, "", 0, 1 },
    { "Snare_rr0", "", 0, false, "", 0, 0 },
    { "Snare_rr1000", "", 0, false, "", 0, 0 },
    { "Snare_Barr2", "", 0, false, "", 0, 0 },
    { "Hit_grp3", "", 0, false, "", 0, 3 },
    { "Hit_rr2_grp3", "", 0, false, "", 0, 3 },
    { "Hit_grp3_rr2", "", 0, false, "", 0, 2 },
    { "Hit_grp1234", "", 0, false, "", 0, 0 },
    { "Hit_rr2_3r4", "", 0, false, "", 0, 2 },   // the single-r rule waits while a round robin is set
};
} // namespace

TEST (SampleNameParser, VelocityAndRoundRobinTags)
{
    for (const auto& c : tagCases)
    {
        const auto tag = parseVelocityTag (c.name, c.second);
        const auto label = std::string (c.name) + " / " + c.second;
        EXPECT_EQ (tag.value, c.value) << label;
        EXPECT_EQ (tag.isMidiVelocity, c.isMidi) << label;
        EXPECT_EQ (tag.token, c.token) << label;
        EXPECT_EQ (tag.source, c.source) << label;
        EXPECT_EQ (tag.roundRobin, c.roundRobin) << label;
    }
}

TEST (SampleNameParser, BaseNames)
{
    // Stripping is looser than tag parsing: "r2" and "rr12345" vanish from the base name although
    // "Snare_r2" yields no round robin number above. Dynamic words go, but "V100" stays; leading
    // digits go, but trailing ones stay.
    const std::pair<const char*, const char*> cases[] = {
        { "Piano_F#3_ff_rr2", "Piano F#3" },
        { "Piano_C4_ff_rr2", "Piano C4" },
        { "Piano_C4_p_rr1", "Piano C4" },
        { "Snare_r2", "Snare" },
        { "Snare_3r2", "Snare 3" },
        { "Snare_5rr2", "Snare 5" },
        { "Snare_C4r2", "Snare C4" },
        { "Snare_Kr2", "Snare Kr2" },
        { "Snare_Barr2", "Snare Barr2" },
        { "Snare_rr12345", "Snare" },
        { "Hit_grp3", "Hit" },
        { "Hit_grp12345", "Hit" },
        { "01Kick", "Kick" },
        { "01_Kick", "Kick" },
        { "Kick_01", "Kick 01" },
        { "Bass_A1_V100", "Bass A1 V100" },
        { "  Pad -- mf  (soft) ", "Pad" },
        { "", "" },
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ (baseName (name), base) << name;
}

// Flags line up with the names by index. In the second case A has level 5 and B takes 6 from
// "forte", so both are variants, while C has no value and stays false.
TEST (SampleNameParser, VariantFlags)
{
    // Only one distinct value: no velocity variants, round robins still count.
    EXPECT_EQ (findVariants ({ "A_mf", "B_mf", "C_mf_rr2" }, {}), (std::vector<bool> { false, false, true }));
    // Two distinct values, one taken from a second string; the missing second strings are empty.
    EXPECT_EQ (findVariants ({ "A_mf", "B", "C" }, { "", "forte" }), (std::vector<bool> { true, true, false }));
    // MIDI numbers and levels count together as plain integers: 5 and 5 are one value.
    EXPECT_EQ (findVariants ({ "A_v5", "B_mf" }, {}), (std::vector<bool> { false, false }));
    EXPECT_TRUE (findVariants ({}, {}).empty());
}

TEST (SampleNameParser, NumericTokens)
{
    auto pairs = [] (const std::string& name)
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& t : numericTokens (name))
            out.emplace_back (t.positionFromEnd, t.value);
        return out;
    };
    // Positions count all tokens from the end, including words: 64 is at 0, "vel" at 1 and 021 at
    // 2.
    EXPECT_EQ (pairs ("Piano_021_vel_64"), (std::vector<std::pair<int, int>> { { 2, 21 }, { 0, 64 } }));
    // 128 and the four-digit 0064 are not reported but still take up positions, which puts 000 at
    // 3.
    EXPECT_EQ (pairs ("Organ 000 128 0064 127"), (std::vector<std::pair<int, int>> { { 3, 0 }, { 0, 127 } }));
    EXPECT_EQ (pairs ("C#4_60"), (std::vector<std::pair<int, int>> { { 0, 60 } }));
    EXPECT_TRUE (pairs ("Kick60").empty());
}

TEST (SampleNameParser, NaturalOrder)
{
    EXPECT_TRUE (naturalLess ("Kick_2", "Kick_10"));
    EXPECT_FALSE (naturalLess ("Kick_10", "Kick_2"));
    // False in both directions means a tie: case and leading zeros do not affect the order.
    EXPECT_FALSE (naturalLess ("kick_02", "Kick_2"));
    EXPECT_FALSE (naturalLess ("Kick_2", "kick_02"));
    EXPECT_TRUE (naturalLess ("Kick", "Kick_1"));
    EXPECT_FALSE (naturalLess ("Kick_1", "Kick"));
    EXPECT_TRUE (naturalLess ("a", "B"));
    EXPECT_TRUE (naturalLess ("x9y", "x10"));
    EXPECT_FALSE (naturalLess ("same", "same"));
    EXPECT_TRUE (naturalLess ("z", "\xc3\xa9")); // bytes above 0x7f sort after ASCII

    std::vector<std::string> names { "Pad_10", "pad_2", "Pad_1", "Pad_02", "Pad" };
    // "pad_2" and "Pad_02" tie, so the expected list relies on the stable sort keeping their input
    // order; std::sort could swap them.
    std::stable_sort (names.begin(), names.end(), naturalLess);
    EXPECT_EQ (names, (std::vector<std::string> { "Pad", "Pad_1", "pad_2", "Pad_02", "Pad_10" }));
}
