/*
 * Exercises the scanning of sample folders, the pop-up that lists them and the button that opens
 * it, against real folders written to disk. FolderFixture builds those folders and stores their
 * location in the settings, so it has to exist before a button creates its pop-up. The pop-up gets
 * its rows from the folder scan, and a chosen row travels back through the button to
 * onFolderChosen. Clicks go straight to the row components and take effect at once, while call-out
 * boxes close through posted messages. Tests therefore check the report first, pump messages next
 * and look for the closed box last.
 */
#include "UiTestSupport.h"
#include "MessagePump.h"
#include "TemporaryHome.h"
#include "library/SampleLibrary.h"
#include "ui/FolderInfo.h"
#include "ui/FolderSelectorButton.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/SequencerLibraryPopup.h"

using uitest::pixelIs;

namespace
{
// A library location under a temporary home, stored in that home's settings file.
class FolderFixture
{
public:
    // The members are built before this body runs, so the temporary home is already in place when
    // the location is stored in the settings.
    FolderFixture()
    {
        root.createDirectory();
        AppSettings::getInstance().setSamplesRoot (root);
    }

    // Creating a folder that already exists does no harm, so a folder can be described and touched
    // in either order.
    juce::File folder (const juce::String& name) const
    {
        const auto dir = root.getChildFile (name);
        dir.createDirectory();
        return dir;
    }

    // Writes only the description. The audio files it names need not exist, because the scan
    // counts its entries and not the files on disk.
    void describe (const juce::String& name, const juce::String& json) const
    {
        folder (name).getChildFile ("samples_data.json").replaceWithText (json);
    }

    // The content is a single letter and cannot be decoded as audio, so these files serve for
    // listing by name and extension, not for loading. Missing parent folders are created on the
    // way.
    void touch (const juce::String& path) const
    {
        const auto file = root.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
    }

    // Drums, Vinyl DRONES, bells, Kick and pads; ".hidden" and "empty" are no sample folders.
    void addStandardFolders() const
    {
        // The two samples have 2 and 5 pitch classes, so the folder sums up as count 2, range 2-5.
        // The member starting with "_" sets the type and is not counted.
        describe ("Drums", R"({"_library_type": "loop", "kick.wav": {"pitch_classes": [0, 4]},
                               "snare.wav": {"pitch_classes": [0, 2, 4, 5, 7]}})");
        describe ("Vinyl DRONES", R"({"_library_type": "Phrase", "drone.wav": {"pitch_classes": [1]}})");
        describe ("bells", R"({"_library_type": "oneshot", "_comment": "nine and one",
                               "bell1.wav": {"pitch_classes": [0, 1, 2, 3, 4, 5, 6, 7, 8]},
                               "bell2.wav": {"pitch_classes": [0]}})");
        touch ("Kick/kick1.wav");
        touch ("Kick/kick2.flac");
        touch ("Kick/HIT.WAV");
        touch ("Kick/notes.txt");
        // No type is given and note names replace the pitch classes, so this folder counts 3
        // samples but has type 0 and no range.
        describe ("pads", R"({"warm.wav": {"note_names": ["C", "E"]}, "cold.wav": {"note_names": ["G"]},
                              "dark.wav": {"note_names": []}})");
        touch (".hidden/a.wav");
        folder ("empty");
    }

    // Must stay declared before root, whose initialiser asks it for the path. It is also destroyed
    // after root for the same reason.
    testfiles::TemporaryHome home;
    juce::File root { home.child ("Samples") };
};

// The component is both the receiver and the originator, and press time equals event time, so the
// event reads as a click without a drag. The position is relative to that component.
juce::MouseEvent clickEvent (juce::Component& component, juce::Point<float> position, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                             0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, clicks, false);
}

