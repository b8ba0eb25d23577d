/*
 * Drives the library popup against real folders in a temporary directory and checks what it lists,
 * filters, lays out, hands over and paints. Each test builds its own LibraryFixture, whose
 * constructor writes the audio files and JSON descriptions; all but one then take a sized popup
 * from open() and work it through its child components. Text changes and button clicks arrive as
 * posted messages, so the queue is pumped before the result is read, while combo boxes are set
 * with synchronous notification. The expected names and counts follow from the fixture's folders,
 * so a change there shifts many tests.
 */
#include "SequencerTestSupport.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/SequencerLibraryPopup.h"

namespace
{
// A library of three folders:
// - Drums (one-shots): keys "hat.wav" (only samples/hat.ogg exists), "kick" (samples/kick.wav),
//   "tom" (no file), "../escape" and "/abs"; pitch classes 1, 3, 3.
// - Pads (loops): "pad 10", "pad 2", "Pad 1", "pad 3" with 8, 2, 2 and 9 pitch classes, directly
//   in the folder.
// - Plain: audio files without a description.
struct LibraryFixture
{
    testfiles::TempFolder root;
    SampleLibrary library;

    LibraryFixture()
    {
        writeAudio ("Drums/samples/hat.ogg");
        writeAudio ("Drums/samples/kick.wav");
        // This file lies where "../escape" leads from Drums/samples, so a listing that leaves the
        // key out does not owe that to missing audio there.
        writeAudio ("Drums/escape.wav");
        writeDescription ("Drums", R"({ "_library_type": "OneShot",
            "hat.wav": { "pitch_classes": [1] },
            "kick": { "pitch_classes": [0, 4, 7] },
            "tom": { "pitch_classes": [0, 3, 7] },
            "../escape": { "pitch_classes": [0] },
            "/abs": {},
            "_comment": { "pitch_classes": [] } })");

        for (const auto* name : { "pad 10", "pad 2", "Pad 1", "pad 3" })
            writeAudio (juce::String ("Pads/") + name + ".wav");
        // The keys are neither in file order nor in plain text order what the tests expect, so a
        // missing or simple sort shows up.
        writeDescription ("Pads", R"({ "_library_type": "loop",
            "pad 10": { "pitch_classes": [0, 1, 2, 3, 4, 5, 6, 7] },
            "pad 2": { "pitch_classes": [0, 7] },
            "Pad 1": { "pitch_classes": [2, 9] },
            "pad 3": { "pitch_classes": [0, 1, 2, 3, 4, 5, 6, 7, 8] } })");

        writeAudio ("Plain/one.wav");
        writeAudio ("Plain/two.wav");
    }

    void writeAudio (const juce::String& path)
    {
        // ASSERT_TRUE needs a void function, so it can stand here but not in the constructor. A
        // failure ends this helper alone: it is recorded and the constructor goes on with the next
        // file.
        ASSERT_TRUE (testfiles::writeAudioFile (root.child (path), 44100.0, 1, 4410, testfiles::constant (0.25f)));
    }

    void writeDescription (const juce::String& folder, const char* json)
    {
        ASSERT_TRUE (root.child (folder).getChildFile ("samples_data.json").replaceWithText (json));
    }

    std::unique_ptr<SequencerLibraryPopup> open()
    {
        auto popup = std::make_unique<SequencerLibraryPopup> (library, root.get());
        // The rectangles in the layout test are worked out from this size, for example a list 400
        // - 2 * 4 = 392 wide.
        popup->setSize (400, 420);
        testpump::pumpPostedMessages();   // the combo boxes' first change messages
        return popup;
    }
};

// Types into the search box; the editor tells its listener through a message.
void search (SequencerLibraryPopup& popup, const juce::String& text)
{
    popup.getSearchBox().setText (text, true);
    testpump::pumpPostedMessages();
}

// Keeps the order of the entries, so comparing its result checks the sorting as well as the
// selection.
juce::StringArray namesOf (const std::vector<SequencerLibraryListing::SampleEntry>& entries)
{
    juce::StringArray names;
    for (const auto& e : entries)
        names.add (e.name);
    return names;
}
} // namespace

