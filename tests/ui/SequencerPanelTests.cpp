/*
 * Runs the sequencer page with its controls bar, ruler, timeline and sample list against a real
 * processor and engine, and checks that a change in one place shows in the others. Most tests set
 * up the fixture, call openPage() to build, size and settle the page, and then act on it. Where a
 * test calls settle(), the page's timers may pick up the change; where it reads at once, the call
 * itself must have made it. The engine's tracks are the shared state, and track indices tie list
 * rows and canvas selection to them.
 */
#include "SequencerTestSupport.h"
#include "processor/ParameterIds.h"
#include "ui/ActiveSamplesList.h"
#include "ui/PitchClassPalette.h"
#include "ui/SequencerPanel.h"
#include "ui/TimelineGeometry.h"

using seqtest::SequencerFixture;

namespace
{
// The page belongs to the derived part and is destroyed before the base members, so the processor
// it was built on outlives it.
struct PageFixture : SequencerFixture
{
    std::unique_ptr<SequencerPanel> page;

    // Separate from construction, so a test can prepare the engine first and see what the page
    // makes of it on opening. The layout numbers below assume 800 by 600.
    void openPage (int width = 800, int height = 600)
    {
        page = std::make_unique<SequencerPanel> (processor);
        page->setSize (width, height);
        page->setVisible (true); // as its tab shows it: a hidden page runs no timers
        settle();
    }

    // What the page posted is delivered and its timers (the page's and the slower bar's) have ticked.
    void settle() const
    {
        // The && skips the timers if the queue could not be drained, and either failure is
        // reported here.
        EXPECT_TRUE (testpump::pumpPostedMessages() && testpump::pumpTimerTicks (SequencerControlsBar::pollIntervalMs));
    }

    // The list is sorted by name, so a row number is not a track index and the rows are searched
    // for the one that carries it. Null means that no row in view shows the track. Look the row up
    // again after the list changes, since a list box reuses its row components.
    ActiveSampleRowComponent* rowFor (int trackIndex)
    {
        auto& box = page->getActiveSamplesList().getListBox();
        for (int row = 0; row < (int) page->getActiveSamplesList().getEntries().size(); ++row)
            if (auto* c = dynamic_cast<ActiveSampleRowComponent*> (box.getComponentForRowNumber (row)))
                if (c->getTrackIndex() == trackIndex)
                    return c;
        return nullptr;
    }

    // getValue() is normalised to 0 to 1, which suits an on/off parameter. The slider test reads
    // getRawParameterValue() instead, which gives the parameter's own units.
    float parameter (const char* id) { return processor.apvts.getParameter (id)->getValue(); }
};
} // namespace

