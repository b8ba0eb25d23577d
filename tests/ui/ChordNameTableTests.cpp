/*
 * Checks the chord names in two ways: by asking the shared table, and by reading the embedded JSON
 * itself to confirm the order and naming that the lookup relies on. Pitch-class sets travel as bit
 * masks, bit n standing for pitch class n with C as 0. The last test builds small tables from
 * inline JSON, so the rules for absent fields and ties show apart from the embedded data.
 */
#include <gtest/gtest.h>
#include "ui/ChordNameTable.h"
#include "ui/EmbeddedResources.h"

#include <set>

namespace
{
const juce::String flat = juce::String::charToString ((juce::juce_wchar) 0x266d);
const juce::String sharp = juce::String::charToString ((juce::juce_wchar) 0x266f);

// Sets one bit per pitch class, so { 0, 4, 7 } gives 1 + 16 + 128 = 0x091. The order of the list
// is lost, which is why the root is passed separately from the mask.
int maskOf (std::initializer_list<int> pitchClasses)
{
    int mask = 0;
    for (int pc : pitchClasses)
        mask |= 1 << pc;
    return mask;
}

juce::var embeddedTable()
{
    // The byte count is passed on, so decoding does not need a terminating zero after the
    // resource.
    const auto resource = findEmbeddedResource ("chords_no_supersets.json");
    return juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (resource.data), (int) resource.size));
}
} // namespace

TEST (ChordNameTable, ChordKey)
{
    // Bits 12 and up must not reach the key: 0xf000 | 0x091 gives the same text as 0x091.
    const std::pair<int, const char*> cases[] = {
        { 0, "" }, { 0x001, "0" }, { maskOf ({ 1, 4, 6, 9 }), "1,4,6,9" }, { 0x2c3, "0,1,6,7,9" },
        { 0xfff, "0,1,2,3,4,5,6,7,8,9,10,11" }, { 0xf000 | 0x091, "0,4,7" }, { 0x10000 | 0x800, "11" },
    };
    for (const auto& [mask, key] : cases)
        EXPECT_EQ (ChordNameTable::chordKey (mask), key) << std::hex << mask;
}

TEST (ChordNameTable, NamesChordsFromTheirPitchClasses)
{
    struct Case
    {
        int root, mask;
        juce::String name;
    };
    // The root decides between names for one set: 0, 4, 7 and 9 read "A m7" over 9 but "C 6" over
    // 0. Transposed sets share a symbol: 0x2c3 holds 0, 1, 6, 7 and 9, which lie 3, 4, 9, 10 and 0
    // semitones above A, the same steps as in the C row with that symbol.
    const Case cases[] = {
        { 9, 0x2c3, "A 13" + sharp + "9" },
        { 0, 0x491, "C 7" },
        { 9, maskOf ({ 9, 0, 4, 7 }), "A m7" },
        { 0, maskOf ({ 0, 4, 7, 9 }), "C 6" },
        { 0, maskOf ({ 0, 3, 6, 9 }), "C dim" },
        { 0, maskOf ({ 0, 3, 4, 9, 10 }), "C 13" + sharp + "9" },
        { 2, maskOf ({ 2, 5, 9, 0 }), "D m7" },
        { 1, maskOf ({ 1, 5, 8, 0 }), "D" + flat + " M7" },
        { 7, maskOf ({ 7, 11, 2, 5 }), "G 7" },
        { 10, maskOf ({ 10, 1, 5, 8 }), "B" + flat + " m7" },
        // Two symbols on one set over one root: the one whose property name sorts first.
        { 0, maskOf ({ 0, 1, 4, 9, 10 }), "C 13" + flat + "5" },
        { 0, maskOf ({ 0, 2, 4, 6, 11 }), "C M7" + sharp + "11" },
        { 0, maskOf ({ 0, 2, 4, 9, 11 }), "C M7(add6/9)" },
        { 0, maskOf ({ 2, 3, 7, 9, 11 }), "C m6(Maj7)" },
        { 0, maskOf ({ 1, 3, 4, 8, 10 }), "C 7 alt." },
        // A set with no entry over the given root: the first entry, named on the given root.
        { 5, 0x491, "F 7" },
        // Triads and smaller sets, and no chord at all, have no name.
        { 0, 0x091, "" },
        { 9, maskOf ({ 9, 0, 4 }), "" },
        { 0, 0x001, "" },
        { 0, 0, "" },
        { 0, 0x10000, "" },
        { 0, 0xfff, "" },
    };
    const auto& table = ChordNameTable::get();
    for (const auto& c : cases)
        EXPECT_EQ (table.nameFor (c.root, c.mask), c.name) << c.root << " " << std::hex << c.mask;
}

