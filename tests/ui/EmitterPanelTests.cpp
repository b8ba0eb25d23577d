/*
 * Drives the emitter page over a real processor and a temporary sample library, mostly through the
 * buttons' and rows' own callbacks, and compares what the page shows with what the engine and the
 * parameters hold. Some effects are there as soon as a call returns, such as layout, selection and
 * the folders given to rows. Others arrive through timers or load reports on the message loop, so
 * those tests pump until they show. The fixture tests a bare page; the last two tests open the
 * page inside the whole editor, where the saved expanded row and the shared root come from the
 * processor.
 */
#include "UiTestSupport.h"
#include "MessagePump.h"
#include "../processor/StateTestSupport.h"
#include "processor/ParameterIds.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/EmitterPanel.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

using Key = ParameterIds::Emitter;

namespace
{
constexpr int numRows = EmitterPanel::numRows;

class EmitterPanelTest : public ::testing::Test
{
protected:
    // Sets the page up as the editor would: 898 by 613 is the size the last test finds for it
    // there. Warnings are collected as "title|message", so that a test can compare them as text.
    void SetUp() override
    {
        panel = std::make_unique<EmitterPanel> (processor);
        panel->setLookAndFeel (&lookAndFeel);
        panel->setWarningFunction ([this] (const juce::String& title, const juce::String& message) { warnings.add (title + "|" + message); });
        panel->setSize (898, 613);
        panel->setVisible (true); // as its tab shows it: a hidden page runs no timers
    }

    void TearDown() override
    {
        // A test may already have deleted the page, after detaching the look-and-feel itself.
        if (panel != nullptr)
            panel->setLookAndFeel (nullptr);
    }

    void addOneShots (const juce::StringArray& names)
    {
        // Each folder gets one sample, which is why its button later reads "a (1)".
        for (const auto& name : names)
            library.addFolder (name, { { name + "_hit.wav", {} } }, false, "oneshot");
    }

    EmitterRow& row (int i) { return panel->getRow (i); }
    float plain (const juce::String& id) { return statetest::plainValue (processor, id); }

    // This and rowTimersStopped are not opposites: a row with just one of its two timers running
    // fails both.
    bool rowTimersRunning (int i)
    {
        return row (i).isTimerRunning() && row (i).tube->isTimerRunning();
    }

    bool rowTimersStopped (int i)
    {
        return ! row (i).isTimerRunning() && ! row (i).tube->isTimerRunning();
    }

    // Both ends are included. The row's own idea of being in view must agree with its timers.
    void expectOnlyTheseRowsAnimate (int first, int last)
    {
        for (int i = 0; i < numRows; ++i)
        {
            const bool inside = i >= first && i <= last;
            EXPECT_EQ (row (i).isInView(), inside) << i;
            if (inside)
                EXPECT_TRUE (rowTimersRunning (i)) << i;
            else
                EXPECT_TRUE (rowTimersStopped (i)) << i;
        }
    }

    bool anyRowPlaying()
    {
        // Asks the engine, not the "playing" parameters, because a parameter can read on while its
        // row has nothing to play.
        for (int i = 0; i < numRows; ++i)
            if (processor.emitterEngine.isRowPlaying (i))
                return true;
        return false;
    }

    // Presses "Populate" and waits until the overlay has gone; returns the overlay's text after
    // each progress report that left it showing.
    juce::StringArray populateAndWait()
    {
        juce::StringArray texts;
        // The page's handler is kept and called from a wrapper. It must be put back before
        // returning, since the wrapper holds a reference to the local text list.
        const auto shown = processor.onEmitterLoadProgress;
        processor.onEmitterLoadProgress = [this, &texts, shown] (int done, int total)
        {
            // The page handles the report first, so the text read below is the one it has just
            // set. The report that hides the overlay adds nothing: three folders give four reports
            // but three texts.
            shown (done, total);
            if (panel->getOverlay().isVisible())
                texts.add (panel->getOverlay().getMessage());
        };
        panel->getControlsBar().populateButton.onClick();
        testpump::pumpUntil ([&] { return ! panel->getOverlay().isVisible(); });
        processor.onEmitterLoadProgress = shown;
        return texts;
    }

    // Declaration order matters here. The library comes first so that HOME and the settings point
    // at the temporary folder before the processor is built and until it has gone; the page comes
    // after the processor and look-and-feel it uses.
    statetest::TemporaryLibrary library;
    ORVELAudioProcessor processor;
    ORVELLookAndFeel lookAndFeel;
    std::unique_ptr<EmitterPanel> panel;
    juce::StringArray warnings;
};
} // namespace

