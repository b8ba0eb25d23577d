/*
 * Plays a user at the Sequencer page: a real editor window is opened over a temporary library,
 * mouse and key events are sent to its components, and the outcome is read back from the
 * processor's sequencerEngine and from what the page shows. Tests put tracks straight into the
 * engine, so the page learns of them through its own timer. What the engine holds can often be
 * checked right after an event, while labels, lists, menus and closing boxes need the message loop
 * pumped until they catch up. The page belongs to the editor, so no pointer or reference into it
 * may be used once the editor is deleted.
 */
#include "WindowTestSupport.h"
#include "TemporaryHome.h"
#include "ui/SequencerLibraryPopup.h"
#include "ui/SequencerPanel.h"

namespace
{
// Must match the position of the tab that SetUp clicks by name; the isShowing check on the page
// there fails if the two drift apart.
constexpr int sequencerTab = 2;

// The editor on the desktop with its Sequencer tab open, over a library with one folder.
class SequencerWindow : public ::testing::Test
{
protected:
    // The sample and its data file are written and the root is set before the editor opens. A
    // failed ASSERT here keeps the test body from running, but TearDown still runs, possibly with
    // no editor.
    void SetUp() override
    {
        ORVEL_SKIP_WITHOUT_DISPLAY();

        const auto kit = root.getChildFile ("Kit");
        // 44100 samples at 44100 Hz make one second, the same length addTracks gives its tracks.
        ASSERT_TRUE (testfiles::writeWav (kit.getChildFile ("samples/hit.wav"), 44100.0, 1, 44100, testfiles::constant (0.4f)));
        ASSERT_TRUE (kit.getChildFile ("samples_data.json").replaceWithText (R"({ "hit": { "pitch_classes": [0, 4, 7] } })"));
        AppSettings::getInstance().setSamplesRoot (root);

        editor = std::make_unique<windowtest::EditorWindow> (processor);
        ASSERT_TRUE (editor->isShowing());
        editor->clickTab ("Sequencer");
        page = editor->page<SequencerPanel> (sequencerTab);
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->isShowing());
    }

    // The editor goes while the processor it works on is still alive. Pop-up boxes and menus are
    // modal and may close only as messages run, so the loop is pumped until none is left for the
    // next test to meet.
    void TearDown() override
    {
        editor.reset();
        testpump::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }

    // All the names get the same start and a length of one second, so with the default start each
    // block covers 0 s to 1 s on its own row. A failing ASSERT ends this helper, not the test that
    // called it.
    void addTracks (const juce::StringArray& names, double start = 0.0)
    {
        for (const auto& name : names)
        {
            SequencerTrack t;
            t.sampleName = name;
            t.startTime = start;
            t.duration = 1.0;
            processor.sequencerEngine.addTrack (t);
        }
        // The page's timer sees the tracks (its list shows them); a later tick would take them
        // for tracks replaced from elsewhere and end a drag begun before it.
        const auto count = (size_t) processor.sequencerEngine.getNumTracks();
        ASSERT_TRUE (testpump::pumpUntil ([&] { return page->getActiveSamplesList().getEntries().size() == count; }));
        ASSERT_TRUE (testpump::pumpTimerTicks (SequencerPanel::refreshIntervalMs));
    }

    // Names come in the engine's track order, so a comparison checks the order as well as the
    // contents.
    juce::StringArray trackNames()
    {
        juce::StringArray names;
        for (const auto& t : processor.sequencerEngine.getTracks())
            names.add (t.sampleName);
        return names;
    }

    // Clicks "Library" and waits for its box, which lists the folders.
    SequencerLibraryPopup* openLibraryBox()
    {
        auto& bar = page->getControlsBar();
        windowtest::click (bar.getLibraryButton());
        if (! testpump::pumpUntil ([&] { return bar.getLibraryBox() != nullptr && bar.getLibraryBox()->isShowing(); }))
            return nullptr;
        // The popup is taken as the first child of the box around it. The result is null if that
        // child is of another type, so callers check it before use.
        return dynamic_cast<SequencerLibraryPopup*> (bar.getLibraryBox()->getChildComponent (0));
    }