// A press and release in the middle of a list row, as the row's own component receives them.
void clickRow (juce::ListBox& list, int row, int clicks = 1)
{
    // Row components are children of the viewport's content, so the point is given in content
    // coordinates. With 24-pixel rows, row 1 is looked up at y = 24 + 12 = 36.
    auto* rows = list.getViewport()->getViewedComponent();
    ASSERT_NE (rows, nullptr);
    auto* rowComponent = rows->getComponentAt (10, row * list.getRowHeight() + list.getRowHeight() / 2);
    // getComponentAt returns the content component itself where no row lies, hence the second
    // test. A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE (rowComponent != nullptr && rowComponent != rows) << row;
    const auto centre = rowComponent->getLocalBounds().getCentre().toFloat();
    // Two clicks give press, release, press, release and then the double-click call. No messages
    // are pumped in between, so a box dismissed by the first click still exists, and its row
    // component with it, for the second.
    for (int i = 1; i <= clicks; ++i)
    {
        rowComponent->mouseDown (clickEvent (*rowComponent, centre, i));
        rowComponent->mouseUp (clickEvent (*rowComponent, centre, i));
        if (i == 2)
            rowComponent->mouseDoubleClick (clickEvent (*rowComponent, centre, i));
    }
}

// The call-out box among a component's children, and the pop-up inside it.
FolderSelectorPopup* popupIn (juce::Component& parent)
{
    // Hidden boxes are passed over, and null means that no visible box holds a folder pop-up. The
    // pointer belongs to the box and is valid only until messages are pumped after a dismissal.
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child); box != nullptr && box->isVisible())
            for (auto* content : box->getChildren())
                if (auto* popup = dynamic_cast<FolderSelectorPopup*> (content))
                    return popup;
    return nullptr;
}

// Turns a list into one string, so that a single comparison covers content, order and number, and
// a failure prints readable names. An empty list gives an empty string.
std::string joined (const juce::StringArray& names)
{
    return names.joinIntoString (", ").toStdString();
}

// Counts every modal component in the process, not just those of one host, so a box left open by
// one test would also hold up the next.
bool noBoxOpen()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

// A parent that plays the desktop for call-out boxes, with the button inside it.
struct ButtonHost
{
    explicit ButtonHost (SampleLibrary& library) : button (std::make_unique<FolderSelectorButton> (library))
    {
        // The look is set on the parent before the button is added, so the button and any box
        // placed in the parent inherit it.
        parent.setLookAndFeel (&look);
        parent.setBounds (0, 0, 700, 600);
        parent.addAndMakeVisible (*button);
        button->setBounds (20, 20, 160, 24);
    }
    // The order matters: the button goes first, then the pumping lets an open box close and be
    // deleted while the parent and the look still exist. Only then is the look detached.
    ~ButtonHost()
    {
        button.reset();
        testpump::pumpUntil (noBoxOpen);
        parent.setLookAndFeel (nullptr);
    }

    // Declared first so that it is destroyed last, after the components that draw with it.
    ORVELLookAndFeel look;
    juce::Component parent;
    std::unique_ptr<FolderSelectorButton> button;
};
} // namespace

