/*
 * Runs the keyboard page against a real processor, with folders on disk and mouse events handed
 * straight to the view. A press queues a note in the engine, runBlock lets the engine take it, and
 * refreshReport brings the result back as report text and as the selected sample. The page learns
 * of changes made on the processor by polling, so tests either call refreshReport or pump
 * messages. Several tests hide or destroy the page at an awkward moment, with a key down or a load
 * pending, and then look at the processor for what was left behind.
 */
#include "KeyboardPageSupport.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/pages/KeyboardPanel.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

using namespace keyboardtest;

namespace
{
// The page at the size the editor's tab area gives it, shown, with sample tuning off so that the
// roots and tunings come from the names alone.
struct PanelRig : KeyboardPageRig
{
    PanelRig()
    {
        setParameter (ParameterIds::keyboardTuneSamples, 0.0f);
        // The processor's timer takes the switch (no folder yet: it only lowers its flag).
        EXPECT_TRUE (testpump::pumpUntil ([this] { return ! processor.keyboardReloadPending.load(); }));
        // The page is built once the pending flag is down, so the tuning switch cannot cause a
        // reload later and disturb the tests that compare map versions. Making it visible comes
        // last and starts its polling; no window is needed.
        panel = std::make_unique<KeyboardPanel> (processor);
        panel->setBounds (0, 0, 898, 613);
        panel->setVisible (true);
    }

    KeyboardView& view() { return panel->getView(); }
    // The x comes from the view's own key layout, so the tests do not depend on key widths; 400
    // lies within the view's height of 468.
    juce::Point<float> onKey (int key) { return { view().getKeys().keyBounds (key).getCentreX(), 400.0f }; }
    // This only queues the note: the engine shows no voice for it until a block has run.
    void press (int key)   { view().mouseDown (mouseAt (view(), onKey (key))); }
    void release (int key) { view().mouseUp (mouseAt (view(), onKey (key))); }
    void click (int button) { panel->getCorrectionButton (button).triggerClick(); testpump::pumpPostedMessages(); }

    // Counts the buttons instead of asking one, so a row shown only in part fails here.
    bool buttonsShown()
    {
        int shown = 0;
        for (int i = 0; i < KeyboardPanel::numCorrectionButtons; ++i)
            shown += panel->getCorrectionButton (i).isVisible() ? 1 : 0;
        EXPECT_TRUE (shown == 0 || shown == KeyboardPanel::numCorrectionButtons);
        return shown > 0;
    }

    // Reads the file from disk at each call, so it sees what was saved and not what the page holds
    // in memory. A sample without a stored root gives a void var, which equals the empty root of
    // the reset step.
    juce::var storedRoot (const juce::String& sample) { return keyMapFile ("Piano")["samples"][juce::Identifier (sample)]["root"]; }

    std::unique_ptr<KeyboardPanel> panel;
};

// Deletes an editor the way a host does: the processor is told first.
void closeEditor (juce::AudioProcessorEditor* editor)
{
    // The processor keeps a pointer to its active editor, and this clears it while the editor
    // still exists.
    editor->getAudioProcessor()->editorBeingDeleted (editor);
    delete editor;
}
} // namespace