TEST_F (EmitterPanelTest, RowsStackInTheViewportAndOnlyVisibleRowsAnimate)
{
    const auto& viewport = panel->getViewport();
    EXPECT_EQ (panel->getControlsBar().getBounds(), juce::Rectangle<int> (0, 0, 898, 36));
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 36, 898, 577));
    // 88 rows of 40 px with 4 px above and below: 3520 + 8 = 3528.
    EXPECT_EQ (panel->getRowsContent().getHeight(), 3528);
    EXPECT_EQ (panel->getRowsContent().getWidth(), viewport.getMaximumVisibleWidth());
    for (int i : { 0, 1, 40, 87 })
        EXPECT_EQ (row (i).getBounds(), juce::Rectangle<int> (8, 4 + 40 * i, viewport.getMaximumVisibleWidth() - 16, 40)) << i;
    // The view is 577 px high. Row 14 starts at 4 + 40 * 14 = 564 and is partly in view, while row
    // 15 starts at 604 and is not.
    expectOnlyTheseRowsAnimate (0, 14);
    EXPECT_EQ (row (3).getTimerInterval(), EmitterRow::collapsedIntervalMs);
    EXPECT_EQ (row (3).tube->getTimerInterval(), ParticleTube::frameIntervalMs);

    panel->selectRow (10);
    // An expanded row is 140 px high instead of 40, so the content grows by 100 and the rows below
    // move down by as much.
    EXPECT_EQ (panel->getRowsContent().getHeight(), 3628);
    EXPECT_EQ (row (9).getY(), 4 + 40 * 9);
    EXPECT_EQ (row (10).getHeight(), 140);
    EXPECT_EQ (row (11).getY(), 4 + 40 * 10 + 140);
    EXPECT_EQ (row (10).getTimerInterval(), EmitterRow::expandedIntervalMs);

    // A small scroll leaves the timers of rows that stay in view alone.
    panel->selectRow (-1);
    // 777 is an interval the row would not choose itself, so finding it again after the scroll
    // shows that the timer was not restarted.
    row (5).startTimer (777);
    panel->getViewport().setViewPosition (0, 30);
    EXPECT_EQ (row (5).getTimerInterval(), 777);
    // The view now covers 30 to 607: row 0 ends at 44 and still counts, and row 15 has come in at
    // 604.
    expectOnlyTheseRowsAnimate (0, 15);

    // Rows scrolled out stop; scrolled back they restart.
    panel->getViewport().setViewPosition (0, 2000);
    // The view covers 2000 to 2577. Row 49 ends at 2004 and row 64 starts at 2564, so both are
    // partly in view.
    expectOnlyTheseRowsAnimate (49, 64);
    panel->getViewport().setViewPosition (0, 0);
    expectOnlyTheseRowsAnimate (0, 14);
    // The marker interval has gone, which shows that the timer was stopped and started afresh.
    EXPECT_EQ (row (5).getTimerInterval(), EmitterRow::collapsedIntervalMs);
}

TEST_F (EmitterPanelTest, SelectingARowExpandsItCollapsesTheLastAndScrollsItIntoView)
{
    panel->selectRow (60);
    // Row 60 starts at 2404 and ends at 2544 once expanded. Its bottom is brought 4 px above the
    // view's bottom: 2544 + 4 - 577 = 1971.
    EXPECT_EQ (panel->getViewport().getViewPositionY(), 1971);
    EXPECT_TRUE (row (60).isExpanded());
    EXPECT_EQ (panel->expandedRow(), 60);

    // Above the view: its top comes 4 px below the view's top.
    panel->selectRow (20);
    EXPECT_EQ (panel->getViewport().getViewPositionY(), 4 + 40 * 20 - 4);
    EXPECT_FALSE (row (60).isExpanded());

    // Rows toggle through their onSelect: expand, switch, collapse.
    panel->getViewport().setViewPosition (0, 0);
    // Expanded, row 5 ends at 344, well inside the view, so nothing scrolls.
    row (5).onSelect (5);
    EXPECT_EQ (panel->expandedRow(), 5);
    EXPECT_EQ (row (5).getHeight(), 140);
    EXPECT_EQ (panel->getViewport().getViewPositionY(), 0);
    row (6).onSelect (6);
    EXPECT_EQ (panel->expandedRow(), 6);
    EXPECT_FALSE (row (5).isExpanded());
    EXPECT_TRUE (row (6).isExpanded());
    // A second onSelect on the expanded row collapses it, and -1 stands for no expanded row.
    row (6).onSelect (6);
    EXPECT_EQ (panel->expandedRow(), -1);
    EXPECT_FALSE (row (6).isExpanded());
    EXPECT_EQ (panel->getRowsContent().getHeight(), 3528);

    // Indices outside 0 to 87 leave no row expanded; 88 is the first one past the end.
    for (int index : { -5, 88, 1000 })
    {
        panel->selectRow (index);
        for (int i = 0; i < numRows; ++i)
            ASSERT_FALSE (row (i).isExpanded()) << index;
    }
}