//==================================================================================================
TEST (FolderInfo, SummarisesEachFolderFromItsDescriptionAndSaysWhenItHasNone)
{
    FolderFixture library;
    library.addStandardFolders();
    library.describe ("broken", R"({"a.wav": {"pitch_classes": [1, 2)");
    library.describe ("list", R"([{"pitch_classes": [1]}])");
    // The type is a number and not a string, so it gives type 0. Of the five members, the two
    // starting with "_" are skipped, which leaves a count of 3, even though none of those three
    // has a usable pitch-class list.
    library.describe ("odd members", R"({"_library_type": 3, "_meta": {}, "number": 5, "none.wav": {"pitch_classes": []},
                                         "text.wav": {"pitch_classes": "C E"}})");
    library.touch ("nested/samples/one.wav");
    library.touch ("nested/samples/two.AIFF");
    library.touch ("nested/top.ogg");

    using D = FolderInfo::Description;
    struct Case
    {
        // Expected values in the order count, smallest and largest number of pitch classes in one
        // sample, and type. "bells" holds samples with 9 and 1 pitch classes, so its range is 1-9.
        // The types here are 1 for loop, 2 for Phrase, 3 for oneshot and 0 for none.
        const char* folder;
        int count, minimum, maximum, type;
        D description;
    };
    // Folder loads read only the description, so audio files alone count nothing.
    const Case cases[] = {
        { "Drums", 2, 2, 5, 1, D::read },
        { "Vinyl DRONES", 1, 1, 1, 2, D::read },
        { "bells", 2, 1, 9, 3, D::read },
        { "Kick", 0, 0, 0, 0, D::missing },     // audio files only
        { "pads", 3, 0, 0, 0, D::read },        // note names give no pitch-class count
        { "broken", 0, 0, 0, 0, D::unreadable }, // not valid JSON
        { "list", 0, 0, 0, 0, D::unreadable },  // not an object
        { "odd members", 3, 0, 0, 0, D::read }, // every name without "_" counts; an empty list gives 0
        { "nested", 0, 0, 0, 0, D::missing },   // audio in its "samples" sub-folder only
        { "empty", 0, 0, 0, 0, D::missing },
        { "missing", 0, 0, 0, 0, D::missing },
    };

    juce::StringArray names;
    for (const auto& c : cases)
        names.add (c.folder);
    // Each requested name gets an entry, even "missing", which is never created on disk. The size
    // check guards the at() calls below, which throw for an absent name.
    const auto infos = scanFolderInfos (library.root, names);
    ASSERT_EQ (infos.size(), std::size (cases));

    for (const auto& c : cases)
    {
        const auto& info = infos.at (c.folder);
        EXPECT_EQ (info.sampleCount, c.count) << c.folder;
        EXPECT_EQ (info.minPitchClasses, c.minimum) << c.folder;
        EXPECT_EQ (info.maxPitchClasses, c.maximum) << c.folder;
        EXPECT_EQ (info.libraryType, c.type) << c.folder;
        EXPECT_EQ (info.description, c.description) << c.folder;
    }
}

TEST (FolderInfo, DeeplyNestedDescriptionCountsNothing)
{
    FolderFixture library;
    // The brackets balance, so the text is well formed and its depth of 5000 is what sets it
    // apart. The scan has to come back with an unreadable description instead of a count of 1.
    library.describe ("deep", "{\"a.wav\": " + juce::String::repeatedString ("[", 5000) + juce::String::repeatedString ("]", 5000) + "}");
    EXPECT_EQ (scanFolderInfo (library.root.getChildFile ("deep")).sampleCount, 0);
    EXPECT_EQ (scanFolderInfo (library.root.getChildFile ("deep")).description, FolderInfo::Description::unreadable);
}

