/*
 * Checks how buildKeyMap turns a list of samples and a MapSettings into a KeyMap: which root each
 * zone gets, which keys and velocities it covers, and how samples on the same keys share them.
 * Mode 1 stretches zones across the keys between roots, mode 2 puts each zone on a single key, and
 * default settings let buildKeyMap choose between the two. A test fills in SampleInfo values
 * through the small helpers, builds a map and looks zones up by name, because zones come back
 * sorted rather than in input order. The per-key index lists must agree with the zones' own
 * ranges, which a shared check recomputes from scratch.
 */
#include <gtest/gtest.h>

#include "library/KeyMapping.h"

#include <functional>

using namespace KeyMapping;

namespace
{
// The name is real input, not just a label: buildKeyMap reads notes, velocity tags and round-robin
// tags from it. An empty pitch class list stands for an unpitched sample. Other fields keep their
// defaults, so a test sets only the flags it is about.
SampleInfo sample (const std::string& name, std::vector<int> pitchClasses = {})
{
    SampleInfo s;
    s.name = name;
    s.pitchClasses = std::move (pitchClasses);
    return s;
}

// Takes the sample by value and changes the copy, so the same base sample can appear in a table
// both with and without a manual root.
SampleInfo withRoot (SampleInfo s, double root)
{
    s.hasRoot = true;
    s.root = root;
    return s;
}

MapSettings settingsWithMode (int mode)
{
    MapSettings settings;
    settings.mode = mode;
    return settings;
}

// Returns a reference into map.zones, so the map must outlive it: bind the map to a variable
// first. If the name is missing, the failure is recorded and an empty static zone is returned,
// which lets the rest of the test run. With duplicate names the first match wins.
const Zone& zoneNamed (const KeyMap& map, const std::string& name)
{
    for (const auto& z : map.zones)
        if (z.name == name)
            return z;
    static const Zone none;
    ADD_FAILURE() << "no zone " << name;
    return none;
}

// The key lists hold exactly the zones whose range contains the key, in zone order.
void expectKeyListsMatchZones (const KeyMap& map)
{
    for (int k = 0; k < KeyMap::numKeys; ++k)
    {
        // Indices are collected in ascending order, so the comparison also catches a wrong order
        // or a zone listed twice. A zone with loKey above hiKey matches no key and must be in no
        // list.
        std::vector<uint16_t> expected;
        for (size_t i = 0; i < map.zones.size(); ++i)
            if (map.zones[i].loKey <= k && k <= map.zones[i].hiKey)
                expected.push_back ((uint16_t) i);
        EXPECT_EQ (map.keyZones[(size_t) k], expected) << "key " << k;
    }
    for (const auto& z : map.zones)
    {
        EXPECT_GE (z.rootKey, 0);
        EXPECT_LE (z.rootKey, 127);
        EXPECT_GE (z.layerIndex, 0);
        EXPECT_LE (z.layerIndex, 7);
    }
}
} // namespace

TEST (KeyMapping, EmptyOrAllExcludedGivesAnEmptyChromaticMap)
{
    // The name and pitch class would give this sample a root. Were it counted despite the
    // exclusion, one rooted sample out of one would select mode 1 instead of 2.
    auto excluded = sample ("Piano_C3", { 0 });
    excluded.exclude = true;

    for (const auto& samples : { std::vector<SampleInfo> {}, std::vector<SampleInfo> { excluded } })
    {
        const auto map = buildKeyMap (samples, {});
        EXPECT_EQ (map.mode, 2);
        EXPECT_TRUE (map.zones.empty());
        EXPECT_TRUE (map.unmappedNames.empty());
        for (const auto& list : map.keyZones)
            EXPECT_TRUE (list.empty());
    }
}