TEST (SequencerPanel, LaysOutTheBarPositionRulerTimelineAndList)
{
    PageFixture f;
    f.openPage();
    auto& page = *f.page;
    auto& bar = page.getControlsBar();

    // Downwards with gaps of 8: the bar ends at 36, the label spans 44 to 74, the ruler 82 to 112
    // and the list 472 to 592. Only the ruler and the view touch, at 112, so that the ruler sits
    // directly on the timeline.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 800, 36));
    EXPECT_EQ (page.getPositionLabel().getBounds(), juce::Rectangle<int> (712, 44, 80, 30));
    EXPECT_EQ (page.getRuler().getBounds(), juce::Rectangle<int> (8, 82, 784, 30));
    EXPECT_EQ (page.getViewport().getBounds(), juce::Rectangle<int> (8, 112, 784, 352));
    EXPECT_EQ (page.getActiveSamplesList().getBounds(), juce::Rectangle<int> (8, 472, 784, 120));

    // No tracks: the canvas fills the view and the loop its width.
    EXPECT_EQ (page.getCanvas().getBounds(), juce::Rectangle<int> (0, 0, 784, 352));
    // 784 pixels over a loop of 8 s make 98 per second. The ruler must use the same scale, or its
    // marks would not line up with the blocks.
    EXPECT_FLOAT_EQ (page.getCanvas().getPixelsPerSecond(), 98.0f);
    EXPECT_FLOAT_EQ (page.getRuler().getPixelsPerSecond(), 98.0f);
    EXPECT_EQ (page.getActiveSamplesList().getHeader().getText(), "Active Samples (0)");

    const std::pair<juce::Component*, juce::Rectangle<int>> cells[] = {
        { &bar.getPlayButton(), { 4, 4, 36, 28 } },
        { &bar.getVolumeLabel(), { 45, 4, 28, 28 } },
        { &bar.getVolumeSlider(), { 75, 6, 68, 24 } },
        { &bar.getGlideSlider(), { 152, 6, 136, 24 } },
        { &bar.getLengthDownButton(), { 295, 4, 24, 28 } },
        { &bar.getLengthLabel(), { 321, 6, 38, 24 } },
        { &bar.getLengthUpButton(), { 361, 4, 24, 28 } },
        { &bar.getSourceLabel(), { 390, 4, 42, 28 } },
        { &bar.getSourceBox(), { 434, 6, 74, 24 } },
        { &bar.getLibraryButton(), { 515, 4, 70, 28 } },
    };
    for (const auto& [component, bounds] : cells)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // Many tracks scroll vertically, never sideways, and the loop keeps to the visible width.
    for (int i = 0; i < 30; ++i)
        f.addTrack ("t" + juce::String (i), 0.0, 1.0);
    f.settle();
    auto& viewport = page.getViewport();
    // 30 tracks of 40 pixels need 1200, more than the view's 352, so the vertical scroll bar
    // appears. It takes width from the canvas, and the scale has to shrink with it or the end of
    // the loop would lie out of view.
    EXPECT_EQ (page.getCanvas().getHeight(), 1200);
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (page.getCanvas().getWidth(), viewport.getMaximumVisibleWidth());
    EXPECT_LT (page.getCanvas().getWidth(), 784);
    EXPECT_FLOAT_EQ (page.getCanvas().getPixelsPerSecond(), (float) page.getCanvas().getWidth() / 8.0f);
    EXPECT_EQ (page.getRuler().getWidth(), page.getCanvas().getWidth()) << "the ruler stops over the scroll bar";

    // Back to no tracks: the ruler is as wide as the view again.
    f.engine().clearTracks();
    // The engine was cleared behind the page's back, so the page has to find out through its
    // timers.
    f.settle();
    EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ (page.getRuler().getBounds(), juce::Rectangle<int> (8, 82, 784, 30));
}

TEST (SequencerPanel, ShowsThePlayPositionAndSeeksFromTheRuler)
{
    PageFixture f;
    f.openPage();
    // Calls the callback directly, without a mouse event. The engine has to move within the call,
    // while the label is given a timer tick before it is read.
    f.page->getRuler().onSeek (3.25);
    EXPECT_DOUBLE_EQ (f.engine().getPosition(), 3.25);
    f.settle();
    EXPECT_EQ (f.page->getPositionLabel().getText(), "3.25s");
}

TEST (SequencerPanel, LengthButtonsStepWithinOneToSixtySeconds)
{
    // A step adds or takes 1 s and the result is held to 1 to 60: 1.5 - 1 = 0.5 becomes 1, 59.5 +
    // 1 = 60.5 becomes 60, and 90 - 1 = 89 becomes 60. The callback runs only if the length
    // changes, so a step up at 60 is silent. The label drops the fraction: 9.5 reads "9s".
    // Direction 0 clicks nothing and checks how a loaded length is shown.
    struct Case { double loaded; int direction; double expected; juce::String text; bool called; };
    const Case cases[] = {
        { 8.5, 0, 8.5, "8s", false },
        { 8.5, 1, 9.5, "9s", true },
        { 8.0, -1, 7.0, "7s", true },
        { 60.0, 1, 60.0, "60s", false },
        { 1.0, -1, 1.0, "1s", false },
        { 1.5, -1, 1.0, "1s", true },
        { 59.5, 1, 60.0, "60s", true },
        { 90.0, -1, 60.0, "60s", true },
    };
    for (const auto& c : cases)
    {
        PageFixture f;
        f.engine().setLength (c.loaded);
        f.openPage();
        auto& bar = f.page->getControlsBar();
        // No expected length is negative, so -1 tells that the callback never ran. Assigning the
        // callback replaces one set earlier, and the engine's length must change all the same, so
        // the bar has to write it without the callback's help.
        double reported = -1.0;
        bar.onLengthChanged = [&] (double seconds) { reported = seconds; };
        auto& button = c.direction > 0 ? bar.getLengthUpButton() : bar.getLengthDownButton();
        if (c.direction != 0)
        {
            button.triggerClick();
            testpump::pumpPostedMessages();
        }
        EXPECT_DOUBLE_EQ (f.engine().getLength(), c.expected) << c.loaded;
        EXPECT_EQ (bar.getLengthLabel().getText(), c.text) << c.loaded;
        EXPECT_EQ (reported >= 0.0, c.called) << c.loaded;
    }
}