//==================================================================================================
TEST (FolderSelectorPopup, ListsFiltersSortsAndCountsTheFolders)
{
    FolderFixture fixture;
    fixture.addStandardFolders();
    SampleLibrary library;
    FolderSelectorPopup popup (library, fixture.root);

    // The starting order is by name without regard to case, which puts "bells" ahead of "Drums"
    // and "pads" ahead of "Vinyl DRONES".
    EXPECT_EQ (joined (popup.getShownFolders()), "bells, Drums, Kick, pads, Vinyl DRONES");
    EXPECT_EQ (popup.getCountText(), "5 folders");
    EXPECT_EQ (popup.getList().getModel()->getNumRows(), 5);

    struct Case
    {
        const char* search;
        // Filter id 1 lets all folders through, ids 2 to 8 stand for id - 1 pitch classes, and 9
        // for eight or more. Sort id 1 orders by name, 2 by type and then by name within a type.
        int filterId, sortId;
        juce::StringArray shown;
        const char* count;
    };
    // The filter compares against a folder's range, not its single samples: "bells" passes for 3
    // although its samples have 9 and 1. Folders without a range, Kick and pads, drop out under
    // each number tried here. The count reads "shown/total" as soon as something is left out.
    const Case cases[] = {
        { "", 1, 2, { "Kick", "pads", "Drums", "Vinyl DRONES", "bells" }, "5 folders" },
        { "dr", 1, 1, { "Drums", "Vinyl DRONES" }, "2/5" },
        { "DR", 1, 2, { "Drums", "Vinyl DRONES" }, "2/5" },
        { "", 4, 1, { "bells", "Drums" }, "2/5" },             // "3 PCs": 2-5 and 1-9 hold 3; 1-1 does not
        { "", 9, 1, { "bells" }, "1/5" },                      // "8+ PCs"
        { "", 2, 1, { "bells", "Vinyl DRONES" }, "2/5" },      // "1 PC"
        { "", 8, 1, { "bells" }, "1/5" },                      // "7 PCs"
        { "k", 1, 1, { "Kick" }, "1/5" },
        { "zz", 1, 1, {}, "0/5" },
        { "dr", 4, 1, { "Drums" }, "1/5" },
        { "", 1, 1, { "bells", "Drums", "Kick", "pads", "Vinyl DRONES" }, "5 folders" },
    };
    for (const auto& c : cases)
    {
        popup.getSearchBox().setText (c.search, true);
        testpump::pumpPostedMessages(); // the text editor tells its listeners asynchronously
        // The combo boxes notify synchronously, so the list is up to date when the second call
        // returns. Each case sets all three controls, so none inherits a search or filter from the
        // case before.
        popup.getFilterBox().setSelectedId (c.filterId, juce::sendNotificationSync);
        popup.getSortBox().setSelectedId (c.sortId, juce::sendNotificationSync);
        EXPECT_EQ (joined (popup.getShownFolders()), joined (c.shown)) << c.search << " " << c.filterId << " " << c.sortId;
        EXPECT_EQ (popup.getCountText(), c.count) << c.search << " " << c.filterId << " " << c.sortId;
    }

    EXPECT_EQ (popup.getFilterBox().getNumItems(), 9);
    // Items are indexed from 0 but ids start at 1, so index 8 is filter id 9 and index 1 is sort
    // id 2.
    EXPECT_EQ (popup.getFilterBox().getItemText (8), "8+ PCs");
    EXPECT_EQ (popup.getSortBox().getItemText (1), "By Type");
    EXPECT_EQ (popup.getSearchBox().getTextToShowWhenEmpty(), "Search...");
}

TEST (FolderSelectorPopup, RowInfoTexts)
{
    // The fields are count, minimum, maximum and type, with the description left at its default
    // unless given. Equal limits shrink to one number, as in "12 (3pc)", and a minimum of 0 drops
    // the range altogether, so 4 samples with 0 to 5 show just "4".
    const std::pair<FolderInfo, const char*> cases[] = {
        { { 2, 2, 5, 1 }, "2 (2-5pc)" },
        { { 1, 1, 1, 2 }, "1 (1pc)" },
        { { 3, 0, 0, 0 }, "3" },
        { { 12, 3, 3, 0 }, "12 (3pc)" },
        { { 4, 0, 5, 0 }, "4" },
        { { 0, 0, 0, 0 }, "0" },
        { { 0, 0, 0, 0, FolderInfo::Description::missing }, "0 (no samples_data.json)" },
        { { 0, 0, 0, 0, FolderInfo::Description::unreadable }, "0 (invalid samples_data.json)" },
    };
    for (const auto& [info, text] : cases)
        EXPECT_EQ (FolderSelectorPopup::infoText (info), text) << text;
}

TEST (FolderSelectorPopup, SizesForThreeFifteenAndFortyFolders)
{
    // The height is 24 per row plus 36 for the top row and margins, kept between 180 and 396.
    // Seven folders need 7 * 24 + 36 = 204; three would need 108 and are raised to 180; forty
    // would need 996 and are held at the 15-row height.
    for (const auto& [folders, height] : { std::pair { 0, 180 }, { 3, 180 }, { 7, 204 }, { 15, 396 }, { 40, 396 } })
    {
        FolderFixture fixture;
        for (int i = 0; i < folders; ++i)
            fixture.touch ("Folder " + juce::String (i) + "/a.wav");

        SampleLibrary library;
        FolderSelectorButton button (library);
        // The fixture's root is not handed over here. The location stored in the settings is what
        // links the button to these folders.
        const auto popup = button.createPopup();
        EXPECT_EQ (popup->getShownFolders().size(), folders);
        EXPECT_EQ (popup->getWidth(), 300) << folders;
        EXPECT_EQ (popup->getHeight(), height) << folders;
    }
}