    // Opens the library box and, with a press on its row beside "Add Library", the folder "Kit".
    SequencerLibraryPopup* openLibrary()
    {
        auto* popup = openLibraryBox();
        if (popup == nullptr)
            return nullptr;
        auto* row = dynamic_cast<FolderRowComponent*> (popup->getListBox().getComponentForRowNumber (0));
        if (row == nullptr || row->getFolderName() != "Kit")
            return nullptr;
        windowtest::click (*row, { 20, row->getHeight() / 2 });
        if (! testpump::pumpUntil ([&] { return popup->isInFolderView() && popup->getOpenFolder() == "Kit"; }))
            return nullptr;
        // Work that the switch to the folder view has posted is handled before a caller looks up
        // the folder's rows.
        testpump::pumpPostedMessages();
        return popup;
    }

    // Row 0 is a sample row only while a folder is open; over the folder list the cast fails and
    // the result is null. The button belongs to the list's row, so it is fetched anew after a
    // change.
    static juce::Button* addSampleButton (SequencerLibraryPopup& popup)
    {
        auto* row = dynamic_cast<SampleRowComponent*> (popup.getListBox().getComponentForRowNumber (0));
        return row != nullptr ? &row->getAddButton() : nullptr;
    }

    // Rounding to a whole pixel puts the point up to half a pixel off the exact time, which is why
    // tests that compare times allow one pixel's worth of seconds.
    juce::Point<int> onCanvas (double seconds, int y)
    {
        return { juce::roundToInt (seconds * page->getCanvas().getPixelsPerSecond()), y };
    }

    // The order of these members matters: root is made from home, and destruction runs backwards,
    // so the editor goes before the processor and home goes last.
    testfiles::TemporaryHome home;
    juce::File root { home.child ("Samples") };
    ORVELAudioProcessor processor;
    std::unique_ptr<windowtest::EditorWindow> editor;
    // Not owned: it points into the editor and dangles once that is deleted.
    SequencerPanel* page = nullptr;
};

// Counts the paints of the component it is set on, which it draws unchanged.
struct PaintCounter : juce::ImageEffectFilter
{
    // JUCE hands over the component already rendered and leaves drawing it to the filter; without
    // the draw below the canvas would vanish from the window.
    void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        ++paints;
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }

    int paints = 0;
};

// The topmost window on the desktop that is not the editor's: an open pop-up menu.
juce::Component* openMenu (juce::Component& editorWindow)
{
    auto& desktop = juce::Desktop::getInstance();
    // The desktop lists its components from back to front, so the search runs from the end. The
    // editor is skipped by address, so the argument must be the desktop window itself and not a
    // component inside it.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != &editorWindow && c->isShowing())
            return c;
    return nullptr;
}
} // namespace

TEST_F (SequencerWindow, AStoppedUnchangedPageAsksForNoRepaint)
{
    ASSERT_TRUE (processor.library.loadSample (root.getChildFile ("Kit/samples/hit.wav"), { 0, 4, 7 }, "Kit", false));
    juce::StringArray names;
    for (int i = 0; i < 24; ++i)
        names.add ("hit");
    addTracks (names);
    auto& canvas = page->getCanvas();

    PaintCounter counter;
    canvas.setComponentEffect (&counter);
    // Without one paint seen first, the count of zero expected below would also pass with a probe
    // that never counts.
    ASSERT_TRUE (testpump::pumpUntil ([&] { return counter.paints > 0; })) << "the probe sees paints";
    // The set-up's paints have ended once a few of the page's ticks pass without one.
    const auto quietForSomeTicks = [&]
    {
        // Each try starts from zero, so a paint in one round does not spoil the next; pumpUntil
        // repeats the round until one stays quiet.
        counter.paints = 0;
        return testpump::pumpTimerTicks (SequencerPanel::refreshIntervalMs) && counter.paints == 0;
    };
    ASSERT_TRUE (testpump::pumpUntil (quietForSomeTicks));

    // A second of the page's timer ticks, stopped and unchanged.
    testpump::pumpMessages (1000);
    EXPECT_EQ (counter.paints, 0);

    // A moved play position, a moved block: each is painted.
    processor.sequencerEngine.setPosition (2.0);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return counter.paints > 0; })) << "the play position";
    // Paints still due from the moved play position run out before the count is cleared, so the
    // next one can be put down to the track.
    testpump::pumpMessages (100);
    counter.paints = 0;
    {
        // The lock is held for the change alone. JUCE's SpinLock is not re-entrant, so pumping
        // messages while holding it would hang as soon as a handler on this thread asked for it.
        const juce::SpinLock::ScopedLockType lock (processor.sequencerEngine.getTrackLock());
        processor.sequencerEngine.getTrack (3)->startTime = 4.0;
    }
    EXPECT_TRUE (testpump::pumpUntil ([&] { return counter.paints > 0; })) << "the tracks";
    // The canvas keeps a bare pointer to the filter and outlives this scope, so it must let go
    // before counter is destroyed.
    canvas.setComponentEffect (nullptr);
}

