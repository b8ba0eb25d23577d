/*
 * Tests the Emitter page in a desktop window: expanding and scrolling rows, their timers,
 * Populate, playback and the folder lists. The fixture takes the page from the editor, and the
 * tests compare what its rows show with the emitter engine's state. Tests that need sounds write
 * one-shot folders below the library root first, then wait until Populate has brought them into
 * the rows. Once the editor is reset, the page and its rows are gone, and only the processor,
 * desktop lookups and safe pointers may be used.
 */
#include "WindowTestSupport.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/pages/EmitterPanel.h"

namespace
{
class EmitterPageOnDesktop : public windowtest::EditorOnDesktopTest
{
protected:
    void SetUp() override
    {
        EditorOnDesktopTest::SetUp();
        // A skip or a failed assertion in the base SetUp returns only from that function, so it
        // has to be checked here before the editor is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        page = editor->page<EmitterPanel> (0);
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->isShowing());
    }

    // The alert window titled `title` on the desktop, if one is open.
    static juce::AlertWindow* findAlert (const juce::String& title)
    {
        // An AlertWindow keeps its title as its component name. Visibility is not checked, so null
        // means that no such window is left on the desktop at all.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); alert != nullptr && alert->getName() == title)
                return alert;
        return nullptr;
    }

    // A one-shot folder with one short sample.
    void addOneShot (const juce::String& name)
    {
        // The file is named after its folder: "Drops" gets Drops/Drops.wav, 4410 samples at 44100
        // Hz or 0.1 s, and a samples_data.json that marks the folder as "oneshot".
        const auto dir = root.getChildFile (name);
        ASSERT_TRUE (testfiles::writeWav (dir.getChildFile (name + ".wav"), 44100.0, 1, 4410, testfiles::constant (0.2f)));
        ASSERT_TRUE (dir.getChildFile ("samples_data.json").replaceWithText ("{\"_library_type\": \"oneshot\", \"" + name + ".wav\": {}}"));
    }

    // Clicks the row's folder button and waits for its list.
    static FolderSelectorPopup* openFolderList (EmitterRow& row)
    {
        windowtest::click (*row.folderButton);
        if (! testpump::pumpUntil ([&] { return row.folderButton->getOpenBox() != nullptr && row.folderButton->getOpenBox()->isShowing(); }))
            return nullptr;
        // The list is the call-out box's first child. Null therefore means either that no box
        // showed in time or that it holds something else.
        return dynamic_cast<FolderSelectorPopup*> (row.folderButton->getOpenBox()->getChildComponent (0));
    }

    // Owned by the editor, so it dangles after editor.reset().
    EmitterPanel* page = nullptr;
};
} // namespace

TEST_F (EmitterPageOnDesktop, AClickOnTheNumberBoxExpandsTheRowAndASecondCollapsesIt)
{
    auto& row = page->getRow (5);
    windowtest::click (row, row.numberBoxBounds().getCentre());
    EXPECT_TRUE (row.isExpanded());
    EXPECT_EQ (page->expandedRow(), 5);
    EXPECT_EQ (row.getHeight(), EmitterRow::expandedHeight);
    // The row and page change within the click, while the processor's copy is given time to
    // follow.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return processor.expandedEmitter == 5; }));

    // A click on its volume slider does not collapse it.
    windowtest::click (row.volumeSlider, { 20, 10 });
    EXPECT_TRUE (row.isExpanded());

    // The duplicate toggle in the top band takes a click.
    ASSERT_TRUE (row.dupToggle.isShowing());
    windowtest::click (row.dupToggle, { 12, 12 });
    EXPECT_TRUE (row.dupToggle.getToggleState());
    EXPECT_TRUE (processor.emitterEngine.getRowAllowDuplicate (5));

    windowtest::click (row, row.numberBoxBounds().getCentre());
    EXPECT_FALSE (row.isExpanded());
    // -1 stands for no expanded row.
    EXPECT_EQ (page->expandedRow(), -1);
}