// The source numbers are labels, not priorities: 0 is a manual root, 1 the MIDI note, 2 the note
// in the name, 3 the octave field with a pitch class, 6 an inferred key and 7 an inferred key
// taken as is. An inferred key (6 or 7) wins over the name (2) here.
TEST (KeyMapping, RootsByTheFirstRuleThatApplies)
{
    // The name alone would give 60, so 61.25 shows that the MIDI note won and that its fraction is
    // kept.
    auto midi = sample ("Lead_C3", { 0 });
    midi.hasMidiNote = true;
    midi.midiNote = 61.25;

    // With an octave shift of 1 this becomes 48 + 12 = 60, while the name's C3 would have become
    // 72. The as-is variant below ignores the shift and stays at 48.
    auto inferredShifted = sample ("X_C3", { 0 });
    inferredShifted.hasInferredKey = true;
    inferredShifted.inferredKey = 48;

    auto inferredAsIs = inferredShifted;
    inferredAsIs.name = "Y_C3";
    inferredAsIs.inferredKeyAsIs = true;

    // The octave field overrides the octave in the name: D1 would be 38, but D in octave 4 is 72 +
    // 2 = 74.
    auto octaveFromFile = sample ("Oct_D1", { 2 });
    octaveFromFile.hasOctave = true;
    octaveFromFile.octave = 4;

    // The order of pitch classes matters: the first one, 7, gives 48 + 7 = 55, where 0 would give
    // 48.
    auto octaveOnly = sample ("Pad", { 7, 0 });
    octaveOnly.hasOctave = true;
    octaveOnly.octave = 2;

    struct Case
    {
        SampleInfo info;
        int octaveShift, middleCOctave;
        double root;
        int source;
    };
    // With middleCOctave 3, C3 is key 60; with 4, C4 is 60 and C3 falls to 48. A minus sign before
    // the octave is part of the note: Eb-1 is 12 + 3 = 15.
    const Case cases[] = {
        { withRoot (midi, 64.5), 0, 3, 64.5, 0 },
        { midi, 0, 3, 61.25, 1 },
        { inferredShifted, 1, 3, 60.0, 6 },
        { inferredAsIs, 1, 3, 48.0, 7 },
        { sample ("Piano_C3", { 0 }), 0, 3, 60.0, 2 },
        { sample ("Piano_C3", { 0 }), 0, 4, 48.0, 2 },
        { sample ("Piano_C3", { 0 }), -1, 3, 48.0, 2 },
        { sample ("Piano_A3"), 0, 3, 69.0, 2 },
        { sample ("Piano_Eb-1", { 3 }), 0, 3, 15.0, 2 },
        // The name says C3 (60) but the sample's only pitch class is B: the nearest B is 59.
        { sample ("Piano_C3", { 11 }), 0, 3, 59.0, 2 },
        // F# is 6 away from C both ways: the lower key wins.
        { sample ("Piano_C3", { 6 }), 0, 3, 54.0, 2 },
        { octaveFromFile, 0, 3, 74.0, 3 },  // D with the file's octave 4
        { octaveOnly, 0, 3, 55.0, 3 },      // first pitch class G in octave 2
    };

    for (const auto& c : cases)
    {
        // Mode 1 is forced because chromatic placement sets its own roots and reports source 5.
        MapSettings settings = settingsWithMode (1);
        settings.octaveShift = c.octaveShift;
        settings.middleCOctave = c.middleCOctave;
        const auto map = buildKeyMap ({ c.info }, settings);
        ASSERT_EQ (map.zones.size(), 1u) << c.info.name;
        EXPECT_DOUBLE_EQ (map.zones[0].root, c.root) << c.info.name;
        EXPECT_EQ (map.zones[0].rootSource, c.source) << c.info.name;
    }
}

TEST (KeyMapping, AutoModeNeedsRootsForFourFifths)
{
    // The first `rooted` samples carry a note name, S0_C1, S1_C2 and so on. The others have a
    // pitch class but no octave, which is not enough to count as rooted.
    auto folder = [] (int rooted)
    {
        std::vector<SampleInfo> samples;
        for (int i = 0; i < 5; ++i)
            samples.push_back (i < rooted ? sample ("S" + std::to_string (i) + "_C" + std::to_string (i + 1), { 0 })
                                          : sample ("S" + std::to_string (i), { 0 }));
        return samples;
    };
    // 4 of 5 is exactly the threshold and still gives mode 1; 3 of 5 falls short. An explicit mode
    // wins over the count in both directions.
    EXPECT_EQ (buildKeyMap (folder (4), {}).mode, 1);
    EXPECT_EQ (buildKeyMap (folder (5), {}).mode, 1);
    EXPECT_EQ (buildKeyMap (folder (3), {}).mode, 2);
    EXPECT_EQ (buildKeyMap (folder (0), {}).mode, 2);
    EXPECT_EQ (buildKeyMap (folder (5), settingsWithMode (2)).mode, 2);
    EXPECT_EQ (buildKeyMap (folder (0), settingsWithMode (1)).mode, 1);
}