TEST (SequencerPanel, ALengthChangeRescalesTheTimeline)
{
    PageFixture f;
    f.openPage();
    f.page->getControlsBar().getLengthUpButton().triggerClick();
    testpump::pumpPostedMessages();
    // The loop is now 8 + 1 = 9 s over the same 784 pixels, about 87.1 per second.
    EXPECT_FLOAT_EQ (f.page->getCanvas().getPixelsPerSecond(), 784.0f / 9.0f);
    EXPECT_DOUBLE_EQ (f.page->getRuler().getLoopLength(), 9.0);
}

TEST (SequencerPanel, SourceBoxFollowsAndSetsTheNoteSource)
{
    PageFixture f;
    // Box ids are one above the engine's numbers, 1 for 0 and 2 for 1, because a combo box keeps
    // id 0 for "nothing selected". The text is read straight after construction, so the bar must
    // take the source over while it is built.
    f.engine().setNoteSource (0);
    SequencerControlsBar scaleBar (f.processor);
    EXPECT_EQ (scaleBar.getSourceBox().getText(), "Scale");

    f.engine().setNoteSource (1);
    SequencerControlsBar bar (f.processor);
    EXPECT_EQ (bar.getSourceBox().getText(), "Chord");
    bar.getSourceBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (f.engine().getNoteSource(), 0);
    bar.getSourceBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (f.engine().getNoteSource(), 1);
}