TEST_F (EmitterPageOnDesktop, TheWheelScrollsRowsOutOfViewAndBackWithTheirTimers)
{
    auto& first = page->getRow (0);
    ASSERT_TRUE (first.isTimerRunning());
    ASSERT_TRUE (first.tube->isTimerRunning());
    const float volume = first.volumeSlider.getValue();

    // Over the rows, a volume slider included: the list scrolls, the slider keeps its value.
    for (int i = 0; i < 8; ++i)
        windowtest::wheel (page->getRow (3).volumeSlider, { 40, 10 }, -1.0f);
    ASSERT_GT (page->getViewport().getViewPositionY(), 100);
    // A row scrolled out of view stops both its own timer and its tube's.
    EXPECT_FALSE (first.isInView());
    EXPECT_FALSE (first.isTimerRunning());
    EXPECT_FALSE (first.tube->isTimerRunning());
    EXPECT_EQ (page->getRow (3).volumeSlider.getValue(), volume);

    // At most 20 turns, so a list that fails to scroll ends the loop and is reported by the next
    // check instead of hanging the test.
    for (int i = 0; i < 20 && page->getViewport().getViewPositionY() > 0; ++i)
        windowtest::wheel (page->getViewport(), { 400, 200 }, 1.0f);
    EXPECT_EQ (page->getViewport().getViewPositionY(), 0);
    EXPECT_TRUE (first.isInView());
    EXPECT_TRUE (first.isTimerRunning());
    EXPECT_EQ (first.getTimerInterval(), EmitterRow::collapsedIntervalMs);
    EXPECT_TRUE (first.tube->isTimerRunning());
    EXPECT_EQ (first.tube->getTimerInterval(), ParticleTube::frameIntervalMs);
}

TEST_F (EmitterPageOnDesktop, BehindAnotherTabTheRowsRunNoTimers)
{
    auto& first = page->getRow (0);
    ASSERT_TRUE (first.isTimerRunning());
    editor->clickTab ("Sequencer");
    ASSERT_FALSE (page->isShowing());
    // All 88 rows are checked, 0 to 87, not just those that were in view; the streamed index names
    // the row that fails.
    for (int i = 0; i < 88; ++i)
    {
        EXPECT_FALSE (page->getRow (i).isTimerRunning()) << i;
        EXPECT_FALSE (page->getRow (i).tube->isTimerRunning()) << i;
    }
    EXPECT_FALSE (page->getControlsBar().isTimerRunning());

    editor->clickTab ("Emitter");
    EXPECT_TRUE (first.isTimerRunning());
    EXPECT_EQ (first.getTimerInterval(), EmitterRow::collapsedIntervalMs);
    EXPECT_TRUE (first.tube->isTimerRunning());
    // Coming back restarts only the rows in view, and the last of the 88 lies far below them.
    EXPECT_FALSE (page->getRow (87).isTimerRunning()) << "scrolled off";
    EXPECT_TRUE (page->getControlsBar().isTimerRunning());
}

TEST_F (EmitterPageOnDesktop, PopulateWithoutOneShotFoldersShowsTheWarningBox)
{
    // This test writes no one-shot folder, so Populate has nothing to load and warns instead of
    // showing its overlay.
    windowtest::click (page->getControlsBar().populateButton);
    ASSERT_TRUE (testpump::pumpUntil ([] { return findAlert ("Populate") != nullptr; }));
    auto* alert = findAlert ("Populate");
    EXPECT_TRUE (alert->isShowing());
    EXPECT_FALSE (page->getOverlay().isVisible());

    // In the editor's look, over the page.
    EXPECT_EQ (&alert->getLookAndFeel(), &editor->get().getOrvelLookAndFeel());
    EXPECT_TRUE (page->getScreenBounds().contains (alert->getScreenBounds().getCentre())) << alert->getScreenBounds().toString();
    // The snapshot paints the component itself, so a window lying over the box cannot change the
    // pixel.
    const auto image = alert->createComponentSnapshot (alert->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colour (0xff1a1a24));

    windowtest::saveSnapshot (*alert, "ui_window_populate_warning");

    alert->exitModalState (0);
    // The box goes away through the message loop, so `alert` must not be used from here on.
    EXPECT_TRUE (testpump::pumpUntil ([] { return findAlert ("Populate") == nullptr; }));

    // A box still open when the editor closes goes with it.
    windowtest::click (page->getControlsBar().populateButton);
    ASSERT_TRUE (testpump::pumpUntil ([] { return findAlert ("Populate") != nullptr; }));
    editor.reset();
    // Checked without pumping any messages: the box must be gone by the time the editor's
    // destructor returns.
    EXPECT_EQ (findAlert ("Populate"), nullptr);
}

