/*
 * Checks the one-line texts that describe a loaded key map, and how those texts share one row of
 * the page. Most tests are tables: a row starts from fresh data, applies a small change through a
 * lambda and compares the whole string, so wording, separators and the order of the parts are all
 * fixed here. The helpers supply the starting data, and the expected strings depend on its exact
 * keys, indices and default root source. The last test compares rectangles measured with the real
 * font instead of text.
 */
#include <gtest/gtest.h>

#include "ui/InterFonts.h"
#include "ui/pages/KeyboardReport.h"

#include <functional>

using KeyMapping::KeyMap;
using KeyMapping::Zone;

namespace
{
// Puts the whole range and the root on a single key. The default source 4 adds nothing to the
// summary, so a row that wants its roots counted has to set another value.
Zone zoneOn (const std::string& name, int key, int rootSource = 4)
{
    Zone zone;
    zone.name = name;
    zone.loKey = zone.hiKey = zone.rootKey = key;
    zone.root = key;
    zone.rootSource = rootSource;
    return zone;
}

// "Piano": 30 stretch zones, one per key from 36 up and the last on 84 (C1 to C5).
KeyMap pianoMap()
{
    KeyMap map;
    map.mode = 1;
    for (int i = 0; i < 30; ++i)
        map.zones.push_back (zoneOn ("Piano_" + std::to_string (i), i < 29 ? 36 + i : 84));
    // Runs after the last zone is added; a row that moves zones to other keys later has to call it
    // again.
    map.rebuildKeyZones();
    return map;
}

void setRootSources (KeyMap& map, int first, int count, int rootSource)
{
    // Covers first up to, but not including, first + count: 24 and 6 end on index 29, the last
    // zone of the piano map.
    for (int i = first; i < first + count; ++i)
        map.zones[(size_t) i].rootSource = rootSource;
}
} // namespace