TEST (SequencerPanel, PlayButtonDrivesTheTransportParameter)
{
    PageFixture f;
    f.openPage();
    auto& bar = f.page->getControlsBar();
    auto& play = bar.getPlayButton();
    // The bytes go through CharPointer_UTF8 because juce::String expects a plain char literal to
    // be ASCII.
    EXPECT_EQ (play.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")));

    play.triggerClick();
    f.settle();
    EXPECT_TRUE (f.engine().isPlaying());
    EXPECT_FLOAT_EQ (f.parameter (ParameterIds::sequencerPlaying), 1.0f);
    EXPECT_EQ (play.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xa0")));

    play.triggerClick();
    f.settle();
    EXPECT_FALSE (f.engine().isPlaying());
    EXPECT_FLOAT_EQ (f.parameter (ParameterIds::sequencerPlaying), 0.0f);
    EXPECT_EQ (play.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb6")));

    // The parameter reads on while the engine was stopped elsewhere: a click starts it again.
    play.triggerClick();
    testpump::pumpPostedMessages();
    // Stops the engine without touching the parameter, so the two disagree. A click that merely
    // flipped the parameter would turn it off and leave the engine stopped; the button has to go
    // by the engine's state.
    f.engine().stop();
    play.triggerClick();
    testpump::pumpPostedMessages();
    EXPECT_TRUE (f.engine().isPlaying());
}

TEST (SequencerPanel, VolumeAndGlideSlidersFollowTheirParameters)
{
    PageFixture f;
    f.openPage();
    auto& bar = f.page->getControlsBar();
    // The unit is added to the text and must also be accepted when read back, so that a typed
    // "120.5 ms" is a valid entry.
    EXPECT_EQ (bar.getGlideSlider().getTextFromValue (bar.getGlideSlider().getValue()), "50 ms");
    EXPECT_DOUBLE_EQ (bar.getGlideSlider().getValueFromText ("120.5 ms"), 120.5);
    EXPECT_EQ (bar.getGlideSlider().getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_NEAR (bar.getVolumeSlider().getValue(), 0.8, 1e-6);

    bar.getVolumeSlider().setValue (0.25, juce::sendNotificationSync);
    // The parameter stores a float while the slider works in double, hence the tolerance.
    EXPECT_NEAR (f.processor.apvts.getRawParameterValue (ParameterIds::seqVolume)->load(), 0.25f, 1e-6f);
    bar.getGlideSlider().setValue (300.0, juce::sendNotificationSync);
    EXPECT_NEAR (f.processor.apvts.getRawParameterValue (ParameterIds::seqPortamento)->load(), 300.0f, 1e-3f);
}

//==================================================================================================
TEST (SequencerPanel, AddedFilesBecomeTracksUnderTheirFolderKey)
{
    // The key is the name of the file's folder, or of the one above it if that folder is called
    // exactly "samples". The last case has a fitting path but no audio in it, and must add no
    // track.
    struct Case { juce::String path; bool decodes; juce::String folderKey; };
    const Case cases[] = {
        { "Kit/samples/hit.wav", true, "Kit" },
        { "Kit/Samples/hit.wav", true, "Samples" },   // the "samples" rule is case-sensitive
        { "Kit/hit.wav", true, "Kit" },
        { "Kit/samples/hit.wav", false, {} },
    };
    for (const auto& c : cases)
    {
        PageFixture f;
        f.openPage();
        auto file = f.folder.child (c.path);
        if (c.decodes)
            f.writeSample (c.path, 1.5);
        else
            ASSERT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText ("not audio"));

        f.page->addSampleFile (file);
        if (! c.decodes)
        {
            EXPECT_EQ (f.engine().getNumTracks(), 0) << c.path;
            continue;
        }
        ASSERT_EQ (f.engine().getNumTracks(), 1) << c.path;
        const auto& t = f.engine().getTracks()[0];
        EXPECT_EQ (t.sampleName, "hit");
        EXPECT_DOUBLE_EQ (t.startTime, 0.0);
        EXPECT_NEAR (t.duration, 1.5, 1e-9);
        // The track refers to its sample by name; its own folder and file stay empty, and the
        // folder key is kept with the library's sample.
        EXPECT_TRUE (t.folder.isEmpty());
        EXPECT_TRUE (t.file.isEmpty());
        EXPECT_EQ (f.processor.library.lockedFindSample ("hit")->folderKey, c.folderKey) << c.path;
        // There is no settle() in between, so the list has to be rebuilt within addSampleFile().
        EXPECT_EQ (f.page->getActiveSamplesList().getEntries().size(), 1u);
    }
}

TEST (SequencerPanel, SeveralFilesAddTheDecodableOnesAtZero)
{
    PageFixture f;
    f.openPage();
    const auto a = f.writeSample ("Kit/a.wav", 0.5);
    const auto bad = f.folder.child ("Kit/bad.wav");
    ASSERT_TRUE (bad.replaceWithText ("RIFF but not really"));
    const auto b = f.writeSample ("Kit/b.wav", 2.0);
    // A name already loaded from another folder adds a track with the loaded sample's length.
    const auto again = f.writeSample ("Other/a.wav", 3.0);

    f.page->addSampleFiles ({ a, bad, b, again });
    // The undecodable file is skipped without stopping those after it. The second "a" is matched
    // by name to the 0.5 s sample already loaded, so the 3 s of its own file do not count.
    EXPECT_EQ (f.trackNames(), juce::StringArray ({ "a", "b", "a" }));
    for (const auto& t : f.engine().getTracks())
        EXPECT_DOUBLE_EQ (t.startTime, 0.0);
    EXPECT_NEAR (f.engine().getTracks()[2].duration, 0.5, 1e-9);
    EXPECT_EQ (f.page->getActiveSamplesList().getHeader().getText(), "Active Samples (3)");

    f.page->addSampleFiles ({});
    EXPECT_EQ (f.engine().getNumTracks(), 3);
}

//==================================================================================================
TEST (ActiveSamplesList, ListsTracksByNameWithFolderPitchClassesAndTransposition)
{
    PageFixture f;
    f.loadSample ("kick", { 0, 4, 7 });
    f.loadSample ("Bass", { 7, 0 });
    f.addTrack ("kick", 0.0, 1.0);
    f.addTrack ("Bass", 1.0, 1.0);
    // A track without a sample name gets no row but still takes index 2, so "arp" has index 3
    // although only three rows are listed.
    f.addTrack ({}, 0.0, 1.0);
    f.addTrack ("arp", 2.0, 1.0);            // not in the library
    f.engine().getTrack (0)->transposition = -2.0;
    f.openPage();

    const auto& entries = f.page->getActiveSamplesList().getEntries();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (f.page->getActiveSamplesList().getHeader().getText(), "Active Samples (3)");
    struct Expected { juce::String name, folder; int track; std::vector<int> pitchClasses; double transposition; };
    // Sorted without regard to case, as "Bass" would otherwise come before "arp". A sample the
    // library does not hold still gets its row, with no folder and no notes. Notes keep their
    // stored order, 7 before 0.
    const Expected expected[] = {
        { "arp", {}, 3, {}, 0.0 },
        { "Bass", "Kit", 1, { 7, 0 }, 0.0 },
        { "kick", "Kit", 0, { 0, 4, 7 }, -2.0 },
    };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].name, expected[i].name);
        EXPECT_EQ (entries[i].folder, expected[i].folder);
        EXPECT_EQ (entries[i].trackIndex, expected[i].track);
        EXPECT_EQ (entries[i].pitchClasses, expected[i].pitchClasses);
        EXPECT_DOUBLE_EQ (entries[i].transposition, expected[i].transposition);
    }

    struct Text { std::vector<int> pitchClasses; juce::String text; };
    // Numbers wrap into one octave in both directions: 12 is C, 13 is C# and -1 is B. In C++ -1 %
    // 12 stays -1, so the wrap has to allow for negative input.
    const Text texts[] = { { { 0, 4, 7 }, "[C, E, G]" }, { {}, "[]" }, { { 7, 12 }, "[G, C]" }, { { -1, 13 }, "[B, C#]" } };
    for (const auto& t : texts)
        EXPECT_EQ (ActiveSamplesList::pitchClassText (t.pitchClasses), t.text);
}