TEST (KeyboardPanel, LayoutAtTheTabSize)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    // The rows stack without gaps: 73 + 24 = 97, and 97 + 28 = 125. The view then keeps 10 pixels
    // free on its four sides: it starts at 135, is 898 - 20 = 878 wide and 613 - 135 - 10 = 468
    // high.
    EXPECT_EQ (panel.getControlsBar().getBounds(), juce::Rectangle<int> (0, 0, 898, 73));
    EXPECT_EQ (panel.getReportRow(), juce::Rectangle<int> (0, 73, 898, 24));
    EXPECT_EQ (panel.getInfoRow(), juce::Rectangle<int> (0, 97, 898, 28));
    EXPECT_EQ (panel.getView().getBounds(), juce::Rectangle<int> (10, 135, 878, 468));
    EXPECT_EQ (panel.getOverlay().getBounds(), panel.getLocalBounds());

    // The buttons are 4 apart, 584 + 58 + 4 = 646, and the last ends at 832 + 56 = 888, 10 short
    // of the page's edge. They sit 2 inside the info row: 97 + 2 = 99, and 28 - 4 = 24.
    const int xs[] { 584, 646, 708, 770, 832 };
    const int widths[] { 58, 58, 58, 58, 56 };
    const char* texts[] { "Oct -", "Oct +", "Semi -", "Semi +", "Reset" };
    for (int i = 0; i < KeyboardPanel::numCorrectionButtons; ++i)
    {
        EXPECT_EQ (panel.getCorrectionButton (i).getBounds(), juce::Rectangle<int> (xs[i], 99, widths[i], 24)) << i;
        EXPECT_EQ (panel.getCorrectionButton (i).getButtonText(), texts[i]);
    }
    EXPECT_EQ (panel.getCorrectionButton (KeyboardPanel::octaveUp).getTooltip(),
               "This sample's root an octave up (saved to the folder's orvel_keymap.json)");
}

TEST (KeyboardPanel, ReportFollowsTheFolderTheMapAndTheRouting)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    EXPECT_EQ (panel.getSummary(), "No folder: pick one to play it from the keyboard");
    EXPECT_EQ (panel.getRouting(), "MIDI is routed to Emitters");
    EXPECT_EQ (panel.getLastNote(), "");

    ASSERT_TRUE (rig.load ("Piano"));
    panel.refreshReport();
    // The roots run from C2 (48) to C5 (84), and the mapped keys reach an octave further at both
    // ends, C1 (36) to C6 (96).
    EXPECT_EQ (panel.getSummary(), "Piano: 4 samples, keys C1-C6, Auto, 4 roots measured");
    EXPECT_EQ (panel.getWarnings(), "");

    struct Row { float target; juce::String routing; };
    // Target 2 is the keyboard itself, so there is nothing to report and the text is empty.
    for (const auto& row : { Row { 3.0f, "MIDI is routed to Off" }, Row { 2.0f, "" }, Row { 1.0f, "MIDI is routed to Looper Steps" } })
    {
        rig.setParameter (ParameterIds::midiKeyboardTarget, row.target);
        panel.refreshReport();
        EXPECT_EQ (panel.getRouting(), row.routing) << row.target;
    }

    rig.processor.setKeyboardMapping (1, 0);
    panel.refreshReport();
    EXPECT_EQ (panel.getSummary(), "Piano: 4 samples, keys C1-C6, Stretch, 4 roots measured");

    // An empty name returns false, as nothing was loaded, yet it still clears the current folder,
    // which the summary then shows.
    ASSERT_FALSE (rig.processor.loadKeyboardFolder ("", rig.library.getFullPathName()));
    panel.refreshReport();
    EXPECT_EQ (panel.getSummary(), "No folder: pick one to play it from the keyboard");
}