TEST (FolderSelectorPopup, LayoutOfTheTopRowAndTheList)
{
    FolderFixture fixture;
    SampleLibrary library;
    FolderSelectorPopup popup (library, fixture.root);

    struct Case
    {
        int width, height;
        juce::Rectangle<int> search, filter, sort, count, list;
    };
    // Margins and gaps are 4 wide. At 300 the search ends at 104, the filter starts at 108, the
    // sort box at 182 and the count at 251, which takes the 45 left before 296. Narrower sizes are
    // filled from the left: at 150 the filter gets 146 - 108 = 38 and the rest shrink to zero
    // width, never to a negative one.
    const Case cases[] = {
        { 300, 180, { 4, 4, 100, 24 }, { 108, 4, 70, 24 }, { 182, 4, 65, 24 }, { 251, 4, 45, 24 }, { 4, 32, 292, 144 } },
        { 150, 60, { 4, 4, 100, 24 }, { 108, 4, 38, 24 }, { 146, 4, 0, 24 }, { 146, 4, 0, 24 }, { 4, 32, 142, 24 } },
        { 20, 20, { 4, 4, 12, 12 }, { 16, 4, 0, 12 }, { 16, 4, 0, 12 }, { 16, 4, 0, 12 }, { 4, 16, 12, 0 } },
    };
    for (const auto& c : cases)
    {
        popup.setSize (c.width, c.height);
        EXPECT_EQ (popup.getSearchBox().getBounds(), c.search) << c.width;
        EXPECT_EQ (popup.getFilterBox().getBounds(), c.filter) << c.width;
        EXPECT_EQ (popup.getSortBox().getBounds(), c.sort) << c.width;
        EXPECT_EQ (popup.getList().getBounds(), c.list) << c.width;
        for (auto* child : popup.getChildren())
        {
            // The count label is found by its type among the direct children, so a second label
            // added to the pop-up would have to meet these bounds too.
            if (dynamic_cast<juce::Label*> (child) != nullptr)
            {
                EXPECT_EQ (child->getBounds(), c.count) << c.width;
            }
        }
    }
}

