#include <gtest/gtest.h>

#include "library/NumberInference.h"

using namespace KeyMapping;

namespace
{
TuningMeasurement measuredAt (int key, double cents = 0.0, double spread = 0.0)
{
    TuningMeasurement m;
    m.valid = true;
    m.key = key;
    m.pitchClass = key % 12;
    m.cents = cents;
    m.spread = spread;
    m.octaveEvidence = 99.0;
    return m;
}

// Clues for a name the way the folder key map fills them.
NameClues cluesFor (const std::string& name, int singlePitchClass = -1, bool variant = false,
                    TuningMeasurement measurement = {})
{
    NameClues c;
    int pc = 0, octave = 0;
    if (parseNoteName (name, pc, octave))
    {
        c.notePitchClass = pc;
        c.noteKey = pc + 12 * octave + 24;
    }
    c.singlePitchClass = singlePitchClass;
    c.numbers = numericTokens (name);
    c.baseName = baseName (name);
    c.variant = variant;
    c.measurement = measurement;
    return c;
}

std::vector<NameClues> organ (bool measured, int measuredOffset = 0)
{
    std::vector<NameClues> clues;
    for (int key = 36; key <= 47; ++key)
        clues.push_back (cluesFor ("Organ_" + std::to_string (key), key % 12, false,
                                   measured ? measuredAt (key + measuredOffset) : TuningMeasurement {}));
    return clues;
}
} // namespace

TEST (NumberInference, NumbersThatNameKeysAreTakenAsTheyAre)
{
    const auto results = inferFromNumbers (organ (false));
    ASSERT_EQ (results.size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (results[(size_t) i].kind, 1);
        EXPECT_EQ (results[(size_t) i].key, 36 + i);
        EXPECT_FALSE (results[(size_t) i].corrected);
        EXPECT_FALSE (results[(size_t) i].hasTune);
    }
}

TEST (NumberInference, MeasurementsThatAgreeConfirmTheConvention)
{
    const auto agreeing = inferFromNumbers (organ (true));
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (agreeing[(size_t) i].kind, 2);
        EXPECT_EQ (agreeing[(size_t) i].key, 36 + i);
        EXPECT_TRUE (agreeing[(size_t) i].hasTune);
    }

    // Audio an octave above the numbers: the convention's offset follows the audio.
    const auto octaveUp = inferFromNumbers (organ (true, 12));
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (octaveUp[(size_t) i].kind, 2);
        EXPECT_EQ (octaveUp[(size_t) i].key, 48 + i);
    }
}

TEST (NumberInference, TooFewKnownPitchClassesInferNothing)
{
    auto clues = organ (false);
    clues.resize (2);
    for (const auto& r : inferFromNumbers (clues))
    {
        EXPECT_EQ (r.kind, 0);
        EXPECT_EQ (r.key, -1);
    }
}

TEST (NumberInference, NumbersWithAnOffsetAndAPosition)
{
    // Numbers count from 1 at C-1 upward in the middle of the name: value + 11 gives the pitch class.
    std::vector<NameClues> clues;
    for (int n = 1; n <= 6; ++n)
        clues.push_back (cluesFor ("Harp_" + std::to_string (n + 48) + "_take2", (n + 48 + 11) % 12));
    const auto results = inferFromNumbers (clues);
    for (int n = 1; n <= 6; ++n)
    {
        EXPECT_EQ (results[(size_t) n - 1].kind, 1);
        EXPECT_EQ (results[(size_t) n - 1].key, n + 48 + 11);
    }
}

TEST (NumberInference, TheAudioCorrectsAWrongNoteTag)
{
    std::vector<NameClues> clues {
        cluesFor ("Pno_C3", -1, false, measuredAt (60)),
        cluesFor ("Pno_D3", -1, false, measuredAt (62)),
        cluesFor ("Pno_E3", -1, false, measuredAt (63)), // tagged E, sounds D#
        cluesFor ("Pno_F3", -1, false, measuredAt (65)),
        cluesFor ("Pno_G3", -1, false, measuredAt (67)),
    };
    const auto results = inferFromNumbers (clues);
    const int keys[] = { 60, 62, 63, 65, 67 };
    for (size_t i = 0; i < clues.size(); ++i)
    {
        EXPECT_EQ (results[i].kind, 2) << i;
        EXPECT_EQ (results[i].key, keys[i]) << i;
        EXPECT_EQ (results[i].corrected, i == 2) << i;
    }
}