TEST (ActiveSamplesList, RowsPaintFolderNameAndTransposition)
{
    PageFixture f;
    f.loadSample ("kick", { 0, 4, 7 });
    f.addTrack ("kick", 0.0, 1.0);
    f.engine().getTrack (0)->transposition = -2.0;
    f.openPage();
    f.page->setRootPitchClass (2);

    auto* row = f.rowFor (0);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getRemoveButton().getBounds(), juce::Rectangle<int> (2, 2, 20, row->getHeight() - 4));
    const auto image = uitest::paintOver (*row, juce::Colour (0xff1a1a24));
    // The root set above selects the accent, so the same palette entry, 2, is looked up here.
    const auto accent = juce::Colour (pitchClassPalette[2]);
    // "-2st" in the accent colour at the right end.
    EXPECT_GT (uitest::countNear (image, { row->getWidth() - 35, 0, 31, row->getHeight() }, accent, 40), 3);
    // The left part of the row must be free of the accent, which shows that the colour marks the
    // transposition and not all of the row's text.
    EXPECT_EQ (uitest::countNear (image, { 28, 0, 100, row->getHeight() }, accent, 40), 0);
}

TEST (ActiveSamplesList, EachRemoveButtonRemovesItsOwnTrackAndTheSelectionFollows)
{
    PageFixture f;
    for (const auto* name : { "a", "b", "a", "d" })
        f.addTrack (name, 0.0, 1.0);
    f.openPage();
    auto& canvas = f.page->getCanvas();
    // Rows are 40 high and these are their centres: 60 lies in row 1 (40 to 80) and 140 in row 3
    // (120 to 160).
    const float rowOf1 = 40.0f + 20.0f, rowOf3 = 120.0f + 20.0f;
    canvas.press ({ 5.0f, rowOf1 }, {});
    canvas.release();
    // Ctrl keeps track 1 selected while track 3 is added.
    canvas.press ({ 5.0f, rowOf3 }, juce::ModifierKeys::ctrlModifier);
    canvas.release();
    ASSERT_EQ (canvas.getSelection(), (std::set<int> { 1, 3 }));

    // Two rows of "a": the second "X" removes track 2, its own.
    auto* row = f.rowFor (2);
    ASSERT_NE (row, nullptr);
    row->getRemoveButton().triggerClick();
    f.settle();
    EXPECT_EQ (f.trackNames(), juce::StringArray ({ "a", "b", "d" }));
    // The selection holds indices, so those above the removed track move down: 3 becomes 2 and 1
    // stays, which keeps b and d marked. Left alone, index 3 would point past the end of the three
    // remaining tracks.
    EXPECT_EQ (canvas.getSelection(), (std::set<int> { 1, 2 }));
    EXPECT_EQ (f.page->getActiveSamplesList().getHeader().getText(), "Active Samples (3)");

    // Delete now removes exactly the highlighted tracks, b and d.
    canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (f.trackNames(), juce::StringArray ({ "a" }));
    ASSERT_NE (f.rowFor (0), nullptr);
    EXPECT_EQ (f.page->getActiveSamplesList().getEntries().size(), 1u);
}