TEST (KeyMapping, StretchRangesSplitBetweenRoots)
{
    // Two roots, the edge stretch, then the expected key ranges. A key exactly midway goes to the
    // upper zone: for 60 and 64 the midpoint 62 belongs to b. For 60 and 63 the midpoint is 61.5,
    // so a ends at 61. The outer sides reach `edge` keys past the root and are clamped, as 5 - 12
    // becomes 0 and 120 + 12 becomes 127.
    struct Case { double a, b; int edge; int loA, hiA, loB, hiB; };
    const Case cases[] = {
        { 60, 64, 12, 48, 61, 62, 76 },
        { 60, 63, 12, 48, 61, 62, 75 },
        { 60, 64, 0, 60, 61, 62, 64 },
        { 5, 120, 12, 0, 62, 63, 127 },
    };
    for (const auto& c : cases)
    {
        MapSettings settings = settingsWithMode (1);
        settings.edgeStretch = c.edge;
        // The higher root is passed first, so finding a at index 0 shows that input order is not
        // kept.
        const auto map = buildKeyMap ({ withRoot (sample ("b"), c.b), withRoot (sample ("a"), c.a) }, settings);
        ASSERT_EQ (map.zones.size(), 2u);
        const auto& a = zoneNamed (map, "a");
        const auto& b = zoneNamed (map, "b");
        EXPECT_EQ (a.loKey, c.loA);
        EXPECT_EQ (a.hiKey, c.hiA);
        EXPECT_EQ (b.loKey, c.loB);
        EXPECT_EQ (b.hiKey, c.hiB);
        EXPECT_EQ (map.zones[0].name, "a"); // sorted by root
        expectKeyListsMatchZones (map);
    }
}

TEST (KeyMapping, StretchPlacesUnrootedSamplesAboveThePreviousRoot)
{
    const auto map = buildKeyMap ({ sample ("A_C3", { 0 }), sample ("B", { 7 }), sample ("C", { 2 }), sample ("D") },
                                  settingsWithMode (1));
    // Each placement builds on the one before: the next G above 60 is 67, and the next D above 67
    // is 74, not 62. Sample D has neither a root nor a pitch class, so it gets no zone and is
    // reported by name.
    EXPECT_DOUBLE_EQ (zoneNamed (map, "B").root, 67.0);
    EXPECT_EQ (zoneNamed (map, "B").rootSource, 4);
    EXPECT_DOUBLE_EQ (zoneNamed (map, "C").root, 74.0);
    EXPECT_EQ (map.unmappedNames, (std::vector<std::string> { "D" }));

    // Without any root the first unrooted sample starts at 48.
    const auto first = buildKeyMap ({ sample ("Z", { 4 }) }, settingsWithMode (1));
    // 48 is a C, so the first E from there is 48 + 4 = 52.
    EXPECT_DOUBLE_EQ (first.zones[0].root, 52.0);

    // A rooted sample without pitch classes takes its key's pitch class.
    const auto forced = buildKeyMap ({ withRoot (sample ("Hit"), 62.0) }, settingsWithMode (1));
    // 62 mod 12 = 2.
    EXPECT_EQ (forced.zones[0].pitchClasses, (std::vector<int> { 2 }));
}