TEST (KeyboardPanel, TheLastNoteNamesItsSampleAndSelectsIt)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    ASSERT_TRUE (rig.load ("Piano"));
    panel.refreshReport();
    EXPECT_FALSE (rig.buttonsShown());

    // The press and the release get a block of their own, so the note sounds before it ends.
    rig.press (72);
    rig.runBlock();
    rig.release (72);
    rig.runBlock();
    // Read back from the engine, so the expected text does not depend on how the view turns the
    // mouse position into a velocity.
    const int velocity = rig.processor.keyboardEngine.getLastPlayedVelocity();
    panel.refreshReport();
    EXPECT_EQ (panel.getLastNote(), "Last: Piano_C4 (vel " + juce::String (velocity) + "), root measured");
    EXPECT_EQ (panel.getSelectedSample(), "Piano_C4");
    EXPECT_EQ (panel.getSampleInfo(), "Piano_C4: root C4 (72), measured");
    EXPECT_TRUE (rig.buttonsShown());

    // A note played from a map that has since been replaced names nothing.
    rig.press (60);
    rig.runBlock();
    rig.release (60);
    rig.runBlock();
    // Loading the same folder again still replaces the map. The last note belonged to the old one
    // and is dropped, while the selection is kept by name.
    ASSERT_TRUE (rig.load ("Piano"));
    panel.refreshReport();
    EXPECT_EQ (panel.getLastNote(), "");
    EXPECT_EQ (panel.getSelectedSample(), "Piano_C4");

    // The selection stays across maps; its buttons show only while the map has the sample.
    ASSERT_TRUE (rig.load ("Layers"));
    panel.refreshReport();
    EXPECT_EQ (panel.getSelectedSample(), "Piano_C4");
    EXPECT_FALSE (rig.buttonsShown());
    EXPECT_EQ (panel.getSampleInfo(), "");

    // This sample is in the current map, so its buttons return; the unknown name after it hides
    // them again.
    panel.selectSample ("Reed_D2");
    EXPECT_TRUE (rig.buttonsShown());
    panel.selectSample ("Nothing");
    EXPECT_FALSE (rig.buttonsShown());
}

TEST (KeyboardPanel, RootButtonsWriteTheKeyMapFile)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    ASSERT_TRUE (rig.load ("Piano"));
    panel.refreshReport();

    // Nothing selected: nothing changes.
    const auto before = rig.library.getChildFile ("Piano/orvel_keymap.json").loadFileAsString();
    // An unchanged version shows that no map was built, which the file's text alone could not
    // tell.
    const int version = rig.processor.keyboardMapVersion.load();
    // The buttons are hidden without a selection, but triggerClick does not depend on visibility,
    // so the click handler itself must do nothing here.
    rig.click (KeyboardPanel::octaveUp);
    EXPECT_EQ (rig.library.getChildFile ("Piano/orvel_keymap.json").loadFileAsString(), before);
    EXPECT_EQ (rig.processor.keyboardMapVersion.load(), version);

    panel.selectSample ("Piano_C4");
    struct Step { int button; juce::var root; juce::String info; };
    // The steps build on one another: 72 + 12 = 84, 84 - 1 = 83, 83 - 12 = 71, 71 + 1 = 72. The
    // fourth lands on the measured root but still counts as corrected, because a root is stored.
    // Reset removes that root, and the same 72 is reported as measured again.
    const Step steps[] {
        { KeyboardPanel::octaveUp, 84, "Piano_C4: root C5 (84), corrected by hand" },
        { KeyboardPanel::semitoneDown, 83, "Piano_C4: root B4 (83), corrected by hand" },
        { KeyboardPanel::octaveDown, 71, "Piano_C4: root B3 (71), corrected by hand" },
        { KeyboardPanel::semitoneUp, 72, "Piano_C4: root C4 (72), corrected by hand" },
        { KeyboardPanel::resetRoot, {}, "Piano_C4: root C4 (72), measured" },
    };
    for (const auto& step : steps)
    {
        rig.click (step.button);
        EXPECT_EQ (rig.storedRoot ("Piano_C4"), step.root) << step.info;
        EXPECT_EQ (panel.getSampleInfo(), step.info);
    }
    // Reset takes out the sample's root but leaves the "samples" object in the file.
    EXPECT_TRUE (rig.keyMapFile ("Piano")["samples"].isObject());
}