TEST_F (SequencerWindow, APressOnTheRulerSeeksThere)
{
    auto& ruler = page->getRuler();
    windowtest::click (ruler, { juce::roundToInt (3.0f * ruler.getPixelsPerSecond()), 15 });
    EXPECT_NEAR (processor.sequencerEngine.getPosition(), 3.0, 1.0 / ruler.getPixelsPerSecond());
    // The engine has the new position right after the click, but the label's text is waited for.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return page->getPositionLabel().getText() == "3.00s"; }))
        << page->getPositionLabel().getText();
}

TEST_F (SequencerWindow, ARightClickOnABlockOpensItsMenu)
{
    addTracks ({ "a", "b" });
    auto& canvas = page->getCanvas();
    // Both blocks run from 0 s to 1 s, so 0.5 s is the middle of one, and the height of 25 falls
    // on the first. The left click proves this by selecting track 0.
    const auto onBlock = onCanvas (0.5, 25);
    windowtest::click (canvas, onBlock);
    ASSERT_EQ (canvas.getSelection(), (std::set<int> { 0 }));

    auto& peer = windowtest::peerOf (canvas);
    const auto position = windowtest::inPeer (canvas, onBlock);
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    // A right click is spelt out as three events at the window's peer: a move that brings the
    // pointer there, a press with the right button, and a release with no button held.
    peer.handleMouseEvent (mouse, position, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, windowtest::now());
    peer.handleMouseEvent (mouse, position, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, windowtest::now());
    peer.handleMouseEvent (mouse, position, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, windowtest::now());
    ASSERT_TRUE (testpump::pumpUntil ([&] { return openMenu (editor->get()) != nullptr; }));
    EXPECT_FALSE (canvas.isDragging()) << "a right press only opens the menu";

    // Its last item, "Clear All Tracks", empties the timeline.
    auto* menu = openMenu (editor->get());
    // With no item highlighted, Up wraps round to the last item and Return chooses it.
    windowtest::keyPress (*menu, juce::KeyPress (juce::KeyPress::upKey));
    windowtest::keyPress (*menu, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return processor.sequencerEngine.getNumTracks() == 0; }));
}

TEST_F (SequencerWindow, DraggingABlockMovesItAndWrapsItPastTheLoopEnd)
{
    addTracks ({ "hit" }, 1.0);
    auto& canvas = page->getCanvas();
    const float perSecond = canvas.getPixelsPerSecond();

    // From 1.5 s on the block 7.5 s to the right: 8.5 s while held, 0.5 s once released.
    windowtest::press (canvas, onCanvas (1.5, 20));
    // The pointer drops just 2 pixels, less than the 16 that start a reorder, so the drag changes
    // the time alone. The block is held 0.5 s after its start, so a pointer at 9.0 s puts the
    // start at 8.5 s; on release that wraps to 0.5 s, eight seconds less.
    windowtest::moveHeld (canvas, onCanvas (5.0, 22));
    windowtest::moveHeld (canvas, onCanvas (9.0, 22));
    EXPECT_TRUE (canvas.isDragging());
    EXPECT_NEAR (processor.sequencerEngine.getTracks()[0].startTime, 8.5, 1.0 / perSecond);
    windowtest::release (canvas, onCanvas (9.0, 22));
    EXPECT_FALSE (canvas.isDragging());
    EXPECT_NEAR (processor.sequencerEngine.getTracks()[0].startTime, 0.5, 1.0 / perSecond);
    EXPECT_EQ (canvas.getSelection(), (std::set<int> { 0 }));
}

TEST_F (SequencerWindow, DraggingSixteenPixelsDownReorders)
{
    addTracks ({ "a", "b", "c" });
    auto& canvas = page->getCanvas();

    windowtest::press (canvas, { 10, 20 });
    // From the press at 20, a move to 35 is 15 pixels and not yet a reorder; 36 makes it 16 and is
    // one.
    windowtest::moveHeld (canvas, { 10, 35 });
    EXPECT_FALSE (canvas.isReordering());
    windowtest::moveHeld (canvas, { 10, 36 });
    EXPECT_TRUE (canvas.isReordering());
    windowtest::moveHeld (canvas, { 10, 60 });
    windowtest::release (canvas, { 10, 60 });
    EXPECT_EQ (trackNames(), juce::StringArray ({ "b", "a", "c" }));
    // The selection follows the moved track from index 0 to 1 instead of staying with the row,
    // which now holds "b".
    EXPECT_EQ (canvas.getSelection(), (std::set<int> { 1 }));
    // The list follows the new order at once.
    for (const auto& entry : page->getActiveSamplesList().getEntries())
        EXPECT_EQ (trackNames()[entry.trackIndex], entry.name);
}