TEST (ActiveSamplesList, RebuildsAfterTimelineOperationsAndReplacedTracks)
{
    PageFixture f;
    // Added in reverse, so name order and track order differ and a row number mistaken for a track
    // index would show.
    for (const auto* name : { "c", "b", "a" })
        f.addTrack (name, 0.0, 1.0);
    f.openPage();
    auto& canvas = f.page->getCanvas();
    auto indexOf = [&] (const juce::String& name)
    {
        for (const auto& e : f.page->getActiveSamplesList().getEntries())
            if (e.name == name)
                return e.trackIndex;
        return -1;
    };
    EXPECT_EQ (indexOf ("c"), 0);

    // Reorder c to the end: the list follows at once.
    canvas.press ({ 5.0f, 20.0f }, {});
    // 500 is far below the three rows, which end at 120; a drop there puts the track last.
    canvas.dragTo ({ 5.0f, 500.0f });
    canvas.release();
    EXPECT_EQ (f.trackNames(), juce::StringArray ({ "b", "a", "c" }));
    EXPECT_EQ (indexOf ("c"), 2);
    EXPECT_EQ (indexOf ("b"), 0);

    // A restored timeline with as many tracks: the timer rebuilds and the selection goes.
    canvas.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    // There are 3 tracks before and after, so comparing counts alone would miss the replacement.
    // Everything was selected first so that there is a selection to lose; the old indices would
    // otherwise mark the new tracks.
    f.engine().clearTracks();
    for (const auto* name : { "x", "y", "z" })
        f.addTrack (name, 0.0, 1.0);
    f.settle();
    EXPECT_EQ (indexOf ("z"), 2);
    EXPECT_TRUE (canvas.getSelection().empty());
}

TEST (ActiveSamplesList, FollowsTheTranspositionsTheEngineFits)
{
    PageFixture f;
    f.loadSample ("triad", { 0, 4, 7 });
    f.addTrack ("triad", 0.0, 1.0);
    f.openPage();
    const auto& entries = f.page->getActiveSamplesList().getEntries();
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_DOUBLE_EQ (entries[0].transposition, 0.0);

    f.publishScale (2, 1);                      // D major: C major moves up 2
    f.engine().updateTrackTranspositions();     // as the processor's timer does
    // Neither the number nor the names of the tracks have changed, so the refresh has to notice
    // the new transposition itself.
    f.settle();
    ASSERT_EQ (f.page->getActiveSamplesList().getEntries().size(), 1u);
    EXPECT_DOUBLE_EQ (f.page->getActiveSamplesList().getEntries()[0].transposition, 2.0);
}