TEST (NumberInference, OctaveConventionWithASplit)
{
    // The names' octaves change at A, not at C: the notes below A sound an octave above their names.
    std::vector<NameClues> clues;
    for (const auto& [name, key] : std::vector<std::pair<std::string, int>> {
             { "Gtr_C2", 60 }, { "Gtr_E2", 64 }, { "Gtr_G2", 67 }, { "Gtr_A2", 57 }, { "Gtr_B2", 59 } })
        clues.push_back (cluesFor (name, -1, false, measuredAt (key)));
    clues.push_back (cluesFor ("Gtr_D2")); // not measured: follows the convention
    const auto results = inferFromNumbers (clues);
    EXPECT_EQ (results[0].key, 60);
    EXPECT_EQ (results[3].key, 57);
    EXPECT_EQ (results[5].key, 62);
    EXPECT_EQ (results[5].kind, 3);
}

TEST (NumberInference, RoundRobinVariantsShareTheMiddleKey)
{
    const std::vector<NameClues> clues {
        cluesFor ("Tom_rr1", 7, true, measuredAt (55)),
        cluesFor ("Tom_rr2", 7, true, measuredAt (67)),
        cluesFor ("Tom_rr3", 7, true, measuredAt (67)),
        cluesFor ("Tom_rr4", 7, true), // not measured: takes the group's key
    };
    const auto results = inferFromNumbers (clues);
    EXPECT_EQ (results[0].key, 67);
    EXPECT_EQ (results[0].kind, 3);
    EXPECT_EQ (results[1].kind, 2);
    EXPECT_EQ (results[2].kind, 2);
    EXPECT_EQ (results[3].key, 67);
    EXPECT_EQ (results[3].kind, 3);
}

TEST (NumberInference, ChromaticRunsFillConsecutiveKeys)
{
    // Eight single-pitch samples without notes, C to G, three of them measured on 60, 62 and 64
    // (one an octave off): the run 60..67 fits with two hits of three.
    std::vector<NameClues> clues;
    const char* names[] = { "Bell_a", "Bell_b", "Bell_c", "Bell_d", "Bell_e", "Bell_f", "Bell_g", "Bell_h" };
    for (int i = 0; i < 8; ++i)
    {
        TuningMeasurement m;
        if (i == 0) m = measuredAt (60);
        if (i == 2) m = measuredAt (62);
        if (i == 4) m = measuredAt (76);
        clues.push_back (cluesFor (names[i], i, false, m));
    }
    auto results = inferFromNumbers (clues);
    // Hits 2 of 3 is below 0.8: no run; measured samples keep their measured keys.
    EXPECT_EQ (results[0].key, 60);
    EXPECT_EQ (results[4].key, 76);
    EXPECT_EQ (results[1].kind, 0);

    clues[4].measurement = measuredAt (64);
    results = inferFromNumbers (clues);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (results[(size_t) i].key, 60 + i) << i;
        EXPECT_EQ (results[(size_t) i].kind, (i == 0 || i == 2 || i == 4) ? 2 : 3) << i;
    }
}

TEST (NumberInference, TuningIsTheMedianOfAgreeingMeasurements)
{
    struct Case { std::vector<double> cents; std::vector<double> spreads; bool hasTune; double tune; };
    const Case cases[] = {
        { { 10.0, 14.0, 12.0 }, { 0, 0, 0 }, true, 12.0 },
        { { 10.0, 14.0 }, { 0, 0 }, true, 12.0 },
        { { 10.0, 40.0 }, { 0, 0 }, false, 0.0 },      // more than 20 cents apart
        { { -30.0, 40.0, 12.0 }, { 0, 20, 20 }, true, -30.0 }, // wide spreads do not count
        { { 49.0, 52.0, 55.0 }, { 0, 0, 0 }, false, 0.0 }, // median above 50 cents
    };
    for (const auto& c : cases)
    {
        std::vector<NameClues> clues;
        for (size_t i = 0; i < c.cents.size(); ++i)
            clues.push_back (cluesFor ("Vox_rr" + std::to_string (i + 1), 9, true, measuredAt (69, c.cents[i], c.spreads[i])));
        const auto results = inferFromNumbers (clues);
        for (const auto& r : results)
        {
            EXPECT_EQ (r.key, 69);
            EXPECT_EQ (r.hasTune, c.hasTune);
            if (c.hasTune)
            {
                EXPECT_DOUBLE_EQ (r.tuneCents, c.tune);
            }
        }
    }
}

TEST (NumberInference, NotesWithoutSupportInferNothing)
{
    // Note names, no numbers that explain them, no measurements: the names speak for themselves.
    const std::vector<NameClues> clues { cluesFor ("Flute_C4"), cluesFor ("Flute_D4"), cluesFor ("Flute_E4", -1, true) };
    for (const auto& r : inferFromNumbers (clues))
        EXPECT_EQ (r.kind, 0);
}