TEST (ChordNameTable, BuiltOnceFromTheWholeEmbeddedFile)
{
    const auto& table = ChordNameTable::get();
    EXPECT_EQ (&table, &ChordNameTable::get());
    // 63 voicing sets of 43 symbols on 12 roots, falling under 417 distinct pitch-class sets.
    EXPECT_EQ (table.numEntries(), 63u * 12u);
    EXPECT_EQ (table.numPitchClassSets(), 417u);
}

TEST (ChordNameTable, EmbeddedFileIsNamedAndOrderedByItsProperties)
{
    const auto parsed = embeddedTable();
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const juce::StringArray prefixes { "c", "cs", "d", "ds", "e", "f", "fs", "g", "gs", "a", "as", "b" };
    std::map<juce::String, std::set<int>> rootsByType;
    juce::String previous;

    for (const auto& property : object->getProperties())
    {
        const auto name = property.name.toString();
        const auto type = property.value["chord_type"].toString();
        const int root = property.value["root"];

        // The comparison is strict, so it rules out repeated names as well as a wrong order. Order
        // matters because ties in the lookup go to the earlier entry.
        EXPECT_LT (std::strcmp (previous.toRawUTF8(), name.toRawUTF8()), 0) << name;
        previous = name;

        // Stops the test before a root outside 0 to 11 is used to pick a prefix.
        ASSERT_TRUE (root >= 0 && root < 12) << name;
        EXPECT_EQ (name, prefixes[root] + type);
        EXPECT_TRUE (type.startsWith ("_")) << name;
        EXPECT_TRUE (type.fromLastOccurrenceOf ("-", false, false).containsOnly ("0123456789")) << name;
        EXPECT_TRUE (property.value["scale_supersets"].isArray()) << name;
        EXPECT_FALSE (type.containsChar (0x266f)) << name; // sharps are written "#"

        // Stored pitch classes ascend and match the voicing's notes.
        const auto* pitches = property.value["prime_form_kinda"].getArray();
        const auto* voicing = property.value["original_voicing"].getArray();
        ASSERT_TRUE (pitches != nullptr && voicing != nullptr) << name;
        // The set sorts the notes and merges octaves: 60 and 72 both become 0. Equality with the
        // stored list therefore also proves that the list has no repeats.
        std::set<int> fromVoicing;
        for (const auto& note : *voicing)
            fromVoicing.insert ((int) note % 12);
        std::vector<int> stored;
        for (const auto& pc : *pitches)
            stored.push_back ((int) pc);
        EXPECT_TRUE (std::is_sorted (stored.begin(), stored.end())) << name;
        EXPECT_EQ (std::vector<int> (fromVoicing.begin(), fromVoicing.end()), stored) << name;

        rootsByType[type].insert (root);
    }

    // 63 types on 12 roots make 756 properties, the entry count expected of the built table.
    EXPECT_EQ (rootsByType.size(), 63u);
    for (const auto& [type, roots] : rootsByType)
        EXPECT_EQ (roots.size(), 12u) << type;
}

TEST (ChordNameTable, BuildFromOtherJson)
{
    EXPECT_EQ (ChordNameTable::build ("[1, 2, 3]").numEntries(), 0u);
    EXPECT_EQ (ChordNameTable::build ("not json").numEntries(), 0u);
    EXPECT_EQ (ChordNameTable::build ("").numEntries(), 0u);

    const auto table = ChordNameTable::build (R"({
        "x": 5,
        "c_7-1": { "chord_type": "_7-1", "root": 0, "prime_form_kinda": [0, 4, 7, 10] },
        "e_m7b5-2": { "chord_type": "_m7b5-2", "root": 4, "prime_form_kinda": [0, 4, 7, 10] },
        "noroot": { "chord_type": "_m9-4", "prime_form_kinda": [0, 2, 3, 7, 10] },
        "nopitches": { "chord_type": "_7-2", "root": 3 }
    })");
    // Five properties yield four entries. Two of those list 0, 4, 7 and 10 and so share a set,
    // which leaves three sets.
    EXPECT_EQ (table.numEntries(), 4u);
    EXPECT_EQ (table.numPitchClassSets(), 3u);
    // One set under two roots: the entry over the chord root wins, else the first in file order.
    EXPECT_EQ (table.nameFor (4, 0x491), "E m7" + flat + "5");
    EXPECT_EQ (table.nameFor (0, 0x491), "C 7");
    // No entry has root 7, so the symbol of "c_7-1", the earlier of the two, is put on G.
    EXPECT_EQ (table.nameFor (7, 0x491), "G 7");
    // A missing root reads as 0.
    EXPECT_EQ (table.nameFor (0, maskOf ({ 0, 2, 3, 7, 10 })), "C m9");
}