TEST (SequencerLibraryPopup, ListsFoldersWithTheirSummaries)
{
    LibraryFixture f;
    auto popup = f.open();
    EXPECT_FALSE (popup->isInFolderView());
    EXPECT_EQ (popup->getShownFolders(), juce::StringArray ({ "Drums", "Pads", "Plain" }));
    EXPECT_EQ (popup->getCountLabel().getText(), "3 folders");

    // The count keeps entries without pitch classes but the range leaves them out: Drums holds 1,
    // 3, 3, 1 and none, which gives 5 entries and a range of 1 to 3, not 0 to 3. The two keys with
    // a leading underscore are not counted. Type 0 goes with the folder that has no description, 1
    // with "loop" and 3 with "OneShot".
    struct Case { juce::String folder; int count, min, max, type; juce::String text; };
    const Case cases[] = {
        { "Drums", 5, 1, 3, 3, "5 (1-3pc)" },   // every key counts, "/abs" without pitch classes
        { "Pads", 4, 2, 9, 1, "4 (2-9pc)" },
        { "Plain", 0, 0, 0, 0, "0 (no samples_data.json)" },   // no description: nothing loads
    };
    for (const auto& c : cases)
    {
        const auto& info = popup->getFolderInfos().at (c.folder);
        EXPECT_EQ (info.sampleCount, c.count) << c.folder;
        EXPECT_EQ (info.minPitchClasses, c.min) << c.folder;
        EXPECT_EQ (info.maxPitchClasses, c.max) << c.folder;
        EXPECT_EQ (info.libraryType, c.type) << c.folder;
        EXPECT_EQ (FolderSelectorPopup::infoText (info), c.text) << c.folder;
    }
}

TEST (SequencerLibraryPopup, FolderSearchFilterAndSort)
{
    LibraryFixture f;
    auto popup = f.open();

    // The cases share one popup, so each states all three controls and nothing leaks from the case
    // before. The filter works on a folder's range, not on its samples: "3 PCs" keeps Pads because
    // 3 lies within 2 to 9, though its samples have 2, 2, 8 and 9. The sort by type follows the
    // numbers 0, 1 and 3, here the reverse of the alphabet.
    struct Case { juce::String search; int filterId, sortId; juce::StringArray shown; juce::String count; };
    const Case cases[] = {
        { "a", 1, 1, { "Pads", "Plain" }, "2/3" },
        { "DR", 1, 1, { "Drums" }, "1/3" },
        { {}, 3, 1, { "Drums", "Pads" }, "2/3" },  // "2 PCs": ranges that reach 2
        { {}, 9, 1, { "Pads" }, "1/3" },            // "8+ PCs"
        { {}, 4, 1, { "Drums", "Pads" }, "2/3" },   // "3 PCs"
        { {}, 1, 2, { "Plain", "Pads", "Drums" }, "3 folders" },   // by type: none, loop, one-shot
    };
    for (const auto& c : cases)
    {
        search (*popup, c.search);
        popup->getFilterBox().setSelectedId (c.filterId, juce::sendNotificationSync);
        popup->getSortBox().setSelectedId (c.sortId, juce::sendNotificationSync);
        EXPECT_EQ (popup->getShownFolders(), c.shown) << c.search << " " << c.filterId;
        EXPECT_EQ (popup->getCountLabel().getText(), c.count) << c.search << " " << c.filterId;
        EXPECT_EQ (popup->getListBox().getModel()->getNumRows(), c.shown.size());
    }
}