TEST (ActiveSamplesList, ShowsATracksSampleOnceAnotherPageLoadsItAndNothingOnceTheLibraryEmpties)
{
    PageFixture f;
    f.addTrack ("arp", 0.0, 1.0);               // its sample is not loaded yet
    f.openPage();
    // Returns a copy, so nothing refers into the list while it is rebuilt. at() throws on an empty
    // list, where [] would be undefined.
    const auto entry = [&f] { return f.page->getActiveSamplesList().getEntries().at (0); };
    ASSERT_EQ (f.page->getActiveSamplesList().getEntries().size(), 1u);
    EXPECT_TRUE (entry().folder.isEmpty());
    EXPECT_TRUE (entry().pitchClasses.empty());

    // A folder chosen on another page loads the track's sample: the list shows its folder and notes.
    f.loadSample ("arp", { 2, 6, 9 });
    // The sample went straight into the library without a call to the page, so the list has to
    // find it while messages and timers run.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return entry().folder == "Kit"; }));
    EXPECT_EQ (entry().pitchClasses, std::vector<int> ({ 2, 6, 9 }));

    // A new library location empties the library: the list no longer shows the notes.
    f.processor.library.clear();
    // The track itself stays in the engine, so its row remains and only the folder and notes go.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return entry().folder.isEmpty(); }));
    EXPECT_TRUE (entry().pitchClasses.empty());
}

TEST (ActiveSamplesList, ATrackAddedUnderASteadyHarmonyShowsAndPlaysItsFitAtOnce)
{
    PageFixture f;
    // Prepared for the same block size of 256 as the buffer that is processed further down.
    f.processor.prepareToPlay (44100.0, 256);
    f.publishScale (2, 1);                      // D major, steady: C major moves up 2
    f.openPage();
    const auto file = f.writeSample ("Kit/triad.wav");
    // Loaded with its notes beforehand: the page then meets a name the library already knows, and
    // the fit has { 0, 4, 7 } to work with.
    ASSERT_TRUE (f.processor.library.loadSample (file, { 0, 4, 7 }, "Kit", false));

    f.page->addSampleFile (file);
    const auto& entries = f.page->getActiveSamplesList().getEntries();
    ASSERT_EQ (entries.size(), 1u);
    // Read straight after the call, so the fit has to be made while the track is added and not by
    // a later timer.
    EXPECT_DOUBLE_EQ (entries[0].transposition, 2.0);

    // The timeline's label of the same block reads a fit of zero or more (green), not "(muted)".
    const auto image = uitest::paint (f.page->getCanvas());
    // Only the strip above blockTop is searched, so the colours of the block itself cannot count.
    EXPECT_GT (seqtest::countWhere (image, { 0, 0, 200, TimelineGeometry::blockTop }, seqtest::isGreenish), 0);

    // And the engine plays it at that transposition.
    f.engine().start();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto& pool = f.engine().getPool();
    const auto sounding = [&pool]
    {
        for (int v = 0; v < VoicePool::numVoices; ++v)
            if (pool.getVoice (v).isActive())
                return v;
        return -1;
    };
    // The voice need not start in the first block, so up to 8 are run, 8 * 256 = 2048 frames or
    // about 46 ms at 44100 Hz, ending as soon as one sounds.
    for (int b = 0; b < 8 && sounding() < 0; ++b)
        f.engine().processBlock (buffer, midi);
    // Guards the next line, where -1 would be passed on as a voice index.
    ASSERT_GE (sounding(), 0);
    EXPECT_DOUBLE_EQ (pool.getVoice (sounding()).getTransposition(), entries[0].transposition);
}

TEST (SequencerPanel, LengthStepsStartFromTheEnginesLengthAndARefreshShowsIt)
{
    PageFixture f;
    f.openPage();
    auto& bar = f.page->getControlsBar();
    ASSERT_EQ (bar.getLengthLabel().getText(), "8s");

    // A length set under the open page (a restored 4 s loop): one step up gives 5 s, not 9 s.
    f.engine().setLength (4.0);
    bar.getLengthUpButton().triggerClick();
    testpump::pumpPostedMessages();
    EXPECT_DOUBLE_EQ (f.engine().getLength(), 5.0);
    EXPECT_EQ (bar.getLengthLabel().getText(), "5s");

    // The page's refresh shows the engine's length on the label and the ruler.
    f.engine().setLength (3.0);
    // Called directly and without settle(), so the refresh alone must carry the length to both the
    // label and the ruler.
    f.page->refreshFromProcessor();
    EXPECT_EQ (bar.getLengthLabel().getText(), "3s");
    EXPECT_DOUBLE_EQ (f.page->getRuler().getLoopLength(), 3.0);
}