TEST (KeyboardReport, SummaryOfTheFolderAndItsMap)
{
    const juce::String base = "Piano: 30 samples, keys C1-C5, Stretch";
    // mapMode goes to the summary separately from the map, whose own mode stays 1 in these rows.
    // The mode word follows the argument, and the unknown value 9 reads as Auto.
    struct Row { const char* what; std::function<void (KeyMap&)> change; int mapMode; juce::String expected; };
    const Row rows[] {
        { "plain stretch map", [] (KeyMap&) {}, 1, base },
        { "auto", [] (KeyMap&) {}, 0, "Piano: 30 samples, keys C1-C5, Auto" },
        { "chromatic", [] (KeyMap&) {}, 2, "Piano: 30 samples, keys C1-C5, Chromatic" },
        { "unknown mode", [] (KeyMap&) {}, 9, "Piano: 30 samples, keys C1-C5, Auto" },
        { "layers", [] (KeyMap& m) { m.zones[3].layerCount = 2; }, 1, base + ", 2 velocity layers" },
        { "round robins", [] (KeyMap& m) { m.zones[5].roundRobinCount = 3; m.zones[6].roundRobinCount = 2; }, 1,
          base + ", 3 round robins" },
        { "measured and named", [] (KeyMap& m) { setRootSources (m, 0, 2, 6); setRootSources (m, 2, 2, 7);
                                                 // Sources 6 and 7 count together as measured, 2 + 2
                                                 // = 4, and sources 2 and 3 as names, 20 + 6 = 26.
                                                 // The four calls cover all 30 zones, so none keeps
                                                 // the default source.
                                                 setRootSources (m, 4, 20, 2); setRootSources (m, 24, 6, 3); }, 1,
          base + ", 4 measured, 26 from names" },
        { "measured only", [] (KeyMap& m) { setRootSources (m, 10, 4, 6); }, 1, base + ", 4 roots measured" },
        { "named only", [] (KeyMap& m) { setRootSources (m, 10, 4, 2); }, 1, base },
        { "by hand", [] (KeyMap& m) { setRootSources (m, 7, 1, 0); }, 1, base + ", 1 corrected by hand" },
        { "tuned, the first of equal magnitude wins",
          [] (KeyMap& m) { m.zones[1].tuneCents = 5.0; m.zones[2].tuneCents = -12.6; m.zones[3].tuneCents = 12.6;
                           // 0.04 cents is too little to count, which leaves 3 tuned zones. -12.6
                           // and 12.6 tie in size; zone 2 comes first, so its sign is shown,
                           // rounded to -13c.
                           m.zones[4].tuneCents = 0.04; }, 1,
          base + ", tuned 3 of 30 (max -13c)" },
        { "tuned up", [] (KeyMap& m) { m.zones[1].tuneCents = 7.4; }, 1, base + ", tuned 1 of 30 (max +7c)" },
        { "every part, in order",
          [] (KeyMap& m) { m.zones[1].tuneCents = -3.0; setRootSources (m, 7, 1, 0); setRootSources (m, 10, 4, 6);
                           // The changes are made in another order than the text lists them, so
                           // the order of the parts has to come from the summary itself.
                           m.zones[5].roundRobinCount = 3; m.zones[3].layerCount = 2; }, 1,
          base + ", 2 velocity layers, 3 round robins, 4 roots measured, 1 corrected by hand, tuned 1 of 30 (max -3c)" },
        { "chromatic by pitch",
          [] (KeyMap& m) { m.chromaticByPitch = true; m.zones[1].loKey = m.zones[1].hiKey = 38;
                           // Zone 1 joins zone 2 on key 38 and zone 3 joins zone 29 on key 84, so
                           // 30 samples sit on 28 keys. The flag decides the mode word here,
                           // although mapMode is 1.
                           m.zones[3].loKey = m.zones[3].hiKey = 84; m.rebuildKeyZones(); }, 1,
          "Piano: 30 samples, keys C1-C5, Chromatic by pitch (30 samples on 28 keys)" },
    };
    for (const auto& row : rows)
    {
        // A new map for each row keeps one row's change out of the next.
        auto map = pianoMap();
        row.change (map);
        EXPECT_EQ (KeyboardReport::summary ("Piano", &map, row.mapMode), row.expected) << row.what;
    }

    const auto map = pianoMap();
    const KeyMap empty;
    // The empty folder name wins even though a playable map is passed. A null map and a map
    // without zones are told apart by their texts.
    EXPECT_EQ (KeyboardReport::summary ("", &map, 1), "No folder: pick one to play it from the keyboard");
    EXPECT_EQ (KeyboardReport::summary ("Piano", nullptr, 1), "Piano: not loaded, pick it again to play it");
    EXPECT_EQ (KeyboardReport::summary ("Piano", &empty, 1), "Piano: nothing to play");
}

TEST (KeyboardReport, WarningsOfTheMap)
{
    // A part whose count is zero is left out along with its comma. Of the corrected names only the
    // first is shown, while the count chooses between "tag" and "tags".
    struct Row { const char* what; std::function<void (KeyMap&)> change; juce::String expected; };
    const Row rows[] {
        { "clean", [] (KeyMap&) {}, "" },
        { "unmapped and corrected", [] (KeyMap& m) { m.unmappedNames = { "notes.txt.wav" }; m.audioCorrectedNames = { "Piano_D4" }; },
          "1 unmapped, 1 tag corrected by the audio: Piano_D4" },
        { "two corrected", [] (KeyMap& m) { m.audioCorrectedNames = { "Piano_D4", "Piano_E4" }; },
          "2 tags corrected by the audio: Piano_D4" },
        { "over capacity", [] (KeyMap& m) { m.overCapacityCount = 2; }, "2 over capacity" },
        { "all, in order", [] (KeyMap& m) { m.audioCorrectedNames = { "Gr\xc3\xbcn_C4" }; m.overCapacityCount = 1;
                                            // The u-umlaut is given as its two UTF-8 bytes and
                                            // expected through fromUTF8, so reading each byte as a
                                            // character of its own would fail.
                                            m.unmappedNames = { "a", "b", "c" }; },
          "3 unmapped, 1 over capacity, 1 tag corrected by the audio: " + juce::String::fromUTF8 ("Gr\xc3\xbcn_C4") },
    };
    for (const auto& row : rows)
    {
        auto map = pianoMap();
        row.change (map);
        EXPECT_EQ (KeyboardReport::warnings (&map), row.expected) << row.what;
    }
    EXPECT_EQ (KeyboardReport::warnings (nullptr), "");
}