TEST_F (EmitterPanelTest, ARowSelectedBeforeThePageHasASizeExpandsWithoutScrolling)
{
    EmitterPanel unsized (processor);
    unsized.selectRow (40);
    EXPECT_TRUE (unsized.getRow (40).isExpanded());
    // Row 40 starts at 1604, far below the view, yet giving the page a size later doesn't scroll
    // to it.
    unsized.setSize (898, 613);
    EXPECT_EQ (unsized.getViewport().getViewPositionY(), 0);
    EXPECT_EQ (unsized.getRowsContent().getHeight(), 3628);
    EXPECT_EQ (unsized.expandedRow(), 40);
}

TEST_F (EmitterPanelTest, TheBarPlacesItsButtons)
{
    auto& bar = panel->getControlsBar();
    EXPECT_EQ (bar.startAllButton.getBounds(), juce::Rectangle<int> (6, 4, 76, 28));
    EXPECT_EQ (bar.populateButton.getBounds(), juce::Rectangle<int> (90, 4, 76, 28));
    // The toggle keeps to the right edge: 786 + 106 = 892, 6 px short of the page's 898, the same
    // margin as on the left.
    EXPECT_EQ (bar.autoAssignToggle.getBounds(), juce::Rectangle<int> (786, 4, 106, 28));
    EXPECT_EQ (bar.startAllButton.getButtonText(), juce::String ("Start All"));
    EXPECT_EQ (bar.getTimerInterval(), EmitterControlsBar::pollIntervalMs);
}

TEST_F (EmitterPanelTest, PopulateFillsEveryRowFromTheOneShotFoldersAndLoadsEachOnce)
{
    addOneShots ({ "a", "b", "c" });
    for (int i = 0; i < numRows; ++i)
        ASSERT_EQ (row (i).folderButton->getButtonText(), juce::String ("Select folder..."));

    juce::StringArray buttonTextsWhileLoading;
    // Wraps the page's handler and reads the button before passing the report on. populateAndWait
    // wraps this one in turn, so both see every report.
    processor.onEmitterLoadProgress = [this, &buttonTextsWhileLoading, shown = processor.onEmitterLoadProgress] (int done, int total)
    {
        buttonTextsWhileLoading.add (row (0).folderButton->getButtonText());
        shown (done, total);
    };

    const auto texts = populateAndWait();
    // A report carries the number of folders done, and the text names the next one: 0 of 3 gives
    // "1/3". The total is 3, not 88, because rows that share a folder don't load it again.
    EXPECT_EQ (texts, (juce::StringArray { "Loading folder 1/3...", "Loading folder 2/3...", "Loading folder 3/3..." }));
    EXPECT_FALSE (panel->getOverlay().isVisible());
    // The folder buttons change only once everything has loaded.
    EXPECT_EQ (buttonTextsWhileLoading, (juce::StringArray { "Select folder...", "Select folder...", "Select folder...", "Select folder..." }));

    const juce::StringArray folders { "a", "b", "c" };
    for (int i = 0; i < numRows; ++i)
    {
        // Folders are dealt out in turn: row 87 gets 87 mod 3 = 0, "a", and the 88 rows leave the
        // cursor at 88 mod 3 = 1.
        EXPECT_EQ (processor.emitterEngine.getRowFolder (i), folders[i % 3]) << i;
        EXPECT_EQ (row (i).folderButton->getButtonText(), folders[i % 3] + " (1)") << i;
        EXPECT_TRUE (row (i).removeButton.isVisible()) << i;
    }
    EXPECT_EQ (processor.emitterEngine.getRowFolder (87), juce::String ("a"));
    EXPECT_EQ (processor.autoPopulateCursor, 1);
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (EmitterPanelTest, PopulateWithAHundredFoldersTakesTheFirst88)
{
    juce::StringArray names;
    for (int i = 0; i < 100; ++i)
        names.add ("shot" + juce::String (i).paddedLeft ('0', 3));
    addOneShots (names);
    // The expected order comes from the library's own listing, not from the order in which the
    // folders were made.
    const auto ordered = SampleLibrary::listOneShotFolders (library.root());
    ASSERT_EQ (ordered.size(), 100);

    std::vector<std::pair<int, int>> progress;
    processor.onEmitterLoadProgress = [&progress, shown = processor.onEmitterLoadProgress] (int done, int total)
    {
        progress.emplace_back (done, total);
        shown (done, total);
    };
    // Nothing is pumped after this call, so the checks below see the rows already filled but just
    // the first progress report.
    panel->getControlsBar().populate();

    EXPECT_EQ (processor.autoPopulateCursor, 88);
    for (int i = 0; i < numRows; ++i)
        EXPECT_EQ (processor.emitterEngine.getRowFolder (i), ordered[i]) << i;
    ASSERT_EQ (progress.size(), 1u);
    EXPECT_EQ (progress[0], std::make_pair (0, 88));
    EXPECT_EQ (panel->getOverlay().getMessage(), juce::String ("Loading folder 1/88..."));

    // Closing the page mid-way: the load goes on without display.
    panel->setLookAndFeel (nullptr);
    panel.reset();
    // Both callbacks are emptied, this test's wrapper included, so later load reports can't reach
    // the deleted page.
    EXPECT_FALSE (processor.onEmittersChanged);
    EXPECT_FALSE (processor.onEmitterLoadProgress);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return processor.library.getNumSamplesInFolder (ordered[10]) > 0; }));
    // Folder 95 lies beyond the 88 that were given to rows, so it is not loaded.
    EXPECT_EQ (processor.library.getNumSamplesInFolder (ordered[95]), 0);
}