TEST (KeyboardPanel, AFailedWriteShowsItsStatusWithItsSampleUntilTheFolderChanges)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    ASSERT_TRUE (rig.load ("Piano"));
    // Spoiled after the load, so the map is good and it is the save that meets the bad file. The
    // new root still applies in memory: 72 + 12 = 84.
    ASSERT_TRUE (rig.library.getChildFile ("Piano/orvel_keymap.json").replaceWithText ("{ not json"));
    panel.selectSample ("Piano_C4");
    rig.click (KeyboardPanel::octaveUp);
    EXPECT_EQ (panel.getSampleInfo(), "Piano_C4: root C5 (84), corrected by hand  Not saved (orvel_keymap.json is not valid JSON; "
                                      "not changed): kept for this session");

    // The status is about that sample alone.
    panel.selectSample ("Piano_C3");
    EXPECT_EQ (panel.getSampleInfo(), "Piano_C3: root C3 (60), measured");
    panel.selectSample ("Piano_C4");
    EXPECT_TRUE (panel.getSampleInfo().contains ("Not saved"));

    // Another folder and back: the status and the session's root are gone.
    ASSERT_TRUE (rig.load ("Layers"));
    // The file is still not valid JSON, so the folder loads without its entries, and 72 shows that
    // the 84 lived only in the session.
    ASSERT_TRUE (rig.load ("Piano"));
    panel.refreshReport();
    EXPECT_EQ (panel.getSampleInfo(), "Piano_C4: root C4 (72), measured");
}

TEST (KeyboardPanel, PollsOnlyWhileShown)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    EXPECT_TRUE (panel.isPolling());
    panel.setVisible (false);
    EXPECT_FALSE (panel.isPolling());

    // Hidden, it does not notice a new folder; shown again, within a tick or two.
    ASSERT_TRUE (rig.load ("Piano"));
    // Messages are pumped so that a timer left running would get its chance to change the summary.
    testpump::pumpMessages (100);
    EXPECT_EQ (panel.getSummary(), "No folder: pick one to play it from the keyboard");
    panel.setVisible (true);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return panel.getSummary().startsWith ("Piano"); }));

    // A component starts invisible, so building a page must not start its polling.
    KeyboardPanel neverShown (rig.processor);
    EXPECT_FALSE (neverShown.isPolling());
}

TEST (KeyboardPanel, AChosenFolderLoadsBehindTheOverlay)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    const int version = rig.processor.keyboardMapVersion.load();
    // Taken before the folder is chosen, so the elapsed time covers the whole wait.
    const auto start = juce::Time::getMillisecondCounter();

    panel.getControlsBar().onFolderChosen ("");
    EXPECT_FALSE (panel.getOverlay().isVisible());

    panel.getControlsBar().onFolderChosen ("Piano");
    EXPECT_TRUE (panel.getOverlay().isVisible());
    EXPECT_TRUE (panel.getOverlay().isActive());
    // The overlay is already up but the map is untouched: the load waits for the message loop and
    // does not run inside the callback.
    EXPECT_EQ (rig.processor.keyboardMapVersion.load(), version);

    ASSERT_TRUE (testpump::pumpUntil ([&] { return ! panel.getOverlay().isVisible(); }));
    // Unsigned subtraction gives the right time even if the counter wraps between the two
    // readings.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 45u);
    EXPECT_EQ (rig.processor.keyboardFolderName.get(), "Piano");
    EXPECT_EQ (rig.processor.keyboardFolderPath.get(), rig.library.getFullPathName());
    // No refreshReport is called here: the page and its bar must have updated themselves by the
    // time the overlay goes.
    EXPECT_EQ (panel.getSummary(), "Piano: 4 samples, keys C1-C6, Auto, 4 roots measured");
    EXPECT_EQ (panel.getControlsBar().getFolderButton().getButtonText(), "Piano (4)");
}

TEST (KeyboardPanel, APageGoneBeforeTheDelayLoadsNothing)
{
    PanelRig rig;
    const int version = rig.processor.keyboardMapVersion.load();
    rig.panel->getControlsBar().onFolderChosen ("Piano");
    // Destroyed before any message is pumped, so the delayed load is still pending at this point.
    rig.panel.reset();
    // Gives the delayed load time to come due; if it still ran, it would raise the version.
    testpump::pumpMessages (200);
    EXPECT_EQ (rig.processor.keyboardMapVersion.load(), version);
    EXPECT_EQ (rig.processor.keyboardFolderName.get(), "");
}