TEST (KeyMapping, ManualKeyRanges)
{
    auto ranged = withRoot (sample ("a"), 60.0);
    ranged.hasKeyRange = true;
    // Out-of-range limits are clamped to 0 and 127. An inverted range, as in the next sample, is
    // not swapped.
    ranged.lo = -5;
    ranged.hi = 200;
    auto inverted = withRoot (sample ("b"), 72.0);
    inverted.hasKeyRange = true;
    inverted.lo = 80;
    inverted.hi = 70;

    const auto map = buildKeyMap ({ ranged, inverted }, settingsWithMode (1));
    EXPECT_EQ (zoneNamed (map, "a").loKey, 0);
    EXPECT_EQ (zoneNamed (map, "a").hiKey, 127);
    for (const auto& list : map.keyZones)
        for (const auto index : list)
            EXPECT_NE (map.zones[index].name, "b"); // lo above hi: on no key
    expectKeyListsMatchZones (map);

    // Chromatic mode ignores manual ranges.
    const auto chromatic = buildKeyMap ({ ranged }, settingsWithMode (2));
    EXPECT_EQ (chromatic.zones[0].loKey, chromatic.zones[0].hiKey);
}

TEST (KeyMapping, RoundRobinSets)
{
    // Both names hold a root, so default settings choose mode 1. The samples share root and
    // velocity range, so they form one set over 60 - 12 to 60 + 12 instead of splitting the keys
    // between them.
    const auto pair = buildKeyMap ({ sample ("Vox_C3_rr2"), sample ("Vox_C3_rr1") }, {});
    ASSERT_EQ (pair.mode, 1);
    ASSERT_EQ (pair.zones.size(), 2u);
    EXPECT_EQ (pair.zones[0].name, "Vox_C3_rr1");
    EXPECT_EQ (pair.zones[0].roundRobinPosition, 0);
    EXPECT_EQ (pair.zones[1].roundRobinPosition, 1);
    for (const auto& z : pair.zones)
    {
        EXPECT_EQ (z.roundRobinCount, 2);
        EXPECT_EQ (z.loKey, 48);
        EXPECT_EQ (z.hiKey, 72);
    }
    EXPECT_EQ (pair.keyZones[60], (std::vector<uint16_t> { 0, 1 }));

    // A tagged sample ranks before an untagged one, whatever the name order.
    const auto mixed = buildKeyMap ({ sample ("Vox_C3_b"), sample ("Vox_C3_rr2") }, {});
    // The position is a rank within the set, not the tag's number: rr2 gets 0 because no tagged
    // sample comes before it.
    EXPECT_EQ (zoneNamed (mixed, "Vox_C3_rr2").roundRobinPosition, 0);
    EXPECT_EQ (zoneNamed (mixed, "Vox_C3_b").roundRobinPosition, 1);
}

TEST (KeyMapping, ChromaticPlacement)
{
    std::vector<SampleInfo> samples;
    // Numbering from 10 keeps the suffixes at two digits, so the name order is the same however
    // digits are compared.
    for (int i = 0; i < 12; ++i)
        samples.push_back (sample ("C_" + std::to_string (i + 10), { 0 }));
    const auto map = buildKeyMap (samples, settingsWithMode (2));
    ASSERT_EQ (map.zones.size(), 12u);
    EXPECT_TRUE (map.chromaticByPitch);
    // Samples of one pitch class take its keys by distance from 60, the lower key first on a tie:
    // 60, 48, 72. The C keys run from 0 to 120, which makes eleven.
    EXPECT_EQ (zoneNamed (map, "C_10").rootKey, 60);
    EXPECT_EQ (zoneNamed (map, "C_11").rootKey, 48);
    EXPECT_EQ (zoneNamed (map, "C_12").rootKey, 72);
    EXPECT_EQ (zoneNamed (map, "C_21").rootKey, 60); // C has eleven keys: the twelfth shares the nearest
    for (const auto& z : map.zones)
    {
        EXPECT_EQ (z.loKey, z.rootKey);
        EXPECT_EQ (z.hiKey, z.rootKey);
        EXPECT_EQ (z.rootSource, 5);
        EXPECT_DOUBLE_EQ (z.root, z.rootKey);
    }
    expectKeyListsMatchZones (map);
}