TEST (FolderSelectorPopup, RowsShowTagsTheCurrentFolderAndTheColours)
{
    FolderFixture fixture;
    fixture.addStandardFolders();
    SampleLibrary library;
    FolderSelectorPopup popup (library, fixture.root);
    popup.setCurrentFolder ("Drums");
    popup.setSize (300, FolderSelectorPopup::heightForRows (5));
    // Sorting by type puts the two untagged folders first and the current folder in the middle,
    // which is the row order the table below relies on.
    popup.getSortBox().setSelectedId (2, juce::sendNotificationSync); // Kick, pads, Drums, Vinyl DRONES, bells

    const auto image = uitest::paint (popup);
    EXPECT_TRUE (pixelIs (image, 150, 1, juce::Colour (0xff1a1a24)));
    // The pixel at the left edge belongs to the border, a faint white laid over the background, so
    // the expected colour is computed by the same blend.
    EXPECT_TRUE (pixelIs (image, 0, 100, juce::Colour (0xff1a1a24).overlaidWith (juce::Colour (0x1affffff))));

    const auto listTop = popup.getList().getY();
    // Turns a row number and an x within the list into an area of the pop-up's image, adding the
    // list's own offset because the whole pop-up was painted.
    const auto rowArea = [&] (int row, int x, int width)
    { return juce::Rectangle<int> (popup.getList().getX() + x, listTop + row * 24, width, 24); };
    const int w = popup.getList().getWidth();

    struct Case
    {
        const char* name;
        juce::uint32 tag;   // 0: no tag
        bool current;
    };
    const Case rows[] = {
        { "Kick", 0, false }, { "pads", 0, false }, { "Drums", 0xffaa66ff, true },
        { "Vinyl DRONES", 0xff66cc66, false }, { "bells", 0xffccaa44, false },
    };
    const juce::uint32 tagColours[] = { 0xffaa66ff, 0xff66cc66, 0xffccaa44 };
    const juce::Colour purple (0xff6d5fbf);

    for (int row = 0; row < 5; ++row)
    {
        const auto& c = rows[row];
        ASSERT_EQ (popup.getShownFolders()[row], c.name);

        const auto tagArea = rowArea (row, w - 128, 50);
        // All three tag colours are tried on each row, so a row must show its own colour and
        // neither of the others. A tag of 0 equals none of them, which demands that the area stays
        // free of tags. The tolerance of 40 allows for smoothed text edges.
        for (auto colour : tagColours)
            EXPECT_EQ (uitest::countNear (image, tagArea, juce::Colour (colour), 40) > 0, colour == c.tag) << c.name;

        // The current row: a darker background, the tick and a purple name; others a white name.
        const auto tickArea = rowArea (row, 2, 14);
        const auto nameArea = rowArea (row, 18, 60);
        EXPECT_EQ (uitest::countNear (image, tickArea, purple, 40) > 0, c.current) << c.name;
        EXPECT_EQ (uitest::countNear (image, nameArea, purple, 40) > 3, c.current) << c.name;
        // This area starts left of the name and also covers most of the tick, so the current row
        // may show next to no white in either place.
        EXPECT_EQ (uitest::countNear (image, rowArea (row, 4, 60), juce::Colours::white, 40) > 3, ! c.current) << c.name;

        // The sampled pixel lies 1 below the row's top edge and at x = 150, between the name area,
        // which ends at 78, and the tag area, which starts at 292 - 128 = 164. Text therefore does
        // not disturb the background colour.
        const auto background = c.current ? juce::Colour (0xff1a1a24).overlaidWith (juce::Colour (0x4c222222)) : juce::Colour (0xff1a1a24);
        EXPECT_TRUE (pixelIs (image, popup.getList().getX() + 150, listTop + row * 24 + 1, background)) << c.name;

        // The info text, right-aligned in 0x80ffffff.
        const auto infoArea = rowArea (row, w - 74, 70);
        EXPECT_GT (uitest::countNear (image, infoArea, juce::Colour (0xff1a1a24).interpolatedWith (juce::Colours::white, 0.5f), 30), 0)
            << c.name;
    }
}