TEST_F (EmitterPanelTest, PopulateWithoutOneShotFoldersWarnsAndChangesNothing)
{
    // A folder marked "loop" is no candidate, and the row that already uses it must keep it.
    library.addFolder ("Loops", { { "loop.wav", {} } }, false, "loop");
    processor.emitterEngine.setRowFolder (4, "Loops");

    panel->getControlsBar().populate();
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_EQ (warnings[0], juce::String ("Populate|No oneshot sample folders found in the samples folder.\n\n"
                                          "Folders count as oneshots when samples_data.json contains \"_library_type\": \"oneshot\", "
                                          "the folder has a yellow Finder tag, or the folder name contains \"oneshot\"."));
    EXPECT_FALSE (panel->getOverlay().isVisible());
    EXPECT_EQ (processor.emitterEngine.getRowFolder (4), juce::String ("Loops"));
    EXPECT_EQ (processor.emitterEngine.getRowFolder (0), juce::String());
    EXPECT_EQ (processor.autoPopulateCursor, 0);
}

TEST_F (EmitterPanelTest, AutoAssignShowsEachRowsKeyboardNoteAndRestoresItsOwn)
{
    statetest::setPlainValue (processor, ParameterIds::emitter (3, Key::midiNote), 40.0f);
    auto& toggle = panel->getControlsBar().autoAssignToggle;

    // The synchronous notification sets the parameter before this call returns. The rows notice it
    // later, hence the pump below.
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (plain (ParameterIds::emitterAutoAssign), 1.0f);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return row (0).isFollowingKeyboard(); }));
    // A-1 to C7 spans 87 semitones, one key for each of the 88 rows.
    EXPECT_EQ (row (0).noteBox.getText(), juce::String ("A-1"));
    EXPECT_EQ (row (87).noteBox.getText(), juce::String ("C7"));
    for (int i = 0; i < numRows; ++i)
        ASSERT_FALSE (row (i).noteBox.isEnabled()) << i;
    // Following the keyboard changes what the boxes show, not the stored notes, so switching it
    // off can bring them back.
    EXPECT_EQ (plain (ParameterIds::emitter (0, Key::midiNote)), 0.0f);
    EXPECT_EQ (plain (ParameterIds::emitter (3, Key::midiNote)), 40.0f);

    toggle.setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return ! row (0).isFollowingKeyboard(); }));
    EXPECT_EQ (row (0).noteBox.getText(), juce::String ("Off"));
    // Combo box ids start at 1, as 0 means nothing selected, so choice 40 has id 41.
    EXPECT_EQ (row (3).noteBox.getSelectedId(), 41);
    EXPECT_TRUE (row (87).noteBox.isEnabled());

    // A page opened while auto-assign is on starts following.
    toggle.setToggleState (true, juce::sendNotificationSync);
    // Nothing is pumped for the second page, so it must read the parameter while it is being
    // built.
    EmitterPanel second (processor);
    EXPECT_TRUE (second.getRow (87).isFollowingKeyboard());
    EXPECT_EQ (second.getRow (87).noteBox.getText(), juce::String ("C7"));
}