TEST (KeyboardPanel, AKeyHeldWhileThePageHidesOrGoesIsReleased)
{
    PanelRig rig;
    ASSERT_TRUE (rig.load ("Piano"));
    auto& engine = rig.processor.keyboardEngine;

    // A tab change hides the page with the key still down.
    rig.press (60);
    rig.runBlock();
    EXPECT_EQ (rig.stateOfKey (60), KeyboardSlot::held);
    rig.panel->setVisible (false);
    // Hiding forgets the pressed key as well as queueing its note-off, so the later mouse-up finds
    // no key to release.
    EXPECT_EQ (rig.view().getPressedKey(), -1);
    rig.runBlock();
    // Only the held state is ruled out; whether the voice is still fading or already gone does not
    // matter.
    EXPECT_NE (rig.stateOfKey (60), KeyboardSlot::held);
    // The real button comes up after the page has hidden. A free space of uiQueueSize - 1 means an
    // empty queue, since one place stays unused.
    rig.release (60);
    EXPECT_EQ (engine.uiQueueFreeSpace(), KeyboardEngine::uiQueueSize - 1);   // the mouse-up added nothing

    // The page destroyed with the key down.
    rig.panel->setVisible (true);
    rig.press (64);
    rig.runBlock();
    EXPECT_EQ (rig.stateOfKey (64), KeyboardSlot::held);
    // The page must queue its note-off while being destroyed. The queue belongs to the engine, so
    // the next block still finds it.
    rig.panel.reset();
    rig.runBlock();
    EXPECT_NE (rig.stateOfKey (64), KeyboardSlot::held);
}