//==================================================================================================
TEST (FolderSelectorButton, TextCountAndTheDotForSamplesWithoutPitchClasses)
{
    testfiles::TempFolder audio;
    SampleLibrary library;
    ORVELLookAndFeel look;
    FolderSelectorButton button (library);
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 160, 24);

    EXPECT_EQ (button.getButtonText(), "Select folder...");
    EXPECT_EQ (button.getFolder(), "");

    int reports = 0;
    button.onFolderChosen = [&] (const juce::String&) { ++reports; };

    button.setFolder ("Kick");
    EXPECT_EQ (button.getButtonText(), "Kick");
    // No samples are loaded yet, and a count of 0 is left out of the button's text.
    EXPECT_EQ (button.getSampleCount(), 0);

    const auto dotColour = juce::Colour (0xffff9800);
    for (int i = 0; i < 12; ++i)
    {
        const auto file = audio.child ("kick" + juce::String (i) + ".wav");
        ASSERT_TRUE (testfiles::writeWav (file, 48000.0, 1, 480, testfiles::constant (0.1f)));
        // The files lie in an unrelated temporary folder. What counts them under "Kick" is the
        // folder name passed to loadSample, not their place on disk.
        ASSERT_TRUE (library.loadSample (file, { 0, 7 }, "Kick", false));
    }
    EXPECT_EQ (button.getButtonText(), "Kick"); // until the owner refreshes
    button.refreshText();
    EXPECT_EQ (button.getButtonText(), "Kick (12)");
    EXPECT_FALSE (button.hasSampleWithoutPitchClasses());
    EXPECT_FALSE (pixelIs (uitest::paint (button), 152, 8, dotColour));

    const auto unpitched = audio.child ("noise.wav");
    ASSERT_TRUE (testfiles::writeWav (unpitched, 48000.0, 1, 480, testfiles::constant (0.1f)));
    // One sample with an empty pitch-class list among twelve with two is enough to bring up the
    // dot.
    ASSERT_TRUE (library.loadSample (unpitched, {}, "Kick", false));
    button.refreshText();
    EXPECT_EQ (button.getButtonText(), "Kick (13)");
    EXPECT_TRUE (button.hasSampleWithoutPitchClasses());
    const auto image = uitest::paint (button);
    EXPECT_TRUE (pixelIs (image, 152, 8, dotColour));
    // Eight pixels further down the button has no dot colour, which pins the dot to the upper
    // right corner.
    EXPECT_FALSE (pixelIs (image, 152, 16, dotColour));

    button.setFolder ("");
    EXPECT_EQ (button.getButtonText(), "Select folder...");
    EXPECT_FALSE (button.hasSampleWithoutPitchClasses());
    EXPECT_EQ (reports, 0); // setFolder reports nothing
    button.setLookAndFeel (nullptr);
}

TEST (FolderSelectorButton, ARowClickOrADoubleClickReportsTheFolderOnceAndCloses)
{
    for (int clicks : { 1, 2 })
    {
        FolderFixture fixture;
        fixture.addStandardFolders();
        SampleLibrary library;
        ButtonHost host (library);
        // Starts from another folder, so that the change to "Drums" can be seen in the button.
        host.button->setFolder ("Kick");

        juce::StringArray reports;
        host.button->onFolderChosen = [&] (const juce::String& folder) { reports.add (folder); };

        host.button->openPopup (&host.parent);
        auto* popup = popupIn (host.parent);
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (host.button->getOpenBox(), popup->getParentComponent());
        EXPECT_EQ (popup->getWidth(), 300);
        EXPECT_EQ (popup->getHeight(), 180);

        // Rows are in name order, so index 1 follows "bells". These checks come before any
        // pumping: the report and the button's new folder must be there when the click returns,
        // even though the box is still closing.
        clickRow (popup->getList(), 1, clicks); // "Drums"
        EXPECT_EQ (joined (reports), "Drums") << clicks;
        EXPECT_EQ (host.button->getFolder(), "Drums");
        EXPECT_EQ (host.button->getButtonText(), "Drums");

        EXPECT_TRUE (testpump::pumpUntil (noBoxOpen));
        EXPECT_EQ (popupIn (host.parent), nullptr);
        EXPECT_EQ (host.button->getOpenBox(), nullptr);
        // Checked again after pumping, so a late second report from the closing box or the double
        // click would show up here.
        EXPECT_EQ (reports.size(), 1);
    }
}

TEST (FolderSelectorButton, ClicksOutsideTheRowsAndAPopupWithoutABoxDoNothingMore)
{
    FolderFixture fixture;
    fixture.addStandardFolders();
    SampleLibrary library;
    ButtonHost host (library);
    juce::StringArray reports;
    host.button->onFolderChosen = [&] (const juce::String& folder) { reports.add (folder); };

    host.button->openPopup (&host.parent);
    auto* popup = popupIn (host.parent);
    ASSERT_NE (popup, nullptr);
    auto& list = popup->getList();

    // Below the five rows of the six-row list.
    const juce::Point<float> below (100.0f, (float) list.getHeight() - 4.0f);
    list.mouseDown (clickEvent (list, below, 1));
    list.mouseUp (clickEvent (list, below, 1));
    EXPECT_TRUE (reports.isEmpty());
    EXPECT_NE (popupIn (host.parent), nullptr);
    // Dismissing the box without a choice must not count as choosing, so the reports stay empty
    // after it has closed.
    host.button->getOpenBox()->dismiss();
    EXPECT_TRUE (testpump::pumpUntil (noBoxOpen));
    EXPECT_TRUE (reports.isEmpty());

    // A pop-up that no call-out box holds reports its one folder and closes nothing.
    auto loose = host.button->createPopup();
    loose->setSize (300, 180);
    // Row 0 is "bells" and is reported; the later click on row 2, "Kick", is ignored. A pop-up
    // gives one report in its lifetime, whether or not a box closes it.
    clickRow (loose->getList(), 0);
    clickRow (loose->getList(), 2);
    EXPECT_EQ (joined (reports), "bells");
    EXPECT_EQ (host.button->getFolder(), "bells");
}