TEST_F (EmitterPanelTest, StartAllPlaysTheRowsWithFoldersWhateverTheirParametersRead)
{
    auto& bar = panel->getControlsBar();
    const auto playing = [] (int i) { return ParameterIds::emitter (i, Key::playing); };

    // No row has a folder: the parameters turn on, nothing plays, the button keeps its text.
    bar.startAllButton.onClick();
    EXPECT_EQ (plain (playing (0)), 1.0f);
    EXPECT_EQ (plain (playing (87)), 1.0f);
    EXPECT_FALSE (anyRowPlaying());
    // Without waiting for a poll the unchanged text would prove nothing, as the bar might not have
    // looked yet.
    ASSERT_TRUE (testpump::pumpTimerTicks (EmitterControlsBar::pollIntervalMs));   // the bar has looked again
    EXPECT_EQ (bar.startAllButton.getButtonText(), juce::String ("Start All"));

    addOneShots ({ "a", "b" });
    populateAndWait();

    // The parameters still read on; one click starts every row that has a folder.
    bar.startAllButton.onClick();
    // The parameters were already on from the first click, so turning them on again is no change.
    // The click has to start the rows in the engine itself.
    for (int i = 0; i < numRows; ++i)
        ASSERT_TRUE (processor.emitterEngine.isRowPlaying (i)) << i;
    ASSERT_TRUE (testpump::pumpUntil ([&] { return bar.startAllButton.getButtonText() == "Stop All"; }));
    EXPECT_TRUE (bar.isAnyPlaying());

    // The bar is tinted with the root's colour at alpha 0x1a.
    panel->setRootPitchClass (16);
    // Root 16 wraps to pitch class 4. The pixel at (400, 18) lies between the buttons, which end
    // at 166, and the toggle, which starts at 786, so it shows the bar's background.
    const auto expected = juce::Colour (0xff0a0a0f).overlaidWith (juce::Colour (pitchClassPalette[4]).withAlpha ((juce::uint8) 0x1a));
    const auto tinted = uitest::paintOver (bar, juce::Colour (0xff0a0a0f));
    EXPECT_TRUE (uitest::pixelIs (tinted, 400, 18, expected, 2));

    bar.startAllButton.onClick();
    EXPECT_FALSE (anyRowPlaying());
    for (int i = 0; i < numRows; ++i)
        ASSERT_EQ (plain (playing (i)), 0.0f) << i;
    ASSERT_TRUE (testpump::pumpUntil ([&] { return bar.startAllButton.getButtonText() == "Start All"; }));
    const auto plainBar = uitest::paintOver (bar, juce::Colour (0xff0a0a0f));
    EXPECT_TRUE (uitest::pixelIs (plainBar, 400, 18, juce::Colour (0xff0a0a0f), 1));

    // With one row playing the button stops all.
    processor.emitterEngine.startRow (12);
    // One playing row is enough to make the toggle mean stop; the other rows are not started
    // first.
    bar.toggleAllRows();
    EXPECT_FALSE (anyRowPlaying());
}

TEST_F (EmitterPanelTest, RemovingARowsFolderShiftsTheFoldersUp)
{
    for (auto* name : { "f0", "f1", "f2", "f3", "f4", "f5" })
        library.addFolder (name, { { juce::String (name) + ".wav", {} } });
    for (int i = 0; i < 6; ++i)
        processor.emitterEngine.setRowFolder (i, "f" + juce::String (i));
    // The folders were set straight in the engine, so the rows are told to read them again.
    panel->refreshRows();
    ASSERT_TRUE (row (3).removeButton.isVisible());

    row (3).removeButton.onClick();
    // Folders below the removed one move up a row, and the last used row is left empty.
    const juce::StringArray expected { "f0", "f1", "f2", "f4", "f5", "" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (processor.emitterEngine.getRowFolder (i), expected[i]) << i;
        // The buttons show bare names, without the sample count that they carry once a folder has
        // loaded.
        EXPECT_EQ (row (i).folderButton->getButtonText(), expected[i].isEmpty() ? juce::String ("Select folder...") : expected[i]) << i;
        EXPECT_EQ (row (i).removeButton.isVisible(), expected[i].isNotEmpty()) << i;
    }
}