TEST (SequencerLibraryPopup, FolderSamplesResolveTheirFilesInNaturalOrder)
{
    LibraryFixture f;
    const auto drums = SequencerLibraryListing::folderSamples (f.root.child ("Drums"));
    // Of the five keys two are left: "tom" has no file, and the two that look like paths are left
    // out. An extension in the key does not bind the search, since "hat.wav" finds hat.ogg, and a
    // key without one finds kick.wav. The name stays as the key is written.
    ASSERT_EQ (namesOf (drums), juce::StringArray ({ "hat.wav", "kick" }));
    EXPECT_EQ (drums[0].file, f.root.child ("Drums/samples/hat.ogg"));
    EXPECT_EQ (drums[1].file, f.root.child ("Drums/samples/kick.wav"));
    EXPECT_EQ (drums[0].pitchClassCount, 1);
    EXPECT_EQ (drums[1].pitchClassCount, 3);

    const auto pads = SequencerLibraryListing::folderSamples (f.root.child ("Pads"));
    // Numbers compare by value and case is ignored; a character order would put "pad 10" ahead of
    // "pad 2".
    EXPECT_EQ (namesOf (pads), juce::StringArray ({ "Pad 1", "pad 2", "pad 3", "pad 10" }));
    EXPECT_EQ (pads[0].file, f.root.child ("Pads/Pad 1.wav"));

    // Audio files alone list nothing, and a folder that does not exist gives an empty list rather
    // than an error.
    EXPECT_TRUE (SequencerLibraryListing::folderSamples (f.root.child ("Plain")).empty());
    EXPECT_TRUE (SequencerLibraryListing::folderSamples (f.root.child ("Missing")).empty());
}

TEST (SequencerLibraryPopup, SampleFiltersAndCounts)
{
    LibraryFixture f;
    auto popup = f.open();
    popup->openFolder ("Pads");

    // Here the filter looks at single samples: id 4 wants exactly three pitch classes, which no
    // pad has, although the folder list keeps Pads under the same id. The search finds text
    // anywhere in the name, so "PAD 1" matches "pad 10" too. The count is a plain total while
    // nothing is hidden and shown/total otherwise.
    struct Case { juce::String search; int filterId; juce::StringArray shown; juce::String count; };
    const Case cases[] = {
        { {}, 1, { "Pad 1", "pad 2", "pad 3", "pad 10" }, "4 samples" },
        { {}, 9, { "pad 3", "pad 10" }, "2/4" },       // "8+ PCs": 8 and more
        { {}, 3, { "Pad 1", "pad 2" }, "2/4" },        // "2 PCs": exactly 2
        { {}, 4, {}, "0/4" },
        { "PAD 1", 1, { "Pad 1", "pad 10" }, "2/4" },
    };
    for (const auto& c : cases)
    {
        search (*popup, c.search);
        popup->getFilterBox().setSelectedId (c.filterId, juce::sendNotificationSync);
        EXPECT_EQ (namesOf (popup->getShownSamples()), c.shown) << c.search << " " << c.filterId;
        EXPECT_EQ (popup->getCountLabel().getText(), c.count) << c.search << " " << c.filterId;
    }
}