TEST (KeyMapping, ChromaticKeysFromMeasurementAndUnpitchedSamples)
{
    auto measured = sample ("Bell", { 9 });
    // The A nearest to 60 is 57, so key 81 can only come from the measured key.
    measured.chromaticKey = 81;
    auto byClass = sample ("Bowl", { 4, 7 });
    // Overrides the first pitch class: 4 would land on 64, the E nearest to 60.
    byClass.chromaticPitchClass = 7;
    auto tuned = sample ("Gong", { 2 });
    tuned.hasTune = true;
    tuned.tuneCents = 30.0;

    std::vector<SampleInfo> samples { measured, byClass, tuned };
    for (int i = 0; i < 3; ++i)
        samples.push_back (sample ("Noise_" + std::to_string (i + 1)));

    MapSettings settings = settingsWithMode (2);
    settings.chromaticBaseKey = 40;
    const auto map = buildKeyMap (samples, settings);

    EXPECT_EQ (zoneNamed (map, "Bell").rootKey, 81);
    EXPECT_TRUE (zoneNamed (map, "Bell").atChromaticKey);
    EXPECT_EQ (zoneNamed (map, "Bowl").rootKey, 55); // G nearest to 60, from its placement pitch class
    EXPECT_FALSE (zoneNamed (map, "Bowl").atChromaticKey);
    EXPECT_EQ (zoneNamed (map, "Gong").rootKey, 62);
    // The tune moves the root but not the key: 62 - 0.30 = 61.7, and rootKey stays 62.
    EXPECT_DOUBLE_EQ (zoneNamed (map, "Gong").root, 61.7); // a manual tune of +30 cents
    // Unpitched samples start above the highest used key (81), not at the base key 40.
    EXPECT_EQ (zoneNamed (map, "Noise_1").rootKey, 82);
    EXPECT_EQ (zoneNamed (map, "Noise_3").rootKey, 84);
    EXPECT_TRUE (zoneNamed (map, "Noise_1").pitchClasses.empty());
    EXPECT_EQ (map.overCapacityCount, 0);

    // Unpitched samples begin at the base key and stop after 127.
    std::vector<SampleInfo> noise;
    for (int i = 0; i < 100; ++i)
        noise.push_back (sample ("Hit_" + std::to_string (i)));
    const auto full = buildKeyMap (noise, settings);
    EXPECT_FALSE (full.chromaticByPitch);
    // Keys 40 to 127 hold 127 - 40 + 1 = 88 samples. The other 12 get no zone and are only
    // counted.
    EXPECT_EQ (full.zones.size(), 88u);
    EXPECT_EQ (full.zones.front().rootKey, 40);
    EXPECT_EQ (full.zones.back().rootKey, 127);
    EXPECT_EQ (full.overCapacityCount, 12);
}