TEST (KeyboardReport, RoutingNamesTheTargetUnlessItIsTheKeyboard)
{
    // Values outside 0 to 3 take the text of the nearer end: -1 reads like 0 and 7 like 3.
    const std::pair<int, juce::String> rows[] {
        { 0, "MIDI is routed to Emitters" }, { 1, "MIDI is routed to Looper Steps" }, { 2, "" },
        { 3, "MIDI is routed to Off" }, { -1, "MIDI is routed to Emitters" }, { 7, "MIDI is routed to Off" },
    };
    for (const auto& [target, expected] : rows)
        EXPECT_EQ (KeyboardReport::routing (target), expected) << target;
}

TEST (KeyboardReport, LastNoteNamesLayerRoundRobinAndRoot)
{
    // Layer index and round robin position count from 0 in the zone and from 1 in the text:
    // layerIndex 1 of 2 becomes "layer 2/2", position 2 of 3 becomes "rr 3/3". Source 5 has two
    // wordings, chosen by atChromaticKey.
    struct Row { const char* what; std::function<void (Zone&)> change; juce::String expected; };
    const Row rows[] {
        { "layer and round robin", [] (Zone& z) { z.layerIndex = 1; z.layerCount = 2; z.roundRobinCount = 3; z.rootSource = 2; },
          "Last: Piano_C4 (vel 100), layer 2/2, rr 1/3, root name" },
        { "measured key", [] (Zone& z) { z.rootSource = 5; z.atChromaticKey = true; }, "Last: Piano_C4 (vel 100), root measured key" },
        { "placed", [] (Zone& z) { z.rootSource = 5; }, "Last: Piano_C4 (vel 100), root placed" },
        { "name number", [] (Zone& z) { z.rootSource = 7; }, "Last: Piano_C4 (vel 100), root name number" },
        { "measured", [] (Zone& z) { z.rootSource = 6; }, "Last: Piano_C4 (vel 100), root measured" },
        { "override", [] (Zone& z) { z.rootSource = 0; z.roundRobinPosition = 2; z.roundRobinCount = 3; },
          "Last: Piano_C4 (vel 100), rr 3/3, root override" },
        { "json", [] (Zone& z) { z.rootSource = 3; }, "Last: Piano_C4 (vel 100), root json" },
    };
    for (const auto& row : rows)
    {
        KeyMap map;
        // The changed zone is the second one, so a text built from the first would show Piano_B3
        // and fail.
        map.zones = { zoneOn ("Piano_B3", 71), zoneOn ("Piano_C4", 72) };
        row.change (map.zones[1]);
        EXPECT_EQ (KeyboardReport::lastNote (map, 1, 100), row.expected) << row.what;
    }

    const auto map = pianoMap();
    // Valid indices run from 0 to 29. The first one past the end and -1 both give an empty text.
    EXPECT_EQ (KeyboardReport::lastNote (map, 30, 100), "");
    EXPECT_EQ (KeyboardReport::lastNote (map, -1, 100), "");
}

TEST (KeyboardReport, SampleLineWithRootTuningAndStatus)
{
    // Tuning is rounded to whole cents with its sign, and left out when as small as -0.04. The
    // status follows after two spaces. Source 0 reads "corrected by hand" here but "override" in
    // the last-note text.
    struct Row { int rootSource; double tune; juce::String status; juce::String expected; };
    const Row rows[] {
        { 2, 12.6, "", "Piano_C4: root C4 (72), name, tuned +13c" },
        { 2, -0.04, "", "Piano_C4: root C4 (72), name" },
        { 6, -7.5, "", "Piano_C4: root C4 (72), measured, tuned -8c" },
        { 0, 0.0, "Not saved (could not write x): kept for this session",
          "Piano_C4: root C4 (72), corrected by hand  Not saved (could not write x): kept for this session" },
        { 1, 0.0, "", "Piano_C4: root C4 (72), json" },
        { 5, 0.0, "", "Piano_C4: root C4 (72), placed" },
    };
    for (const auto& row : rows)
    {
        auto zone = zoneOn ("Piano_C4", 72, row.rootSource);
        zone.tuneCents = row.tune;
        EXPECT_EQ (KeyboardReport::sampleInfo (zone, row.status), row.expected) << row.rootSource << " " << row.tune;
    }
}