TEST (SequencerLibraryPopup, ViewsSwitchWithTheirLayouts)
{
    LibraryFixture f;
    auto popup = f.open();

    // Controls run from the left with gaps of 4: 4 + 100 + 4 = 108, then 182, then 251, and the
    // count label takes the rest up to 396. The list starts at 4 + 24 + 4 = 32 and ends 4 above
    // the bottom.
    const std::pair<juce::Component*, juce::Rectangle<int>> folderView[] = {
        { &popup->getSearchBox(), { 4, 4, 100, 24 } },
        { &popup->getFilterBox(), { 108, 4, 70, 24 } },
        { &popup->getSortBox(), { 182, 4, 65, 24 } },
        { &popup->getCountLabel(), { 251, 4, 145, 24 } },
        { &popup->getListBox(), { 4, 32, 392, 384 } },
    };
    for (const auto& [component, bounds] : folderView)
        EXPECT_EQ (component->getBounds(), bounds);
    EXPECT_FALSE (popup->getBackButton().isVisible());
    EXPECT_FALSE (popup->getAddAllButton().isVisible());
    EXPECT_FALSE (popup->getTitleLabel().isVisible());

    // A press on a folder row opens it once the press has returned.
    search (*popup, "pa");
    popup->getFilterBox().setSelectedId (3, juce::sendNotificationSync);
    popup->getSortBox().setSelectedId (2, juce::sendNotificationSync);
    popup->requestOpenFolder ("Pads");
    // Read before the queue is pumped, so a view switched inside the request itself would fail
    // here.
    EXPECT_FALSE (popup->isInFolderView());
    testpump::pumpPostedMessages();
    ASSERT_TRUE (popup->isInFolderView());
    EXPECT_EQ (popup->getOpenFolder(), "Pads");
    EXPECT_EQ (popup->getTitleLabel().getText(), "Pads");
    EXPECT_TRUE (popup->getSearchBox().getText().isEmpty());

    // With a second row of controls the list starts 28 lower and is 28 shorter, 356 instead of
    // 384. The title fills the space between the two buttons, 34 to 292.
    const std::pair<juce::Component*, juce::Rectangle<int>> sampleView[] = {
        { &popup->getBackButton(), { 4, 4, 30, 24 } },
        { &popup->getAddAllButton(), { 296, 4, 100, 24 } },
        { &popup->getTitleLabel(), { 34, 4, 258, 24 } },
        { &popup->getSearchBox(), { 4, 32, 120, 24 } },
        { &popup->getFilterBox(), { 128, 32, 70, 24 } },
        { &popup->getCountLabel(), { 202, 32, 194, 24 } },
        { &popup->getListBox(), { 4, 60, 392, 356 } },
    };
    for (const auto& [component, bounds] : sampleView)
        EXPECT_EQ (component->getBounds(), bounds);
    EXPECT_FALSE (popup->getSortBox().isVisible());
    EXPECT_TRUE (popup->getBackButton().isVisible());

    // A list box has components only for rows in view and returns null for others, hence the check
    // before use.
    auto* row = dynamic_cast<SampleRowComponent*> (popup->getListBox().getComponentForRowNumber (0));
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getAddButton().getBounds(), juce::Rectangle<int> (row->getWidth() - 79, 2, 75, 24));

    // "<" clears the search only: the filter and the sort stay.
    search (*popup, "1");
    // The text "1" fits "Pad 1" and "pad 10"; the "2 PCs" filter set in the folder view still
    // holds and drops the second.
    EXPECT_EQ (popup->getCountLabel().getText(), "1/4");
    popup->getBackButton().triggerClick();
    testpump::pumpPostedMessages();
    EXPECT_FALSE (popup->isInFolderView());
    EXPECT_TRUE (popup->getSearchBox().getText().isEmpty());
    EXPECT_EQ (popup->getFilterBox().getSelectedId(), 3);
    EXPECT_EQ (popup->getSortBox().getSelectedId(), 2);
    EXPECT_TRUE (popup->getSortBox().isVisible());
    // The filter hides Plain, and the sort puts loop (1) ahead of one-shot (3), so this one result
    // shows both settings.
    EXPECT_EQ (popup->getShownFolders(), juce::StringArray ({ "Pads", "Drums" }));

    auto* folderRow = dynamic_cast<FolderRowComponent*> (popup->getListBox().getComponentForRowNumber (0));
    ASSERT_NE (folderRow, nullptr);
    EXPECT_EQ (folderRow->getFolderName(), "Pads");
    EXPECT_EQ (folderRow->getAddButton().getBounds(), juce::Rectangle<int> (folderRow->getWidth() - 74, 2, 70, 24));
}