TEST (KeyMapping, VelocityLayers)
{
    struct Case
    {
        std::vector<std::string> names;
        std::vector<std::pair<int, int>> ranges; // in name order
        int layers;
    };
    // Numbers split halfway between neighbours: 40, 80 and 120 break at 60 and 100. Words split
    // 0..127 evenly by rank among the words present, each upper bound being 127 * i / n rounded:
    // 42 and 85 for three layers, 64 for two. With two layers, the lower one counts as the middle.
    const Case cases[] = {
        { { "Kick_C3_v40", "Kick_C3_v80", "Kick_C3_v120" }, { { 0, 60 }, { 61, 100 }, { 101, 127 } }, 3 },
        { { "Kick_C3_p", "Kick_C3_mf", "Kick_C3_ff" }, { { 0, 42 }, { 43, 85 }, { 86, 127 } }, 3 },
        { { "Kick_C3_mf", "Kick_C3_mf_rr2" }, { { 0, 127 }, { 0, 127 } }, 1 },
        // Numbers and words mixed: only the words make layers; the number takes the middle layer.
        { { "Kick_C3_p", "Kick_C3_ff", "Kick_C3_v100" }, { { 0, 64 }, { 65, 127 }, { 0, 64 } }, 2 },
        // An untagged member of a layered group takes the middle layer.
        { { "Kick_C3_pp", "Kick_C3_mf", "Kick_C3_ff", "Kick_C3" }, { { 0, 42 }, { 43, 85 }, { 86, 127 }, { 43, 85 } }, 3 },
    };

    for (const auto& c : cases)
    {
        std::vector<SampleInfo> samples;
        for (const auto& n : c.names)
            samples.push_back (sample (n));
        const auto map = buildKeyMap (samples, {});
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            const auto& z = zoneNamed (map, c.names[i]);
            EXPECT_EQ (z.loVel, c.ranges[i].first) << c.names[i];
            EXPECT_EQ (z.hiVel, c.ranges[i].second) << c.names[i];
            EXPECT_EQ (z.layerCount, c.layers) << c.names[i];
        }
        expectKeyListsMatchZones (map);
    }

    // More than eight values share eight layers with even bounds.
    std::vector<SampleInfo> many;
    for (int v = 1; v <= 10; ++v)
        many.push_back (sample ("Snare_C3_v" + std::to_string (v * 12)));
    const auto wide = buildKeyMap (many, {});
    // Here the bounds follow the layer number, not the tag values: 127 / 8 = 15.875 rounds to 16,
    // and the last layer starts after 127 * 7 / 8 = 111.125, at 112. Halfway between v12 and v24
    // would have been 18.
    EXPECT_EQ (zoneNamed (wide, "Snare_C3_v12").layerIndex, 0);
    EXPECT_EQ (zoneNamed (wide, "Snare_C3_v12").hiVel, 16);
    EXPECT_EQ (zoneNamed (wide, "Snare_C3_v120").layerIndex, 7);
    EXPECT_EQ (zoneNamed (wide, "Snare_C3_v120").loVel, 112);
    EXPECT_EQ (zoneNamed (wide, "Snare_C3_v120").layerCount, 8);
}

TEST (KeyMapping, ManualVelocityRangeStaysOutOfLayersButJoinsRoundRobins)
{
    // The v90 in the name is overridden by the range fields: velocitySource becomes 3, the lower
    // limit -3 is clamped to 0, and the zone counts as a single layer.
    auto manual = sample ("Tom_C3_v90");
    manual.hasVelocityRange = true;
    manual.loVel = -3;
    manual.hiVel = 60;
    const auto map = buildKeyMap ({ sample ("Tom_C3_v40"), sample ("Tom_C3_v80"), manual, sample ("Tom_C3_v20_rr2") }, {});

    const auto& m = zoneNamed (map, "Tom_C3_v90");
    EXPECT_TRUE (m.manualVelocity);
    EXPECT_EQ (m.velocitySource, 3);
    EXPECT_EQ (m.loVel, 0);
    EXPECT_EQ (m.hiVel, 60);
    EXPECT_EQ (m.layerCount, 1);

    // v20, v40 and v80 layer as 0..30, 31..60 and 61..127; the manual 0..60 is a set of its own.
    EXPECT_EQ (zoneNamed (map, "Tom_C3_v20_rr2").hiVel, 30);
    EXPECT_EQ (zoneNamed (map, "Tom_C3_v40").loVel, 31);
    EXPECT_EQ (zoneNamed (map, "Tom_C3_v40").hiVel, 60);
    EXPECT_EQ (zoneNamed (map, "Tom_C3_v90").roundRobinCount, 1);

    // A manual range equal to a layer's range makes a round-robin set with it.
    auto same = sample ("Tom_C3_v90");
    same.hasVelocityRange = true;
    same.loVel = 31;
    same.hiVel = 60;
    // The tags 20, 40 and 80 break at 30 and 60, so v40 covers 31..60, exactly the manual range.
    // Only an equal range joins a set; overlapping is not enough.
    const auto shared = buildKeyMap ({ sample ("Tom_C3_v20"), sample ("Tom_C3_v40"), sample ("Tom_C3_v80"), same }, {});
    EXPECT_EQ (zoneNamed (shared, "Tom_C3_v90").roundRobinCount, 2);
    EXPECT_EQ (zoneNamed (shared, "Tom_C3_v40").roundRobinCount, 2);
    EXPECT_EQ (zoneNamed (shared, "Tom_C3_v40").roundRobinPosition, 0); // lower sample index
}

