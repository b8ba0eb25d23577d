/*
 * Checks case folding, searching and A to Z ordering on names with accented, Greek and Cyrillic
 * letters, first on the TextFolding functions and then through the library and track lists. One
 * shuffled list of names and its expected order serve the comparison, the folder selection and the
 * page's active samples list, so all three have to agree.
 */
#include "MessagePump.h"
#include "SequencerTestSupport.h"
#include "ui/ActiveSamplesList.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/SequencerLibraryListing.h"
#include "ui/SequencerPanel.h"
#include "ui/TextFolding.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// A juce::String made straight from a char pointer expects ASCII, so the accented literals have to
// be decoded as UTF-8 explicitly.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::StringArray utf8List (std::initializer_list<const char*> texts)
{
    juce::StringArray list;
    for (const auto* t : texts)
        list.add (utf8 (t));
    return list;
}

// The names the lists meet: accented capitals, accented lower case and plain ASCII.
const std::initializer_list<const char*> mixedNames = { "Zither Drones", "ölkanne", "Émile's Choir", "Ölfass", "emu bass" };
// Accents and case don't decide unless the letters tie: "Émile" comes before "emu" because i
// precedes u, and "Ölfass" before "ölkanne" because f precedes k.
const std::initializer_list<const char*> mixedNamesInOrder = { "Émile's Choir", "emu bass", "Ölfass", "ölkanne", "Zither Drones" };
} // namespace

TEST (TextFolding, LowerCaseCoversLatinGreekAndCyrillic)
{
    // The dotted capital İ must become a plain i with no combining mark left over, and × and ÷,
    // which sit among the accented letters in Unicode, must stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        { "Ölfass PERCUSSION", "ölfass percussion" },
        { "ÉMILE'S CHOIR", "émile's choir" },
        { "ŁÓDŹ ŽŮŘ Ÿ", "łódź žůř ÿ" },
        { "İSTANBUL", "istanbul" },
        { "ΑΘΉΝΑ", "αθήνα" },
        { "МОСКВА ЁЖ", "москва ёж" },
        { "×÷ 123 ñ", "×÷ 123 ñ" },
    };
    for (const auto& [text, lower] : cases)
        EXPECT_EQ (TextFolding::lowerCase (utf8 (text)), utf8 (lower)) << text;
}

TEST (TextFolding, SearchIgnoresCaseInAnyScript)
{
    struct Case { const char* text; const char* search; bool found; };
    const Case cases[] = {
        { "Ölfass Percussion", "ö", true },
        { "ölkanne", "ÖL", true },
        { "Émile's Choir", "émile", true },
        { "Zither Drones", "DRON", true },
        { "Zither Drones", "", true },
        { "Ölfass", "o", false },     // case only, not accents
        { "Москва", "МОСК", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TextFolding::containsIgnoringCase (utf8 (c.text), utf8 (c.search)), c.found) << c.text << " / " << c.search;
}

TEST (TextFolding, AToZPutsAccentedNamesWithTheirBaseLetter)
{
    auto names = utf8List (mixedNames);
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
               { return TextFolding::compareIgnoringCase (a, b) < 0; });
    EXPECT_EQ (names, utf8List (mixedNamesInOrder));

    // Names equal but for case or accents are ordered, and only equal names compare equal.
    const int caseOnly = TextFolding::compareIgnoringCase (utf8 ("ölfass"), utf8 ("Ölfass"));
    EXPECT_NE (caseOnly, 0);
    // Swapping the arguments must flip the sign, since std::sort needs a consistent order.
    EXPECT_EQ (TextFolding::compareIgnoringCase (utf8 ("Ölfass"), utf8 ("ölfass")) > 0, caseOnly < 0);
    EXPECT_LT (TextFolding::compareIgnoringCase ("olfass", utf8 ("ölfass")), 0);
    EXPECT_EQ (TextFolding::compareIgnoringCase (utf8 ("Ölfass"), utf8 ("Ölfass")), 0);

    // Digits compare as numbers, so 2 comes before 10, where a character by character order would
    // put "Kick 10" ahead of "kick 2".
    auto samples = utf8List ({ "Kick 10", "kick 2", "Élan 3", "Kick 1" });
    std::sort (samples.begin(), samples.end(), [] (const juce::String& a, const juce::String& b)
               { return TextFolding::compareNaturalIgnoringCase (a, b) < 0; });
    EXPECT_EQ (samples, utf8List ({ "Élan 3", "Kick 1", "kick 2", "Kick 10" }));
}

TEST (TextFolding, BothLibraryListsSearchAndSortNonAsciiNames)
{
    const auto folders = utf8List (mixedNames);
    EXPECT_EQ (FolderSelectorPopup::selectFolders (folders, {}, {}, 0, false), utf8List (mixedNamesInOrder));
    EXPECT_EQ (FolderSelectorPopup::selectFolders (folders, {}, utf8 ("ö"), 0, false), utf8List ({ "Ölfass", "ölkanne" }));
    EXPECT_EQ (FolderSelectorPopup::selectFolders (folders, {}, utf8 ("ÉMILE"), 0, true), utf8List ({ "Émile's Choir" }));

    std::vector<SequencerLibraryListing::SampleEntry> samples;
    for (const auto& name : folders)
        samples.push_back ({ name, juce::File(), 1 });
    // The matches are expected in the order of the input, where "ölkanne" stands before "Ölfass";
    // the folder selection above puts them the other way round.
    const auto shown = SequencerLibraryListing::shownSamples (samples, utf8 ("Ö"), SequencerLibraryListing::filterAll);
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[0].name, utf8 ("ölkanne"));
    EXPECT_EQ (shown[1].name, utf8 ("Ölfass"));
}

TEST (TextFolding, ActiveSamplesListNonAsciiNamesInAToZOrder)
{
    seqtest::SequencerFixture f;
    for (const auto& name : utf8List (mixedNames))
    {
        // Samples and tracks are both added in the shuffled order, so the list can't get its order
        // from theirs.
        f.loadSample (name, { 0 });
        f.addTrack (name, 0.0, 1.0);
    }
    SequencerPanel page (f.processor);
    page.setSize (800, 600);
    page.setVisible (true);
    ASSERT_TRUE (testpump::pumpTimerTicks (SequencerPanel::refreshIntervalMs));   // the page has seen the tracks

    juce::StringArray listed;
    for (const auto& entry : page.getActiveSamplesList().getEntries())
        listed.add (entry.name);
    EXPECT_EQ (listed, utf8List (mixedNamesInOrder));
}
