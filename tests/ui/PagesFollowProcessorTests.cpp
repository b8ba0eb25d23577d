/*
 * Checks that an open editor keeps up with its processor when a project is restored or the library
 * location changes, and that folder choices outlive a library that is out of reach. Each page is
 * reduced to a list of strings by a function of its own, so an open page can be compared with a
 * fresh one or with its earlier self. A second processor often supplies the saved state, which
 * then goes into the one under test through setStateInformation as a host would do it. The pages
 * catch up by timers, so tests pump the message loop before they read them, and a page has to be
 * visible for its timers to run.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "LooperPageTestSupport.h"
#include "MessagePump.h"
#include "TemporaryHome.h"
#include "TestFiles.h"
#include "UiTestSupport.h"
#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

#include <functional>

// An editor stays open while the processor changes under it (a host loads a project, the library
// location changes): every page then shows what a page built afresh shows.
namespace
{
using loopertest::rate;
using loopertest::blockSize;

// Every page's timers have ticked since the call (the collapsed rows' and the controls bars' polls
// are the slowest).
bool pagesHaveTicked()
{
    // The wait is taken from the controls bar's own constant, so it follows if that poll interval
    // is changed.
    return testpump::pumpTimerTicks (EmitterControlsBar::pollIntervalMs);
}

// The values are tab indices in the editor, and the cases of the first test are listed in the same
// order. Moving a tab means changing both.
enum Tab { emitterTab, looperTab, sequencerTab, keyboardTab, settingsTab };

// The page type must match the tab: a wrong pair stops at the jassert in a debug build, and the
// null pointer would be dereferenced after it. The reference lasts only as long as the editor
// does.
template <typename Page>
Page& pageOf (const ORVELAudioProcessorEditor& editor, Tab tab)
{
    auto* page = dynamic_cast<Page*> (editor.getTabs().getTabContentComponent (tab));
    jassert (page != nullptr);
    return *page;
}

// What each page shows that is not a host parameter, read through the page's own accessors.
juce::StringArray emitterShows (EmitterPanel& page)
{
    juce::StringArray shown { juce::String (page.expandedRow()) };
    // Three rows are enough for the states compared here: the other project sets the folders of
    // rows 0 and 1 and expands row 2.
    for (int row = 0; row < 3; ++row)
    {
        auto& r = page.getRow (row);
        shown.add (r.folderButton->getButtonText() + " | " + r.sourceBox.getText() + " | "
                   + (r.dupToggle.getToggleState() ? "dup" : "no dup") + " | " + r.summaryLabel.getText()
                   + " | " + (r.isExpanded() ? "expanded" : "collapsed"));
    }
    return shown;
}

juce::StringArray looperShows (LooperPanel& page)
{
    // The number of cards comes first and sets the length of the list, so a page left with the
    // wrong number of pads differs even when the remaining cards agree.
    juce::StringArray shown { juce::String (page.getNumCards()), page.getControlsBar().getPadCountBox().getText() };
    for (int pad = 0; pad < page.getNumCards(); ++pad)
    {
        auto& card = *page.getCard (pad);
        shown.add (card.getFolderButton().getButtonText() + " | " + card.getSampleName() + " | "
                   + card.getModeButton().getTooltip());
    }
    return shown;
}

juce::StringArray sequencerShows (SequencerPanel& page)
{
    auto& bar = page.getControlsBar();
    // The ruler's and the canvas's scale are both listed, so one that stayed behind while the
    // other moved on shows up as a difference.
    juce::StringArray shown { bar.getLengthLabel().getText(), bar.getSourceBox().getText(),
                              juce::String (page.getRuler().getLoopLength()), juce::String (page.getRuler().getPixelsPerSecond()),
                              juce::String (page.getCanvas().getPixelsPerSecond()), page.getActiveSamplesList().getHeader().getText() };
    for (const auto& entry : page.getActiveSamplesList().getEntries())
        shown.add (entry.name + " | " + entry.folder + " | " + juce::String (entry.transposition));
    return shown;
}

juce::StringArray keyboardShows (KeyboardPanel& page)
{
    auto& bar = page.getControlsBar();
    return { bar.getFolderButton().getButtonText(), bar.getMapBox().getText(), bar.getOctaveLabel().getText(),
             page.getSummary(), page.getWarnings(), page.getLastNote(), page.getSampleInfo() };
}

juce::StringArray settingsShows (SettingsPanel& page)
{
    return { page.getPathLabel().getText() };
}

// The library location of the Looper page's tests with four folders of sines.
class PagesFollowProcessor : public loopertest::LooperPageTest
{
protected:
    PagesFollowProcessor()
    {
        // The number of files matters to the tests: a loaded folder's button reads "Drops (2)",
        // "Pads (3)" or "Keys (2)", and the bare name when nothing is loaded.
        makeFolder ("Drops", { { "drop1", { 0 } }, { "drop2", { 7 } } });
        makeFolder ("Pads", { { "padA", { 0, 4, 7 } }, { "padB", { 0 } }, { "padC", { 7 } } });
        makeFolder ("Keys", { { "Key C3", { 0 } }, { "Key G3", { 7 } } });
        makeFolder ("Beats", { { "Kick", {} }, { "Snare", {} } });
    }

    // Takes the processor as an argument because these tests make their own instead of using the
    // fixture's. The host call expects a value from 0 to 1, hence the conversion from the plain
    // one. The id must exist, as the pointer is not checked.
    static void setOn (ORVELAudioProcessor& p, const juce::String& id, float plain)
    {
        auto* parameter = p.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    static void run (ORVELAudioProcessor& p, juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi = {})
    {
        // processBlock may change the MIDI buffer it is given, so it gets a copy and the caller's
        // events can be sent again. The audio is cleared first, so that what is measured
        // afterwards comes from this block alone.
        juce::MidiBuffer events (midi);
        buffer.clear();
        p.processBlock (buffer, events);
    }

    void load (ORVELAudioProcessor& p, const juce::String& folder)
    {
        // A failed ASSERT leaves only this helper: the test is marked as failed but carries on
        // after the call.
        ASSERT_TRUE (p.library.loadFolder (root.getChildFile (folder), folder));
    }

    SequencerTrack track (ORVELAudioProcessor& p, const juce::String& name, const juce::String& folder, double start)
    {
        SequencerTrack t;
        t.sampleName = name;
        t.folder = folder;
        t.startTime = start;
        t.duration = 0.5;
        p.sequencerEngine.addTrack (t);
        return t;
    }

    // The processor the editor shows first.
    void setUpShown (ORVELAudioProcessor& p)
    {
        setOn (p, ParameterIds::syncToLodestar, 0.0f);
        p.prepareToPlay (rate, blockSize);
        // Folders are loaded before a row, a pad and the Keyboard are pointed at them by name.
        // "Beats" is left out, so the other project brings a folder that this processor has not
        // loaded.
        for (auto* name : { "Drops", "Pads", "Keys" })
            load (p, name);
        p.emitterEngine.setRowFolder (0, "Drops");
        p.looperEngine.setPadFolder (0, "Pads");
        track (p, "drop1", "Drops", 0.0);
        p.loadKeyboardFolder ("Keys", root.getFullPathName());
    }

    // A project that differs from it in every page's values.
    juce::MemoryBlock otherProject()
    {
        // This processor lives only inside the function; nothing but the saved bytes leaves it, so
        // the restore cannot lean on anything still in memory here.
        ORVELAudioProcessor q;
        setOn (q, ParameterIds::syncToLodestar, 0.0f);
        q.prepareToPlay (rate, blockSize);
        for (auto* name : { "Beats", "Pads", "Keys", "Drops" })
            load (q, name);
        q.emitterEngine.setRowFolder (0, "Beats");
        q.emitterEngine.setRowFolder (1, "Pads");
        q.emitterEngine.setRowNoteSource (1, 0);
        q.emitterEngine.setRowAllowDuplicate (1, true);
        // The values from here on must stay different from those of setUpShown, because the first
        // test also demands that the Emitter, Looper, Sequencer and Keyboard pages change.
        q.expandedEmitter = 2;
        q.padCount = 2;
        q.looperEngine.setPadFolder (0, "Beats");
        q.looperEngine.setPadFolder (1, "Drops");
        q.looperEngine.setPadRepeatMode (1, 1);
        q.sequencerEngine.setLength (4.0);
        q.sequencerEngine.setNoteSource (0);
        track (q, "Kick", "Beats", 1.0);
        track (q, "padB", "Pads", 2.0);
        q.keyboardMapMode = 2;
        q.keyboardOctaveShift = 2;
        q.loadKeyboardFolder ("Keys", root.getFullPathName());
        juce::AudioBuffer<float> buffer (2, blockSize);
        // One block runs between the changes and the save, so the state comes from a processor
        // that has processed with them.
        run (q, buffer);
        juce::MemoryBlock state;
        q.getStateInformation (state);
        return state;
    }
};
} // namespace

TEST_F (PagesFollowProcessor, EveryPageShowsARestoredStateAsAFreshPageDoes)
{
    ORVELAudioProcessor p;
    setUpShown (p);
    auto editor = uitest::openEditor (p);
    ASSERT_NE (editor, nullptr);
    editor->setVisible (true);
    // Lets the pages settle on the first project, so that the snapshot taken below is not of
    // half-filled pages.
    ASSERT_TRUE (pagesHaveTicked());

    // Each page of the open editor, and the same page built afresh on the processor.
    struct PageCase
    {
        const char* name;
        // Reads the open page again on every call, which lets it be polled until it has caught up.
        // The other function builds a new page each time and reads it before it is destroyed.
        std::function<juce::StringArray()> shown;
        std::function<juce::StringArray()> fresh;
    };
    // Fresh pages get the size of the open ones, so values that depend on the width, such as a
    // scale in pixels per second, can agree.
    const auto size = editor->getTabs().getTabContentComponent (0)->getBounds();
    const auto freshPage = [&size] (auto& page)
    {
        page.setBounds (size);
        page.setVisible (true); // as its tab shows it: a hidden page runs no timers
        pagesHaveTicked();
    };
    const PageCase cases[] = {
        { "Emitter", [&] { return emitterShows (pageOf<EmitterPanel> (*editor, emitterTab)); },
          [&] { EmitterPanel page (p); page.selectRow (p.expandedEmitter); freshPage (page); return emitterShows (page); } },
        { "Looper", [&] { return looperShows (pageOf<LooperPanel> (*editor, looperTab)); },
          [&] { LooperPanel page (p); freshPage (page); return looperShows (page); } },
        { "Sequencer", [&] { return sequencerShows (pageOf<SequencerPanel> (*editor, sequencerTab)); },
          [&] { SequencerPanel page (p); freshPage (page); return sequencerShows (page); } },
        { "Keyboard", [&] { return keyboardShows (pageOf<KeyboardPanel> (*editor, keyboardTab)); },
          [&] { KeyboardPanel page (p); freshPage (page); page.refreshReport(); return keyboardShows (page); } },
        { "Settings", [&] { return settingsShows (pageOf<SettingsPanel> (*editor, settingsTab)); },
          [&] { SettingsPanel page (p); freshPage (page); return settingsShows (page); } },
    };

    // Taken before the restore and compared at the end. Without it, a restore that changed nothing
    // would pass, since the open and the fresh page would still agree.
    std::vector<juce::StringArray> before;
    for (const auto& c : cases)
        before.push_back (c.shown());

    const auto state = otherProject();
    p.setStateInformation (state.getData(), (int) state.getSize());   // as a host does
    juce::AudioBuffer<float> buffer (2, blockSize);
    run (p, buffer);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        // Built after the restore and its block, so it shows the new project without ever having
        // shown the old one. That makes it the reference for the open page.
        const auto fresh = c.fresh();
        // Each page as the user sees it, its tab in front: a hidden page runs no timers.
        const_cast<juce::TabbedComponent&> (editor->getTabs()).setCurrentTabIndex ((int) i);
        EXPECT_TRUE (testpump::pumpUntil ([&] { return c.shown() == fresh; })) << c.name;
        // Says the same as the wait above, but on failure it prints both pages line by line
        // instead of a bare false.
        EXPECT_EQ (c.shown().joinIntoString ("\n"), fresh.joinIntoString ("\n")) << c.name;
        // The settings page shows the location only, which a project does not change.
        if (i != settingsTab)
        {
            EXPECT_NE (before[i], fresh) << c.name;
        }
    }
}

TEST_F (PagesFollowProcessor, ANewLocationShowsNothingLoadedAndAReChoiceLoadsAndSounds)
{
    ORVELAudioProcessor p;
    setUpShown (p);
    // Without a fade-in, a started sound passes the level checked below within few blocks.
    setOn (p, ParameterIds::fadeIn, 0.0f);
    auto editor = uitest::openEditor (p);
    ASSERT_NE (editor, nullptr);
    auto& row = pageOf<EmitterPanel> (*editor, emitterTab).getRow (0);
    auto& card = *pageOf<LooperPanel> (*editor, looperTab).getCard (0);
    auto& keyboard = pageOf<KeyboardPanel> (*editor, keyboardTab);
    ASSERT_TRUE (pagesHaveTicked());
    // The numbers in brackets prove that the folders are loaded at the start. Without that, their
    // absence later on would show nothing.
    ASSERT_EQ (row.folderButton->getButtonText(), "Drops (2)");
    ASSERT_EQ (card.getFolderButton().getButtonText(), "Pads (3)");
    ASSERT_EQ (keyboard.getControlsBar().getFolderButton().getButtonText(), "Keys (2)");

    juce::AudioBuffer<float> buffer (2, blockSize);
    // Sends the MIDI with the first block only and looks at the peak of channel 0. It runs all the
    // blocks even once a sound is found, so calls that ignore the result serve to let a sound die
    // away.
    const auto soundsWithin = [&] (int blocks, const juce::MidiBuffer& first)
    {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            run (p, buffer, b == 0 ? first : juce::MidiBuffer());
            peak = juce::jmax (peak, buffer.getMagnitude (0, 0, blockSize));
        }
        return peak > 0.01f;
    };
    juce::MidiBuffer note, off;
    note.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    off.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

    const auto savedLooper = [&p]
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto saved = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return saved != nullptr ? saved->getChildByName ("Looper")->toString() : juce::String();
    };
    const auto looperBefore = savedLooper();

    // The same location chosen again empties the library; every choice keeps its folder.
    pageOf<SettingsPanel> (*editor, settingsTab).libraryLocationChosen (root);
    // The name without a number means chosen but not loaded. Once the row shows it, another round
    // of ticks gives the card and the Keyboard page time to follow before they are read.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return row.folderButton->getButtonText() == "Drops"; }) && pagesHaveTicked());
    EXPECT_EQ (card.getFolderButton().getButtonText(), "Pads");
    EXPECT_EQ (card.getSampleName(), "");
    EXPECT_EQ (keyboard.getControlsBar().getFolderButton().getButtonText(), "Keys");
    EXPECT_EQ (keyboard.getSummary(), "Keys: not loaded, pick it again to play it");
    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto saved = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildByName ("Keyboard")->getStringAttribute ("folder"), "Keys");
    // The card shows no sample at this point, yet the saved Looper data is the same text as
    // before. The choice is thus kept in the processor and does not depend on the files being
    // loaded.
    EXPECT_EQ (savedLooper(), looperBefore) << "the pad's sample and files as they were";

    // Target 2 sends the notes to the Keyboard, so the silence below is that of a Keyboard with no
    // folder loaded and not of notes that went elsewhere.
    setOn (p, ParameterIds::midiKeyboardTarget, 2.0f);
    EXPECT_FALSE (soundsWithin (10, note)) << "Keyboard before it is chosen again";
    // Releases the note, so it is not still held when the later checks listen.
    soundsWithin (1, off);

    // Choosing each folder again, as a click in its pop-up does, loads it.
    const auto choose = [] (FolderSelectorButton& button, const juce::String& folder)
    {
        // The pop-up is never shown; its callback is called as a chosen entry would call it. The
        // label changes later, so callers have to pump for the result.
        auto popup = button.createPopup();
        popup->onFolderSelected (folder);
    };
    choose (*row.folderButton, "Drops");
    choose (card.getFolderButton(), "Pads");
    choose (keyboard.getControlsBar().getFolderButton(), "Keys");
    EXPECT_TRUE (testpump::pumpUntil ([&] { return row.folderButton->getButtonText() == "Drops (2)"
                                                   && keyboard.getControlsBar().getFolderButton().getButtonText() == "Keys (2)"; }) && pagesHaveTicked());
    EXPECT_EQ (card.getFolderButton().getButtonText(), "Pads (3)");
    EXPECT_EQ (p.library.getNumSamplesInFolder ("Drops"), 2);
    EXPECT_NE (p.keyboardEngine.getKeyMap(), nullptr);
    EXPECT_TRUE (keyboard.getSummary().startsWith ("Keys: 2 samples")) << keyboard.getSummary();

    // Each sounds again: the pad, the Keyboard and the row, one at a time.
    card.togglePlaying();
    EXPECT_TRUE (soundsWithin (20, {})) << "pad";
    card.togglePlaying();
    // Forty blocks let the pad fade out after the stop, so the next check hears the Keyboard
    // alone. The eighty blocks after the note-off below do the same for the Keyboard.
    soundsWithin (40, {});

    EXPECT_TRUE (soundsWithin (10, note)) << "Keyboard";
    soundsWithin (80, off);

    // Sends the notes to the emitters again. Left at 2, the note below would play the Keyboard and
    // the row's check could pass on the wrong sound.
    setOn (p, ParameterIds::midiKeyboardTarget, 0.0f);
    setOn (p, ParameterIds::emitter (0, ParameterIds::Emitter::midiNote), 61.0f);   // choice 61 is note 60
    row.togglePlaying();
    EXPECT_TRUE (soundsWithin (20, note)) << "emitter row";
}

TEST_F (PagesFollowProcessor, TheHostHearsOfPageChangesButNotOfARestore)
{
    struct Counter : juce::AudioProcessorListener
    {
        int dirty = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Counts only the changes that touch the state outside the parameters, the kind a host
            // learns of in no other way. Parameter changes come in through the empty callback
            // above and do not count.
            dirty += details.nonParameterStateChanged ? 1 : 0;
        }
    };

    ORVELAudioProcessor p;
    setUpShown (p);
    auto editor = uitest::openEditor (p);
    Counter counter;
    // Added after the set-up and after the editor has opened, so neither of them is counted.
    p.addListener (&counter);

    const auto state = otherProject();
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (pagesHaveTicked());   // the pages follow it, the expanded row among them
    // Read after the ticks, because a page that follows the restore could report its own update as
    // a user's change. Expanding the restored row is the likely case, since the same call made by
    // a click does have to count.
    EXPECT_EQ (counter.dirty, 0) << "a restore";

    struct Action { const char* name; std::function<void()> act; };
    auto& emitter = pageOf<EmitterPanel> (*editor, emitterTab);
    auto& looper = pageOf<LooperPanel> (*editor, looperTab);
    auto& sequencer = pageOf<SequencerPanel> (*editor, sequencerTab);
    // Each action has to leave the restored values, or there would be nothing to report: pad 0
    // goes from "Beats" to "Pads", the expanded row from 2 to 7, and "Snare" is not yet among the
    // tracks.
    const Action actions[] = {
        { "row folder", [&] { emitter.getRow (5).chooseFolder ("Keys"); } },
        { "row source", [&] { emitter.getRow (5).sourceBox.setSelectedId (1, juce::sendNotificationSync); } },
        { "pad folder", [&] { looper.getCard (0)->chooseFolder ("Pads"); } },
        { "pad mode", [&] { looper.getCard (0)->toggleRepeatMode(); } },
        { "track", [&] { sequencer.addSampleFile (root.getChildFile ("Beats/Snare.wav")); } },
        { "length", [&] { sequencer.getControlsBar().stepLength (1); } },
        { "expanded row", [&] { emitter.selectRow (7); } },
        { "root correction", [&]
          {
              auto& keyboard = pageOf<KeyboardPanel> (*editor, keyboardTab);
              keyboard.selectSample ("Key C3");
              // triggerClick only posts a message, so the click happens while the loop below pumps
              // and not inside the action itself.
              keyboard.getCorrectionButton (KeyboardPanel::semitoneUp).triggerClick();
          } },
    };
    for (const auto& a : actions)
    {
        const int before = counter.dirty;
        a.act();
        // Asks for more than before and not for exactly one more, as an action may report more
        // than one change.
        EXPECT_TRUE (testpump::pumpUntil ([&] { return counter.dirty > before; })) << a.name;
    }
    // The counter is destroyed before the editor and the processor, so it has to be taken off the
    // list first; otherwise a late notification would reach an object that is gone.
    p.removeListener (&counter);
}

TEST_F (PagesFollowProcessor, FolderChoicesOfAnUnreachableLibrarySurviveASaveAndLoadOnceReachable)
{
    juce::MemoryBlock project;
    {
        // The inner scope ends this processor before the library is moved. Only the project's
        // bytes go on, so nothing loaded here can help the second processor.
        ORVELAudioProcessor p;
        setUpShown (p);
        // Loaded in addition to the set-up's three folders, because row 3, pad 1 and the second
        // track use it.
        load (p, "Beats");
        p.emitterEngine.setRowFolder (3, "Beats");
        p.padCount = 2;
        p.looperEngine.setPadFolder (1, "Beats");
        p.looperEngine.setPadRepeatMode (1, 1);
        track (p, "Kick", "Beats", 1.0);
        juce::AudioBuffer<float> buffer (2, blockSize);
        run (p, buffer);
        p.getStateInformation (project);
    }
    // The reference for both comparisons further down: whatever happens to the library, saving
    // again has to give these choices back.
    const auto saved = juce::AudioProcessor::getXmlFromBinary (project.getData(), (int) project.getSize());
    ASSERT_NE (saved, nullptr);

    // The library is moved away (an unmounted drive): the location points at nothing.
    const auto moved = root.getSiblingFile ("Moved");
    // The folder is renamed on disk while root keeps its old path, which now leads nowhere. The
    // move has to succeed, or the restore below would simply find its files.
    ASSERT_TRUE (root.moveFileTo (moved));

    // Created after the move, so it has never seen the folders. The editor opens before the
    // restore, so its pages have to follow the project and cannot just be built from it.
    ORVELAudioProcessor q;
    setOn (q, ParameterIds::syncToLodestar, 0.0f);
    q.prepareToPlay (rate, blockSize);
    auto editor = uitest::openEditor (q);
    q.setStateInformation (project.getData(), (int) project.getSize());
    juce::AudioBuffer<float> buffer (2, blockSize);
    run (q, buffer);

    // The pages show each choice with nothing loaded.
    auto& emitter = pageOf<EmitterPanel> (*editor, emitterTab);
    auto& looper = pageOf<LooperPanel> (*editor, looperTab);
    auto& keyboard = pageOf<KeyboardPanel> (*editor, keyboardTab);
    // The project's pad count of 2 has to reach the page as well, so the wait covers both the
    // row's name and the number of cards.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return emitter.getRow (0).folderButton->getButtonText() == "Drops"
                                                   && looper.getNumCards() == 2; }) && pagesHaveTicked());
    EXPECT_EQ (emitter.getRow (3).folderButton->getButtonText(), "Beats");
    EXPECT_EQ (looper.getCard (0)->getFolderButton().getButtonText(), "Pads");
    EXPECT_EQ (looper.getCard (1)->getFolderButton().getButtonText(), "Beats");
    EXPECT_EQ (keyboard.getControlsBar().getFolderButton().getButtonText(), "Keys");
    EXPECT_EQ (keyboard.getSummary(), "Keys: not loaded, pick it again to play it");

    // Saved again, every choice is there as it was restored.
    const auto text = [] (const juce::XmlElement* e) { return e == nullptr ? juce::String() : e->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()); };
    // The tracks are saved as JSON inside an attribute. Each is reduced to its sample and folder,
    // such as "Kick@Beats", so other fields do not take part in the comparison. If there is no
    // track array, the list is empty.
    const auto tracksOf = [] (const juce::XmlElement& xml)
    {
        juce::StringArray names;
        const auto data = juce::JSON::parse (xml.getChildByName ("Sequencer")->getStringAttribute ("data"));
        if (const auto* tracks = data["tracks"].getArray())
            for (const auto& t : *tracks)
                names.add (t["sampleName"].toString() + "@" + t["folder"].toString());
        return names;
    };
    const auto expectSavedAsRestored = [&] (const char* when)
    {
        juce::MemoryBlock again;
        q.getStateInformation (again);
        const auto resaved = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        // An ASSERT here leaves only the lambda, and the test goes on. The text passed in tells
        // which of the two calls failed.
        ASSERT_NE (resaved, nullptr) << when;
        EXPECT_EQ (text (resaved->getChildByName ("EmitterFolders")), text (saved->getChildByName ("EmitterFolders"))) << when;
        EXPECT_EQ (text (resaved->getChildByName ("Looper")), text (saved->getChildByName ("Looper"))) << when;
        EXPECT_EQ (resaved->getChildByName ("Keyboard")->getStringAttribute ("folder"), "Keys") << when;
        EXPECT_EQ (tracksOf (*resaved), tracksOf (*saved)) << when;
        // Two empty lists would also be equal, so the number is checked too: "drop1" from the
        // set-up and "Kick" from this test.
        EXPECT_EQ (tracksOf (*resaved).size(), 2) << when;
    };
    expectSavedAsRestored ("after the restore");

    // The library is back; one folder is chosen again, then the Settings page points at the
    // library: every choice stays, with nothing loaded.
    ASSERT_TRUE (moved.moveFileTo (root));
    const auto choose = [] (FolderSelectorButton& button, const juce::String& folder)
    {
        auto popup = button.createPopup();
        popup->onFolderSelected (folder);
    };
    choose (*emitter.getRow (0).folderButton, "Drops");
    // This wait is needed for the next one. Before the load, the button already reads "Drops", so
    // without it the check after the new location could pass on the old label.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return emitter.getRow (0).folderButton->getButtonText() == "Drops (2)"; }));
    pageOf<SettingsPanel> (*editor, settingsTab).libraryLocationChosen (root);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return emitter.getRow (0).folderButton->getButtonText() == "Drops"; }));
    EXPECT_EQ (emitter.getRow (3).folderButton->getButtonText(), "Beats");
    EXPECT_EQ (looper.getCard (1)->getFolderButton().getButtonText(), "Beats");
    EXPECT_EQ (keyboard.getControlsBar().getFolderButton().getButtonText(), "Keys");
    EXPECT_EQ (keyboard.getSummary(), "Keys: not loaded, pick it again to play it");
    // Compared with the first project again, so neither loading one folder nor emptying the
    // library may have altered a saved choice.
    expectSavedAsRestored ("after the new location");

    // Choosing each folder again loads it.
    choose (*emitter.getRow (0).folderButton, "Drops");
    choose (looper.getCard (0)->getFolderButton(), "Pads");
    choose (keyboard.getControlsBar().getFolderButton(), "Keys");
    EXPECT_TRUE (testpump::pumpUntil ([&] { return emitter.getRow (0).folderButton->getButtonText() == "Drops (2)"
                                                   && keyboard.getControlsBar().getFolderButton().getButtonText() == "Keys (2)"; }) && pagesHaveTicked());
    EXPECT_EQ (looper.getCard (0)->getFolderButton().getButtonText(), "Pads (3)");
    // Asks the engines themselves after the labels: the pad has its three samples and the Keyboard
    // has a key map, so the folders are loaded and not just named.
    EXPECT_EQ (q.looperEngine.getPadSampleNames (0).size(), 3);
    EXPECT_NE (q.keyboardEngine.getKeyMap(), nullptr);
}