TEST (KeyMapping, TuneOffsetsMoveTheRoot)
{
    auto manual = sample ("Piano_C3", { 0 });
    manual.hasTune = true;
    manual.tuneCents = 50.0;
    manual.hasInferredTune = true;
    manual.inferredTuneCents = -20.0;

    auto inferred = sample ("Piano_C3", { 0 });
    inferred.hasInferredTune = true;
    inferred.inferredTuneCents = -20.0;

    // zoneTune is the measured tuning the zone reports, so it stays 0 when a manual tune replaces
    // it or applyMeasuredTuning is off. A manual tune shows in the root alone: 60 - 0.50 = 59.5.
    struct Case { SampleInfo info; bool apply; double root; double zoneTune; };
    const Case cases[] = {
        { manual, true, 59.5, 0.0 },     // +50 cents lowers the root; the inferred tune is off
        { inferred, true, 59.8, -20.0 }, // the sample is 20 cents flat: it sounds at its pitch lower
        { inferred, false, 60.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        MapSettings settings = settingsWithMode (1);
        settings.applyMeasuredTuning = c.apply;
        const auto map = buildKeyMap ({ c.info }, settings);
        // 59.8 has no exact binary form, so the root is compared with a tiny tolerance.
        EXPECT_NEAR (map.zones[0].root, c.root, 1e-12);
        EXPECT_DOUBLE_EQ (map.zones[0].tuneCents, c.zoneTune);
        EXPECT_EQ (map.zones[0].rootKey, 60);
    }
}

TEST (KeyMapping, InferredKeyReplacesAWrongPitchClass)
{
    auto s = sample ("Marimba_07", { 4 });
    s.hasInferredKey = true;
    s.inferredKey = 67;
    const auto map = buildKeyMap ({ s }, settingsWithMode (1));
    // The inferred key replaces the whole list: 67 mod 12 = 7, and the 4 is gone.
    EXPECT_EQ (map.zones[0].pitchClasses, (std::vector<int> { 7 }));
    EXPECT_EQ (map.zones[0].rootSource, 6);
}

TEST (KeyMapping, RootKeysAreClampedAndOrderIsByRootThenVelocity)
{
    // Both sort keys are passed out of order: the highest root comes first and ff comes before p.
    // The outer roots lie beyond the keyboard, so their root keys are clamped to 127 and 0.
    const auto map = buildKeyMap ({ withRoot (sample ("high"), 140.0), withRoot (sample ("low"), -7.6),
                                    sample ("Mid_C3_ff"), sample ("Mid_C3_p") },
                                  settingsWithMode (1));
    EXPECT_EQ (zoneNamed (map, "high").rootKey, 127);
    EXPECT_EQ (zoneNamed (map, "low").rootKey, 0);
    ASSERT_EQ (map.zones.size(), 4u);
    EXPECT_EQ (map.zones[0].name, "low");
    EXPECT_EQ (map.zones[1].name, "Mid_C3_p");  // equal roots: lower velocity first
    EXPECT_EQ (map.zones[2].name, "Mid_C3_ff");
    EXPECT_EQ (map.zones[3].name, "high");
    expectKeyListsMatchZones (map);
}

TEST (KeyMapping, SamplesAreOrderedNaturally)
{
    // Plain text order would put Hit_10 before Hit_2. These samples are unpitched and no key is
    // taken yet, so they fill upwards from the default base key, 36.
    const auto map = buildKeyMap ({ sample ("Hit_10"), sample ("Hit_2"), sample ("Hit_1") }, settingsWithMode (2));
    EXPECT_EQ (zoneNamed (map, "Hit_1").rootKey, 36);
    EXPECT_EQ (zoneNamed (map, "Hit_2").rootKey, 37);
    EXPECT_EQ (zoneNamed (map, "Hit_10").rootKey, 38);
    // sampleIndex counts in the sorted order, not the input order: Hit_10 was passed first but has
    // index 2.
    EXPECT_EQ (zoneNamed (map, "Hit_10").sampleIndex, 2);
}