TEST (FolderSelectorButton, DestroyedWhileItsPopupIsOpenThenARowClickDoesNothing)
{
    FolderFixture fixture;
    fixture.addStandardFolders();
    SampleLibrary library;
    ButtonHost host (library);
    int reports = 0;
    host.button->onFolderChosen = [&] (const juce::String&) { ++reports; };

    host.button->openPopup (&host.parent);
    auto* popup = popupIn (host.parent);
    ASSERT_NE (popup, nullptr);

    host.button.reset();             // the owner rebuilt its rows
    // The box outlives the button until messages are pumped, so the pop-up pointer is still valid
    // here. The click must find out that the button is gone instead of calling into it.
    clickRow (popup->getList(), 1);  // before the dismissal has arrived
    EXPECT_EQ (reports, 0);

    EXPECT_TRUE (testpump::pumpUntil (noBoxOpen));
    EXPECT_EQ (popupIn (host.parent), nullptr);
}

//==================================================================================================
// Each opening lists the location afresh, although the library has cached an earlier listing,
// and both pop-ups say the same of a folder that has no description.
TEST (LibraryPopups, ListAFolderAddedOnDiskAtTheNextOpeningAndAgreeOnFoldersWithoutADescription)
{
    FolderFixture fixture;
    fixture.describe ("Drums", R"({"kick.wav": {"pitch_classes": [0]}})");
    SampleLibrary library;
    // This first call fills the library's cache with "Drums" alone, the stale state that the later
    // openings have to get past.
    ASSERT_EQ (library.listSampleFolders (fixture.root), juce::StringArray ({ "Drums" }));

    // Builds both pop-ups anew on each call and compares their folders and info texts. The results
    // are returned by value because the pop-ups are destroyed when the lambda ends.
    const auto listings = [&]
    {
        FolderSelectorPopup folders (library, fixture.root);
        SequencerLibraryPopup sequencer (library, fixture.root);
        EXPECT_EQ (folders.getShownFolders(), sequencer.getShownFolders());
        for (const auto& [name, info] : folders.getFolderInfos())
            EXPECT_EQ (FolderSelectorPopup::infoText (info), FolderSelectorPopup::infoText (sequencer.getFolderInfos().at (name))) << name;
        return std::pair { folders.getShownFolders(), folders.getFolderInfos() };
    };
    EXPECT_EQ (listings().first, juce::StringArray ({ "Drums" }));

    fixture.touch ("Plain/one.wav");
    fixture.touch ("Plain/two.wav");
    const auto [shown, infos] = listings();
    EXPECT_EQ (shown, juce::StringArray ({ "Drums", "Plain" }));
    // Audio files alone are enough to get a folder listed, but its count stays 0 for want of a
    // description, despite the two files.
    EXPECT_EQ (FolderSelectorPopup::infoText (infos.at ("Plain")), "0 (no samples_data.json)");
    EXPECT_EQ (FolderSelectorPopup::infoText (infos.at ("Drums")), "1 (1pc)");

    // The listing renews the library's cache, which the module pages read.
    EXPECT_EQ (library.listSampleFolders (fixture.root), juce::StringArray ({ "Drums", "Plain" }));
}