TEST (SequencerLibraryPopup, HandsOverFilesOfAFolderAllShownOrOne)
{
    LibraryFixture f;
    auto popup = f.open();
    std::vector<std::vector<juce::File>> handed;
    std::vector<juce::File> chosen;
    popup->onFilesChosen = [&] (const std::vector<juce::File>& files) { handed.push_back (files); };
    popup->onSampleChosen = [&] (const juce::File& file) { chosen.push_back (file); };

    // "Add Entire Library" under "2 PCs" hands over the two-pitch-class samples only.
    popup->openFolder ("Pads");
    popup->getFilterBox().setSelectedId (3, juce::sendNotificationSync);
    popup->getAddAllButton().triggerClick();
    testpump::pumpPostedMessages();
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0], (std::vector<juce::File> { f.root.child ("Pads/Pad 1.wav"), f.root.child ("Pads/pad 2.wav") }));

    // "Add Library" on another folder's row hands over that folder's samples, whatever was open.
    popup->closeFolder();
    // The "2 PCs" filter outlives the return to the folders and is taken off here; neither Drums
    // sample would pass it, with 1 and 3 pitch classes.
    popup->getFilterBox().setSelectedId (1, juce::sendNotificationSync);
    auto* drumsRow = dynamic_cast<FolderRowComponent*> (popup->getListBox().getComponentForRowNumber (0));
    ASSERT_NE (drumsRow, nullptr);
    ASSERT_EQ (drumsRow->getFolderName(), "Drums");
    drumsRow->getAddButton().triggerClick();
    testpump::pumpPostedMessages();
    ASSERT_EQ (handed.size(), 2u);
    // The folder's summary counts 5 keys, yet only the two with a resolved file are handed over.
    EXPECT_EQ (handed[1], (std::vector<juce::File> { f.root.child ("Drums/samples/hat.ogg"), f.root.child ("Drums/samples/kick.wav") }));

    popup->addFolder ("Plain");   // nothing listed: nothing handed over
    EXPECT_EQ (handed.size(), 2u);

    // "Add Sample" hands over its row's file.
    popup->openFolder ("Drums");
    auto* sampleRow = dynamic_cast<SampleRowComponent*> (popup->getListBox().getComponentForRowNumber (1));
    ASSERT_NE (sampleRow, nullptr);
    sampleRow->getAddButton().triggerClick();
    testpump::pumpPostedMessages();
    EXPECT_EQ (chosen, (std::vector<juce::File> { f.root.child ("Drums/samples/kick.wav") }));
    popup->chooseSample (f.root.child ("Drums"));   // a folder is no sample
    EXPECT_EQ (chosen.size(), 1u);
}

TEST (SequencerLibraryPopup, PaintsRowsWithCountsAndBadges)
{
    LibraryFixture f;
    auto popup = f.open();
    popup->getSortBox().setSelectedId (2, juce::sendNotificationSync);   // Plain, Pads, Drums
    auto* padsRow = dynamic_cast<FolderRowComponent*> (popup->getListBox().getComponentForRowNumber (1));
    ASSERT_NE (padsRow, nullptr);
    ASSERT_EQ (padsRow->getFolderName(), "Pads");
    // Text has smoothed edges, so the checks count pixels near a colour within a column instead of
    // comparing images. Measured from the right edge, the badge column runs from 182 to 132 and
    // the count from 128 to 78, and the button starts at 74.
    const auto image = uitest::paint (*padsRow);
    const int w = padsRow->getWidth(), h = padsRow->getHeight();
    EXPECT_TRUE (uitest::pixelIs (image, 2, 2, juce::Colour (0xff1a1a24)));
    // The "LOOP" badge in purple, the count in dimmed white.
    EXPECT_GT (uitest::countNear (image, { w - 182, 0, 50, h }, juce::Colour (0xffaa66ff), 60), 3);
    EXPECT_GT (seqtest::countWhere (image, { w - 128, 0, 50, h }, [] (juce::Colour c) { return c.getBrightness() > 0.3f; }), 3);

    auto* plainRow = dynamic_cast<FolderRowComponent*> (popup->getListBox().getComponentForRowNumber (0));
    ASSERT_NE (plainRow, nullptr);
    const auto plain = uitest::paint (*plainRow);
    // Plain has type 0 and so no badge. The width taken from the Pads row serves here too, as both
    // rows belong to one list box.
    EXPECT_EQ (uitest::countNear (plain, { w - 182, 0, 50, h }, juce::Colour (0xffaa66ff), 60), 0);
}