TEST (KeyboardReport, FindsTheFirstZoneOfAName)
{
    KeyMap map;
    map.zones = { zoneOn ("Kick", 36), zoneOn ("Snare", 38), zoneOn ("Kick", 40) };
    // Addresses are compared, so the result has to point into map.zones. Such a pointer lasts only
    // as long as the vector keeps its elements in place.
    EXPECT_EQ (KeyboardReport::findZone (&map, "Kick"), &map.zones[0]);
    EXPECT_EQ (KeyboardReport::findZone (&map, "Snare"), &map.zones[1]);
    EXPECT_EQ (KeyboardReport::findZone (&map, "Hat"), nullptr);
    EXPECT_EQ (KeyboardReport::findZone (&map, ""), nullptr);
    EXPECT_EQ (KeyboardReport::findZone (nullptr, "Kick"), nullptr);
}

TEST (KeyboardReport, TheRowGivesTheWarningsTheirRoomBeforeTheLastNote)
{
    const auto font = InterFonts::regular (11.0f);
    const juce::String summary ("Piano: 30 samples, keys C1-C5, Stretch, 2 velocity layers, 3 round robins");
    const juce::String warnings ("  2 unmapped, 1 tag corrected by the audio: Piano_C#3_misnamed");
    const juce::String routing ("MIDI is routed to Looper Steps");
    // Each text is allowed 4 px beyond its measured width; the layout has to use the same font and
    // allowance to match.
    const auto widthOf = [&font] (const juce::String& text) { return font.getStringWidthFloat (text) + 4.0f; };

    struct Case { float rowWidth; bool summaryWhole; };
    const Case cases[] = { { 1400.0f, true }, { 700.0f, false }, { 560.0f, false } };
    for (const auto& c : cases)
    {
        // The row starts at x 10, not 0, so a layout that ignores the row's own offset fails.
        const juce::Rectangle<float> row (10.0f, 73.0f, c.rowWidth, 24.0f);
        const auto layout = KeyboardReport::layoutReportRow (row, font, summary, warnings, routing);

        EXPECT_FLOAT_EQ (layout.routing.getRight(), row.getRight()) << c.rowWidth;
        EXPECT_FLOAT_EQ (layout.routing.getWidth(), widthOf (routing)) << c.rowWidth;
        EXPECT_FLOAT_EQ (layout.warnings.getWidth(), widthOf (warnings)) << "the warnings whole at " << c.rowWidth;
        EXPECT_FLOAT_EQ (layout.summary.getX(), row.getX());
        EXPECT_FLOAT_EQ (layout.warnings.getX(), layout.summary.getRight());
        // Compared exactly: a whole summary has this very width, and at 700 and 560 px it has to
        // give way.
        EXPECT_EQ (layout.summary.getWidth() == widthOf (summary), c.summaryWhole) << c.rowWidth;
        EXPECT_FLOAT_EQ (layout.lastNote.getX(), layout.warnings.getRight());
        EXPECT_FLOAT_EQ (layout.lastNote.getRight(), layout.routing.getX()) << "the last note takes what is left";
    }

    // No warnings: no room kept for them.
    const auto plain = KeyboardReport::layoutReportRow ({ 0.0f, 0.0f, 900.0f, 24.0f }, font, "Piano: 4 samples", {}, {});
    // An empty text gets zero width, without the 4 px allowance, and with no routing text the last
    // note runs to the row's right edge.
    EXPECT_FLOAT_EQ (plain.warnings.getWidth(), 0.0f);
    EXPECT_FLOAT_EQ (plain.lastNote.getRight(), 900.0f);
}