TEST_F (EmitterPageOnDesktop, AClickOnAPlayButtonStartsTheRowAndTheBarOffersToStopAll)
{
    addOneShot ("Drops");
    windowtest::click (page->getControlsBar().populateButton);
    // The caption gives the folder and its sample count, so "Drops (1)" tells that the load has
    // reached the rows; playing comes after that.
    ASSERT_TRUE (testpump::pumpUntil ([&] { return page->getRow (0).folderButton->getButtonText() == "Drops (1)"; }));

    auto& row = page->getRow (1);
    windowtest::click (row.playButton);
    EXPECT_TRUE (processor.emitterEngine.isRowPlaying (1));
    // The engine starts within the click, but the row and the bar pick up its state later, so
    // their display is waited for.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return row.isShownPlaying() && page->getControlsBar().isAnyPlaying(); }));
    EXPECT_EQ (page->getControlsBar().startAllButton.getButtonText(), juce::String ("Stop All"));
    windowtest::saveSnapshot (editor->get(), "ui_window_emitter_playing");

    // The same button now acts as "Stop All", since a row is playing.
    windowtest::click (page->getControlsBar().startAllButton);
    EXPECT_FALSE (processor.emitterEngine.isRowPlaying (1));
}

TEST_F (EmitterPageOnDesktop, AFolderListOpenWhileTheRowsRefillStillChoosesForItsRowAndTheEditorMayClose)
{
    addOneShot ("Drops");
    addOneShot ("Hits");
    auto& row = page->getRow (0);

    // "Populate" loads while the user opens a row's list; the rows' folders change under it.
    page->getControlsBar().populate();
    auto* popup = openFolderList (row);
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return row.folderButton->getButtonText() == "Drops (1)"; }));
    // The refill changed the row's caption, but it must not have closed the list the user has
    // open.
    ASSERT_NE (row.folderButton->getOpenBox(), nullptr);

    auto& list = popup->getList();
    // The middle of the second entry, "Hits" after "Drops": with rows 24 high, y would be 24 + 12
    // = 36.
    auto* hits = list.getViewport()->getViewedComponent()->getComponentAt (10, list.getRowHeight() + list.getRowHeight() / 2);
    ASSERT_NE (hits, nullptr);
    windowtest::click (*hits);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return processor.emitterEngine.getRowFolder (0) == "Hits"; }));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return row.folderButton->getButtonText() == "Hits (1)"; }));

    // The host closes the editor while a list is open: the list goes with it.
    ASSERT_NE (openFolderList (page->getRow (4)), nullptr);
    // The button that knows the box dies with the editor, so a safe pointer, which turns null when
    // its component is deleted, watches the box instead.
    const juce::Component::SafePointer<juce::Component> box (page->getRow (4).folderButton->getOpenBox());
    editor.reset();
    EXPECT_TRUE (testpump::pumpUntil ([&] { return box == nullptr; }));
    // The processor outlives the editor, so a callback left set here could call into a destroyed
    // page.
    EXPECT_FALSE (processor.onEmittersChanged);
}