TEST (KeyboardPanel, AKeyHeldWhileTheEditorClosesIsReleased)
{
    PanelRig rig;
    ASSERT_TRUE (rig.load ("Piano"));
    auto* editor = dynamic_cast<ORVELAudioProcessorEditor*> (rig.processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    auto& tabs = const_cast<juce::TabbedComponent&> (editor->getTabs());   // the user's click on the tab
    tabs.setCurrentTabIndex (3);
    auto* page = dynamic_cast<KeyboardPanel*> (tabs.getCurrentContentComponent());
    ASSERT_NE (page, nullptr);
    // The same width the rig gives its own page, so the layout checked above is the one used in
    // the editor.
    EXPECT_EQ (page->getBounds().getWidth(), 898);
    EXPECT_TRUE (page->isPolling());

    auto& view = page->getView();
    // Worked out from the editor's own view, since onKey uses the rig's separate page.
    const juce::Point<float> point { view.getKeys().keyBounds (62).getCentreX(), 400.0f };
    view.mouseDown (mouseAt (view, point));
    rig.runBlock();
    EXPECT_EQ (rig.stateOfKey (62), KeyboardSlot::held);

    // The rig's own page is still alive but had no key down, so the note-off has to come from the
    // page inside the editor. The editor must also go before the processor does.
    closeEditor (editor);
    rig.runBlock();
    EXPECT_NE (rig.stateOfKey (62), KeyboardSlot::held);
}

TEST (KeyboardPanel, APressQueuesItsNoteOnlyWithRoomForTheNoteOff)
{
    PanelRig rig;
    ASSERT_TRUE (rig.load ("Piano"));
    auto& engine = rig.processor.keyboardEngine;

    // With one place free the note-on would fit but its note-off would not, and the note would
    // hang, so the press is refused. With two, both fit and leave 0. With none, the press is
    // refused as well.
    struct Row { int freePlaces; bool plays; };
    for (const auto& row : { Row { 1, false }, Row { 2, true }, Row { 0, false } })
    {
        // Stops the test if the queue refuses a note, as the loop would otherwise not end.
        while (engine.uiQueueFreeSpace() > row.freePlaces)
            ASSERT_TRUE (engine.queueUiNote (0, 0.0f, false));   // releases of a key nobody holds

        rig.press (60);
        EXPECT_EQ (rig.view().getPressedKey(), row.plays ? 60 : -1) << row.freePlaces;
        rig.release (60);
        EXPECT_EQ (engine.uiQueueFreeSpace(), row.plays ? 0 : row.freePlaces) << row.freePlaces;

        rig.runBlock();   // the engine takes the queue: the note sounded and ended, or never came
        EXPECT_EQ (engine.uiQueueFreeSpace(), KeyboardEngine::uiQueueSize - 1);
        EXPECT_NE (rig.stateOfKey (60), KeyboardSlot::held) << row.freePlaces;
    }
    EXPECT_EQ (engine.getLastPlayedCount(), 1);   // the one note that had room
}

TEST (KeyboardPanel, AFolderDoubleClickedInThePopUpLoadsOnce)
{
    PanelRig rig;
    auto& panel = *rig.panel;
    auto popup = panel.getControlsBar().getFolderButton().createPopup();
    ASSERT_NE (popup, nullptr);
    const int row = popup->getShownFolders().indexOf ("Piano");
    ASSERT_GE (row, 0);

    const int version = rig.processor.keyboardMapVersion.load();
    const auto event = mouseAt (*popup, { 10.0f, 10.0f });
    auto* list = popup->getList().getModel();   // what the list hears of a double click
    ASSERT_NE (list, nullptr);
    // A double click reaches the list as a click followed by a double click, and both can choose
    // the folder.
    list->listBoxItemClicked (row, event);
    list->listBoxItemDoubleClicked (row, event);

    ASSERT_TRUE (testpump::pumpUntil ([&] { return rig.processor.keyboardMapVersion.load() != version; }));
    // The wait above ends at the first load; pumping on gives a second one time to show up as
    // version + 2.
    testpump::pumpMessages (200);
    EXPECT_EQ (rig.processor.keyboardMapVersion.load(), version + 1);
    EXPECT_EQ (panel.getSummary(), "Piano: 4 samples, keys C1-C6, Auto, 4 roots measured");
}

TEST (KeyboardPanel, TheLastNoteLeavesWithItsMapWhateverReplacesIt)
{
    // A new folder, map mode or octave shift each build a new map: the last note of the old one
    // is no longer shown, though no note was played since.
    struct Change { const char* name; std::function<void (PanelRig&)> apply; };
    // Mode and shift both start at 0, so the two mapping changes each alter one value. A failed
    // assertion inside a lambda leaves only that lambda, and the checks after it still run.
    const Change changes[] = {
        { "folder", [] (PanelRig& rig) { ASSERT_TRUE (rig.load ("Layers")); } },
        { "map mode", [] (PanelRig& rig) { rig.panel->getControlsBar().applyMapping (2, 0); } },
        { "octave", [] (PanelRig& rig) { rig.panel->getControlsBar().applyMapping (0, 1); } },
    };
    for (const auto& change : changes)
    {
        // A fresh rig for each change, so a map replaced in an earlier round cannot clear the
        // note.
        PanelRig rig;
        auto& panel = *rig.panel;
        ASSERT_TRUE (rig.load ("Piano"));
        rig.press (72);
        rig.runBlock();
        rig.release (72);
        rig.runBlock();
        panel.refreshReport();
        // The note must be shown before the change, or the empty text afterwards would prove
        // nothing.
        ASSERT_TRUE (panel.getLastNote().startsWith ("Last: Piano_C4")) << change.name;

        change.apply (rig);
        panel.refreshReport();
        EXPECT_EQ (panel.getLastNote(), "") << change.name;
        // Holds for "Layers" too, which has no such sample: the selection is a name, not a place
        // in the map.
        EXPECT_EQ (panel.getSelectedSample(), "Piano_C4") << change.name;
    }
}