TEST_F (EmitterPanelTest, AChosenFolderShowsTheOverlayUntilItHasLoaded)
{
    library.addFolder ("Kick", { { "k1.wav", {} }, { "k2.wav", {} } });
    row (2).chooseFolder ("Kick");
    // The overlay is up as soon as the folder has been chosen, before any message is pumped; it
    // goes when the load is reported done.
    EXPECT_TRUE (panel->getOverlay().isVisible());
    EXPECT_EQ (panel->getOverlay().getMessage(), juce::String ("Loading Kick..."));
    ASSERT_TRUE (testpump::pumpUntil ([&] { return ! panel->getOverlay().isVisible(); }));
    EXPECT_EQ (row (2).folderButton->getButtonText(), juce::String ("Kick (2)"));
}

TEST_F (EmitterPanelTest, TheRootColoursTheBarRowsAndTubes)
{
    panel->setRootPitchClass (-1);
    // Root -1 wraps to pitch class 11. The row shades the palette colour itself, so the expected
    // value goes through the same row's shaded().
    EXPECT_EQ (row (0).accentColour(), row (0).shaded (juce::Colour (pitchClassPalette[11])));
    EXPECT_EQ (row (5).tube->getColour(), row (5).accentColour());
}

namespace
{
struct EditorDeleter
{
    // The processor must hear of it while the editor still exists, so that it doesn't keep a
    // pointer to a deleted one.
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        editor->getAudioProcessor()->editorBeingDeleted (editor);
        delete editor;
    }
};

// Tab 0 is the "Emitter" tab.
EmitterPanel& emitterPageOf (ORVELAudioProcessorEditor& editor)
{
    auto* page = dynamic_cast<EmitterPanel*> (editor.getTabs().getTabContentComponent (0));
    EXPECT_NE (page, nullptr);
    return *page;
}
} // namespace

TEST (EmitterPageInEditor, TheSavedExpandedRowOpensAndEveryChangeIsMirroredIntoTheProcessor)
{
    statetest::TemporaryLibrary library;
    ORVELAudioProcessor processor;
    // Set before the editor is created, since the page takes its first expanded row from here.
    processor.expandedEmitter = 40;
    std::unique_ptr<ORVELAudioProcessorEditor, EditorDeleter> editor (dynamic_cast<ORVELAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    auto& page = emitterPageOf (*editor);
    EXPECT_TRUE (page.getRow (40).isExpanded());
    // The saved row opens without scrolling, although row 40 lies below the visible part.
    EXPECT_EQ (page.getViewport().getViewPositionY(), 0);

    // Row 40 is already expanded, so selecting it collapses it, and the processor must then hold
    // -1.
    page.getRow (40).onSelect (40);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return processor.expandedEmitter == -1; }));
    page.getRow (7).onSelect (7);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return processor.expandedEmitter == 7; }));

    // The page's processor callbacks go with the editor.
    EXPECT_TRUE (processor.onEmittersChanged);
    editor.reset();
    EXPECT_FALSE (processor.onEmittersChanged);
    EXPECT_FALSE (processor.onEmitterLoadProgress);
}

TEST (EmitterPageInEditor, NoSavedRowLeavesEveryRowCollapsedAndTheRootColoursTheRows)
{
    statetest::TemporaryLibrary library;
    ORVELAudioProcessor processor;
    // Root 14 wraps to pitch class 2, the palette entry checked at the end.
    processor.sharedRoot = 14;
    std::unique_ptr<ORVELAudioProcessorEditor, EditorDeleter> editor (dynamic_cast<ORVELAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    auto& page = emitterPageOf (*editor);
    for (int i = 0; i < numRows; ++i)
        ASSERT_FALSE (page.getRow (i).isExpanded());
    // Where the screenshot test clicks: the page at (1, 86) of the editor, its first row at (9, 126).
    EXPECT_EQ (editor->getLocalArea (&page, page.getLocalBounds()), juce::Rectangle<int> (1, 86, 898, 613));
    // From the page's corner at (1, 86), the 36 px bar and the row's own offset of (8, 4) give 1 +
    // 8 = 9 and 86 + 36 + 4 = 126.
    EXPECT_EQ (editor->getLocalArea (&page.getRow (0), page.getRow (0).getLocalBounds()).getPosition(), juce::Point<int> (9, 126));
    EXPECT_EQ (page.getRow (0).accentColour(), page.getRow (0).shaded (juce::Colour (pitchClassPalette[2])));
}