TEST_F (SequencerWindow, CtrlAThenDeleteEmptiesTheTimeline)
{
    addTracks ({ "a", "b", "c", "d" });
    auto& canvas = page->getCanvas();
    windowtest::click (canvas, { 300, canvas.getHeight() - 10 });   // focus, no block
    EXPECT_TRUE (canvas.hasKeyboardFocus (false));

    EXPECT_TRUE (windowtest::keyPress (canvas, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (canvas.getSelection().size(), 4u);
    EXPECT_TRUE (windowtest::keyPress (canvas, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (processor.sequencerEngine.getNumTracks(), 0);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return page->getActiveSamplesList().getHeader().getText() == "Active Samples (0)"; }));
}

TEST_F (SequencerWindow, EscapeClosesTheLibraryBoxWhileItsSearchBoxHasTheFocus)
{
    // In the folder list, and in a folder opened with a press on its row.
    for (const bool inFolder : { false, true })
    {
        auto* popup = inFolder ? openLibrary() : openLibraryBox();
        ASSERT_NE (popup, nullptr) << inFolder;
        // The safe pointer turns null when the box is deleted, so the wait below checks that it is
        // really gone and not merely hidden. The next round then opens a new one.
        const juce::Component::SafePointer<juce::Component> box (page->getControlsBar().getLibraryBox());
        ASSERT_TRUE (windowtest::focusTextBox (popup->getSearchBox())) << inFolder;
        // The search box is still empty here, and its hint must stay drawn even though it has the
        // focus.
        EXPECT_GT (windowtest::hintPixels (popup->getSearchBox()), 10) << "Search...";

        windowtest::keyPress (popup->getSearchBox(), juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_TRUE (testpump::pumpUntil ([&] { return box == nullptr; })) << inFolder;
    }
    EXPECT_EQ (processor.sequencerEngine.getNumTracks(), 0);
}

TEST_F (SequencerWindow, TheLibraryBoxAddsASampleAndDoesNothingOnceTheEditorIsGone)
{
    auto& bar = page->getControlsBar();
    auto* popup = openLibrary();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getLocalBounds(), juce::Rectangle<int> (0, 0, 400, 420));
    auto* add = addSampleButton (*popup);
    ASSERT_NE (add, nullptr);
    windowtest::click (*add);
    ASSERT_EQ (trackNames(), juce::StringArray ({ "hit" }));
    EXPECT_TRUE (windowtest::saveSnapshot (*bar.getLibraryBox(), "ui_window_sequencer_library"));

    // The editor goes while the box is open; before the box has closed, a click on "Add Sample"
    // reaches a page that is gone, and adds nothing.
    const juce::Component::SafePointer<juce::Component> box (bar.getLibraryBox());
    add = addSampleButton (*popup);
    ASSERT_NE (add, nullptr);
    // Tells whether the button outlived the editor: the click below proves something only if it
    // still exists and is on the screen.
    const juce::Component::SafePointer<juce::Component> button (add);
    // Deleting the editor deletes the page and with it the bar, so neither may be touched from
    // here on; the box was noted above for that reason.
    page = nullptr;
    editor->deleteEditorWithoutWaiting();
    ASSERT_TRUE (button != nullptr && button->isShowing());
    windowtest::click (*button);
    EXPECT_EQ (trackNames(), juce::StringArray ({ "hit" }));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return box == nullptr; }));
}

TEST_F (SequencerWindow, AddEntireLibraryAddsTheShownSamplesAndClosesTheBox)
{
    auto* popup = openLibrary();
    ASSERT_NE (popup, nullptr);
    // Taken before the click, because popup must not be used once the box has closed.
    const juce::Component::SafePointer<juce::Component> box (page->getControlsBar().getLibraryBox());
    windowtest::click (popup->getAddAllButton());
    EXPECT_TRUE (testpump::pumpUntil ([&] { return box == nullptr; }));
    EXPECT_EQ (trackNames(), juce::StringArray ({ "hit" }));
    EXPECT_EQ (page->getActiveSamplesList().getHeader().getText(), "Active Samples (1)");
}
