/*
 * Drives the timeline canvas with presses, drags, keys and menu ids, then reads the result from
 * the engine's tracks, the selection and painted pixels. The canvas edits the engine's tracks in
 * place, and its selection and anchor are row indices, so they have to be moved or dropped when
 * rows are removed, replaced or reordered. Unless a test zooms in, positions follow one scale: 50
 * px per second across and 40 px per row down. The last test repeats the edits while another
 * thread plays the tracks.
 */
#include "RenderingThread.h"
#include "SequencerTestSupport.h"
#include "processor/ParameterIds.h"
#include "ui/PitchClassPalette.h"
#include "ui/TimelineCanvas.h"

using seqtest::SequencerFixture;
using uitest::pixelIs;

namespace
{
const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
const auto none = juce::ModifierKeys();
const juce::Colour background (0xff252525);
const juce::Colour accent (pitchClassPalette[0]);

// A canvas at 50 px/s over the default 8 s loop, 400 px wide.
struct CanvasFixture : SequencerFixture
{
    // The base class holds the processor, so it is complete before the canvas takes it and is
    // destroyed after the canvas.
    TimelineCanvas canvas { processor };
    int changes = 0;

    CanvasFixture()
    {
        canvas.setSize (400, 200);
        canvas.setPixelsPerSecond (50.0f);
        canvas.onTracksChanged = [this] { ++changes; };
    }

    // A press on the block of the track in `row` at the given time.
    void pressRow (int row, double seconds, juce::ModifierKeys mods = {})
    {
        // Aims at the middle of the row: row 2 at 0.5 s is the point (25, 100). The time has to
        // lie within the track's block, or the press leaves the selection alone.
        canvas.press ({ (float) seconds * 50.0f, (float) (40 * row + 20) }, mods);
        canvas.release();
    }

    void addTracks (const juce::StringArray& names)
    {
        for (const auto& n : names)
            addTrack (n, 0.0, 1.0);
    }
};
} // namespace

TEST (TimelineCanvas, DragsMoveTheStartFreelyAndWrapItAtTheRelease)
{
    struct Case { float dragBy; double whileDragging, afterRelease; };
    // The press at 75 px is 1.5 s, in the middle of the block from 1 to 2 s. Dragging by 400 px
    // adds 8 s and gives 9.0, which the 8 s loop wraps to 1.0; -75 px takes off 1.5 s and gives
    // -0.5, which wraps to 7.5.
    const Case cases[] = { { 400.0f, 9.0, 1.0 }, { -75.0f, -0.5, 7.5 }, { 50.0f, 2.0, 2.0 } };
    for (const auto& c : cases)
    {
        CanvasFixture f;
        f.addTrack ("kick", 1.0, 1.0);
        f.canvas.press ({ 75.0f, 20.0f }, none);
        EXPECT_TRUE (f.canvas.isDragging());
        f.canvas.dragTo ({ 75.0f + c.dragBy, 24.0f });
        EXPECT_DOUBLE_EQ (f.engine().getTracks()[0].startTime, c.whileDragging);
        EXPECT_FALSE (f.canvas.isReordering());
        f.canvas.release();
        EXPECT_DOUBLE_EQ (f.engine().getTracks()[0].startTime, c.afterRelease);
        EXPECT_FALSE (f.canvas.isDragging());
        EXPECT_EQ (f.changes, 0);
    }
}

TEST (TimelineCanvas, DraggingDownReordersOnceBeyondFifteenPixels)
{
    struct Case { float releaseY; juce::StringArray order; std::set<int> selection; int changes; };
    // Rows are 40 px high, so y 60 falls in row 1 and 500 past the last of three. The selection is
    // an index and must follow "a" to its new row; dropping it on its own row changes nothing and
    // isn't reported.
    const Case cases[] = {
        { 36.0f, { "a", "b", "c" }, { 0 }, 0 },      // 16 px down, still over its own row
        { 60.0f, { "b", "a", "c" }, { 1 }, 1 },
        { 500.0f, { "b", "c", "a" }, { 2 }, 1 },     // below the last row: to the end
    };
    for (const auto& c : cases)
    {
        CanvasFixture f;
        f.addTracks ({ "a", "b", "c" });
        f.canvas.press ({ 10.0f, 20.0f }, none);
        // From 20 to 35 is exactly 15 px, which isn't yet beyond the threshold.
        f.canvas.dragTo ({ 10.0f, 35.0f });
        EXPECT_FALSE (f.canvas.isReordering());
        f.canvas.dragTo ({ 30.0f, c.releaseY });
        EXPECT_TRUE (f.canvas.isReordering());
        EXPECT_DOUBLE_EQ (f.engine().getTracks()[0].startTime, 0.0);   // the time stays once reordering
        f.canvas.release();
        EXPECT_EQ (f.trackNames(), c.order);
        EXPECT_EQ (f.canvas.getSelection(), c.selection);
        EXPECT_EQ (f.changes, c.changes);
    }
}

TEST (TimelineCanvas, ClicksAndKeysSelect)
{
    CanvasFixture f;
    f.addTracks ({ "a", "b", "c", "d", "e" });

    f.pressRow (2, 0.5, shift);                   // Shift without an anchor: a plain click
    EXPECT_EQ (f.canvas.getSelection(), (std::set<int> { 2 }));
    EXPECT_EQ (f.canvas.getAnchor(), 2);

    f.pressRow (4, 0.5, shift);
    EXPECT_EQ (f.canvas.getSelection(), (std::set<int> { 2, 3, 4 }));
    f.pressRow (3, 0.5, ctrl);                    // Ctrl on a selected track removes it
    EXPECT_EQ (f.canvas.getSelection(), (std::set<int> { 2, 4 }));
    // The anchor moves to row 3 although that row has just been deselected, so a later Shift click
    // would start its range there.
    EXPECT_EQ (f.canvas.getAnchor(), 3);

    f.canvas.press ({ 300.0f, 20.0f }, none);     // a press on no block keeps the selection
    f.canvas.release();
    EXPECT_EQ (f.canvas.getSelection(), (std::set<int> { 2, 4 }));

    EXPECT_TRUE (f.canvas.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (f.canvas.getSelection(), (std::set<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE (f.canvas.keyPressed (juce::KeyPress ('A', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (f.canvas.getSelection().size(), 5u);

    EXPECT_FALSE (f.canvas.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (f.canvas.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (f.canvas.getSelection().empty());
    EXPECT_EQ (f.canvas.getAnchor(), -1);

    EXPECT_FALSE (f.canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));   // nothing selected
    EXPECT_FALSE (f.canvas.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (f.engine().getNumTracks(), 5);
}

TEST (TimelineCanvas, DeleteRemovesTheSelectedTracks)
{
    struct Case { juce::KeyPress key; juce::StringArray left; };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::deleteKey), { "a", "c", "e" } },
        { juce::KeyPress (juce::KeyPress::backspaceKey), { "a", "c", "e" } },
        { juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::altModifier, 0), { "a", "b", "c", "d", "e" } },
    };
    for (const auto& c : cases)
    {
        CanvasFixture f;
        f.addTracks ({ "a", "b", "c", "d", "e" });
        // Rows 1 and 3 have to go together. Taking row 1 out first moves "d" up to row 2, so
        // without allowing for that shift "e" would be removed in its place.
        f.pressRow (1, 0.5);
        f.pressRow (3, 0.5, ctrl);
        f.canvas.keyPressed (c.key);
        EXPECT_EQ (f.trackNames(), c.left);
        if (c.left.size() == 3)
        {
            EXPECT_TRUE (f.canvas.getSelection().empty());
            EXPECT_EQ (f.changes, 1);
        }
    }
}

TEST (TimelineCanvas, DistributeSpreadsTheSelectedStartTimes)
{
    CanvasFixture f;
    f.addTracks ({ "a", "b", "c", "d", "e" });
    // The fifth track gets a start of its own and stays unselected, so a spread that touched it
    // would show.
    f.engine().getTrack (4)->startTime = 3.0;
    for (int row : { 0, 1, 2, 3 })
        f.pressRow (row, 0.5, ctrl);

    // Four selected tracks share the 8 s loop, so their starts are 8 / 4 = 2 s apart, counted from
    // 0. The length checked below stays.
    f.canvas.performMenuItem (2);
    std::vector<double> starts;
    for (const auto& t : f.engine().getTracks())
        starts.push_back (t.startTime);
    EXPECT_EQ (starts, (std::vector<double> { 0.0, 2.0, 4.0, 6.0, 3.0 }));
    EXPECT_DOUBLE_EQ (f.engine().getTracks()[0].duration, 1.0);
}

TEST (TimelineCanvas, RandomizeKeepsEverySampleWithItsFolderAndFile)
{
    CanvasFixture f;
    const juce::StringArray names { "a", "b", "c", "d" };
    // Each field gets a value made from the index i, so that after a shuffle it shows whether it
    // moved with the sample or stayed with the row. Name, folder, file, start, duration,
    // transposition and colour move; volume, note, channel and mute stay.
    for (int i = 0; i < names.size(); ++i)
    {
        SequencerTrack t;
        t.sampleName = names[i];
        t.folder = "Folder " + names[i];
        t.file = "/files/" + names[i] + ".wav";
        t.startTime = i * 0.5;
        t.duration = 1.0 + i;
        t.transposition = -i;
        t.colour = juce::Colour (0xff000000u + (juce::uint32) i);
        t.volume = 0.1f * (float) (i + 1);
        t.midiNote = 60 + i;
        t.midiChannel = 1 + i;
        t.muted = i == 2;
        f.engine().addTrack (t);
    }
    f.canvas.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));

    bool orderChanged = false;
    // A shuffle may return the order it was given, so a single round proves little; the fields are
    // checked in each round, but only one of the twenty has to end in a different order.
    for (int round = 0; round < 20; ++round)
    {
        f.canvas.randomizeSelectedOrder();
        juce::StringArray seen;
        for (int row = 0; row < names.size(); ++row)
        {
            const auto& t = f.engine().getTracks()[(size_t) row];
            const int i = names.indexOf (t.sampleName);
            ASSERT_GE (i, 0);
            seen.add (t.sampleName);
            EXPECT_EQ (t.folder, "Folder " + t.sampleName);
            EXPECT_EQ (t.file, "/files/" + t.sampleName + ".wav");
            EXPECT_DOUBLE_EQ (t.startTime, i * 0.5);
            EXPECT_DOUBLE_EQ (t.duration, 1.0 + i);
            EXPECT_DOUBLE_EQ (t.transposition, -i);
            EXPECT_EQ (t.colour, juce::Colour (0xff000000u + (juce::uint32) i));
            // The row's own settings stay.
            EXPECT_FLOAT_EQ (t.volume, 0.1f * (float) (row + 1));
            EXPECT_EQ (t.midiNote, 60 + row);
            EXPECT_EQ (t.midiChannel, 1 + row);
            EXPECT_EQ (t.muted, row == 2);
        }
        seen.sort (false);
        EXPECT_EQ (seen, names);
        orderChanged = orderChanged || f.trackNames() != names;
    }
    EXPECT_TRUE (orderChanged);

    // One selected track stays where it is.
    const auto before = f.trackNames();
    f.canvas.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Row 1 may hold any of the samples by now, so the press is aimed from its current start.
    // Every block lasts at least 1 s, and 0.1 s in is therefore inside it.
    f.pressRow (1, f.engine().getTracks()[1].startTime + 0.1);
    ASSERT_EQ (f.canvas.getSelection(), (std::set<int> { 1 }));
    f.canvas.randomizeSelectedOrder();
    EXPECT_EQ (f.trackNames(), before);
}

TEST (TimelineCanvas, ContextMenuItemsFollowTheSelection)
{
    struct Case { int selected; juce::String suffix; bool enabled; };
    const Case cases[] = { { 0, "(0 selected)", false }, { 3, "(3 selected)", true } };
    for (const auto& c : cases)
    {
        auto menu = TimelineCanvas::buildContextMenu (c.selected);
        std::vector<std::tuple<int, juce::String, bool, bool>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            items.emplace_back (item.itemID, item.text, item.isEnabled, item.isSeparator);
        }
        ASSERT_EQ (items.size(), 4u);
        EXPECT_EQ (items[0], std::make_tuple (1, "Randomize vertical order " + c.suffix, c.enabled, false));
        EXPECT_EQ (items[1], std::make_tuple (2, "Distribute evenly across timeline " + c.suffix, c.enabled, false));
        EXPECT_TRUE (std::get<3> (items[2]));
        EXPECT_EQ (items[3], std::make_tuple (3, juce::String ("Clear All Tracks"), true, false));
    }

    CanvasFixture f;
    f.addTracks ({ "a", "b" });
    f.pressRow (0, 0.5);
    // JUCE menus give 0 when closed without a choice, so that id must do nothing and the real
    // items are numbered from 1.
    f.canvas.performMenuItem (0);            // dismissed
    EXPECT_EQ (f.engine().getNumTracks(), 2);
    f.canvas.performMenuItem (3);
    EXPECT_EQ (f.engine().getNumTracks(), 0);
    EXPECT_TRUE (f.canvas.getSelection().empty());
    EXPECT_EQ (f.changes, 1);
}

TEST (TimelineCanvas, RemovalsElsewhereShiftTheSelection)
{
    CanvasFixture f;
    f.addTracks ({ "a", "b", "c", "d" });
    f.pressRow (1, 0.5);
    f.pressRow (3, 0.5, ctrl);

    // The list's "X" removes track 0: the page tells the canvas, and Delete then removes b and d.
    f.engine().removeTrack (0);
    // The engine has already dropped the row; the canvas only renumbers. Selected rows 1 and 3
    // become 0 and 2, and the anchor 3 becomes 2.
    f.canvas.trackRemoved (0);
    EXPECT_EQ (f.canvas.getSelection(), (std::set<int> { 0, 2 }));
    EXPECT_EQ (f.canvas.getAnchor(), 2);
    f.canvas.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (f.trackNames(), juce::StringArray ({ "c" }));

    f.addTracks ({ "x", "y" });
    f.pressRow (1, 0.5);
    f.canvas.tracksReplaced();
    EXPECT_TRUE (f.canvas.getSelection().empty());
    EXPECT_EQ (f.canvas.getAnchor(), -1);
}

//==================================================================================================
TEST (TimelineCanvas, FitLabelsNameTheTranspositionOrTheMute)
{
    // An empty `fit` stands for a pitched sample that no transposition suits, which is labelled as
    // muted. An unpitched one gets no label even when a fit is given.
    struct Case { bool pitched; std::optional<double> fit; juce::String text; juce::Colour colour; };
    const Case cases[] = {
        { true, 2.0, " (+2st)", juce::Colour (0xff44cc44) },
        { true, 0.0, " (+0st)", juce::Colour (0xff44cc44) },
        { true, -2.0, " (-2st)", juce::Colour (0xffcc4444) },
        { true, std::nullopt, " (muted)", juce::Colour (0xffcc4444) },
        { false, 2.0, {}, {} },
    };
    for (const auto& c : cases)
    {
        const auto label = TimelineCanvas::fitLabel (c.pitched, c.fit);
        EXPECT_EQ (label.text, c.text);
        if (c.text.isNotEmpty())
        {
            EXPECT_EQ (label.colour, c.colour) << c.text;
        }
    }
}

TEST (TimelineCanvas, FitsShowInTheLabelTheColourAndTheBlockLength)
{
    struct Case
    {
        int root, family;
        std::function<bool (juce::Colour)> suffixColour;
        juce::Colour block;
        double blockPixels;   // at 50 px/s
    };
    // The triad 0, 4, 7 moved up 2 is 2, 6, 9, all in D major; played faster, its second lasts
    // 2^(-2/12) = 0.891 s, or 44.5 px. Down 2 it is 10, 2, 5 in B flat major and lasts 1.122 s, or
    // 56.1 px. In the whole-tone scale no shift helps, because 0 and 7 differ by an odd number
    // while its notes are all an even distance apart.
    const Case cases[] = {
        { 2, 1, seqtest::isGreenish, accent, 44.5 },                    // D major: +2, shorter
        { 10, 1, seqtest::isReddish, accent, 56.1 },                    // B flat major: -2, longer
        { 0, 6, seqtest::isReddish, juce::Colour (0xff555555), 50.0 },  // whole tone: muted, grey
    };
    const auto rowTint = background.overlaidWith (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x1a));
    for (const auto& c : cases)
    {
        CanvasFixture f;
        f.loadSample ("triad", { 0, 4, 7 });
        f.addTrack ("triad", 0.0, 1.0);
        f.publishScale (c.root, c.family);

        // A flat overview at 0.5 fills rows 21..29 of the block band, to the block's last point.
        const auto fill = rowTint.overlaidWith (c.block.withAlpha ((juce::uint8) 0x66));
        const auto image = uitest::paint (f.canvas);
        // The last overview point is taken to lie at 199/200 of the block: 44.5 px gives 44, so x
        // 42 must be filled and x 46 must not.
        const int end = (int) (c.blockPixels * 199.0 / 200.0);
        EXPECT_TRUE (pixelIs (image, 20, 25, fill, 4)) << c.root;
        EXPECT_TRUE (pixelIs (image, end - 2, 25, fill, 4)) << c.root;
        EXPECT_TRUE (pixelIs (image, end + 2, 25, rowTint, 4)) << c.root;

        // Wider, the suffix shows after the name in its colour.
        f.canvas.setPixelsPerSecond (200.0f);
        const auto wide = uitest::paint (f.canvas);
        EXPECT_GT (seqtest::countWhere (wide, { 25, 1, 100, 11 }, c.suffixColour), 3) << c.root;
        EXPECT_EQ (seqtest::countWhere (wide, { 0, 1, 24, 11 }, c.suffixColour), 0) << c.root;
    }
}

TEST (TimelineCanvas, PaintsBackgroundRowsSelectionAndPlayhead)
{
    CanvasFixture f;
    f.addTracks ({ "a", "b" });
    f.engine().getTrack (1)->colour = juce::Colour (0xff00ff00);
    f.pressRow (1, 0.5);
    f.engine().setPosition (3.3);   // 165 px
    f.canvas.followEngine();        // as the page's timer does

    const auto image = uitest::paint (f.canvas);
    const auto rowTint = background.overlaidWith (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x1a));
    const auto selectedRow = background.overlaidWith (accent.withAlpha ((juce::uint8) 0x26));

    EXPECT_TRUE (pixelIs (image, 320, 150, background));                       // below the rows
    EXPECT_TRUE (pixelIs (image, 320, 5, rowTint));                            // row 0's tint
    EXPECT_TRUE (pixelIs (image, 320, 45,
                          selectedRow.overlaidWith (juce::Colour (0xff00ff00).withAlpha ((juce::uint8) 0x1a))));
    // Blending depends on order, so the layers are combined in the order expected from the canvas:
    // a faint white line, the selection's fill, the selection's edge and the track's own tint.
    const auto outline = background.overlaidWith (juce::Colour (0x1affffff)).overlaidWith (accent.withAlpha ((juce::uint8) 0x26))
                             .overlaidWith (accent.withAlpha ((juce::uint8) 0x80)).overlaidWith (juce::Colour (0x1a00ff00));
    EXPECT_TRUE (pixelIs (image, 320, 40, outline, 4));
    EXPECT_TRUE (pixelIs (image, 150, 150, background.overlaidWith (juce::Colour (0x1affffff))));            // 3 s grid line
    EXPECT_TRUE (pixelIs (image, 165, 150, background.overlaidWith (juce::Colour (0xccffff00))));            // playhead
    EXPECT_TRUE (pixelIs (image, 163, 2, rowTint.overlaidWith (juce::Colour (0xccffff00)), 8));              // its triangle
    EXPECT_TRUE (pixelIs (image, 175, 2, rowTint));
    // Unfound samples draw flat accent blocks.
    EXPECT_TRUE (pixelIs (image, 30, 25, rowTint.overlaidWith (accent.withAlpha ((juce::uint8) 0x99))));
}

TEST (TimelineCanvas, AStartPastTheShortenedLoopIsDrawnAndHitAtItsWrappedPlace)
{
    // 0.3 s at 5.95 s of an 8 s loop, which is then shortened to 4 s: silent until moved.
    CanvasFixture f;
    f.addTrack ("pad", 5.95, 0.3);
    f.addTrack ("short", -3.0, 1.0);
    // Shortened only after the tracks are added, which leaves a start beyond the loop's end: 5.95
    // s wraps to 5.95 - 4 = 1.95 s.
    f.engine().setLength (4.0);

    const auto image = uitest::paint (f.canvas);
    const auto rowTint = background.overlaidWith (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x1a));
    // Dimming is two fifths of the normal opacity: 0x99 is 153, and 153 * 2 / 5 in whole numbers
    // is 61.
    const auto dimmedBlock = rowTint.overlaidWith (accent.withAlpha ((juce::uint8) (0x99 * 2 / 5)));
    // Its true length at its wrapped start, 1.95 s to 2.25 s (97.5 to 112.5 px), dimmed.
    EXPECT_TRUE (pixelIs (image, 105, 25, dimmedBlock, 6));
    EXPECT_TRUE (pixelIs (image, 110, 30, dimmedBlock, 6));
    EXPECT_TRUE (pixelIs (image, 120, 25, rowTint));
    // Nothing stretched from 0:00.
    EXPECT_TRUE (pixelIs (image, 10, 25, rowTint));
    // Its name on the label line above the block.
    bool labelled = false;
    // Where the glyphs fall depends on the font, so one pixel that differs from the tint anywhere
    // in this strip is enough.
    for (int x = 98; x < 112 && ! labelled; ++x)
        for (int y = 2; y < 12 && ! labelled; ++y)
            labelled = ! pixelIs (image, x, y, rowTint, 6);
    EXPECT_TRUE (labelled);
    // A negative start is drawn where it is, past the canvas' left edge.
    EXPECT_TRUE (pixelIs (image, 10, 65, rowTint));

    // A click there selects it and puts it there.
    f.canvas.press ({ 105.0f, 20.0f }, none);
    EXPECT_EQ (f.canvas.getSelection(), std::set<int> { 0 });
    f.canvas.release();
    // Press and release without a drag are enough to store the wrapped start. The tolerance allows
    // for rounding, as 5.95 has no exact binary form.
    EXPECT_NEAR (f.engine().getTracks()[0].startTime, 1.95, 1e-9);
}

// The canvas writes start times and shuffles samples under the engine's track lock while the audio
// thread plays the tracks: run under ThreadSanitizer, any write outside the lock is reported.
TEST (TimelineCanvas, DragsShufflesAndSpreadsWhileTheAudioThreadPlaysTheTracks)
{
    CanvasFixture f;
    for (int i = 0; i < 6; ++i)
        f.loadSample ("tone" + juce::String (i), { i, (i + 4) % 12 }, 0.2);
    for (int i = 0; i < 6; ++i)
        f.addTrack ("tone" + juce::String (i), 0.3 * i, 0.2);
    f.processor.prepareToPlay (48000.0, 256);
    auto* playing = f.processor.apvts.getParameter (ParameterIds::sequencerPlaying);
    playing->setValueNotifyingHost (1.0f);

    // Started once the processor is prepared and the sequencer set to play, so that the edits
    // below meet a thread that is playing the tracks.
    RenderingThread audio (f.processor);

    for (int round = 0; round < 40; ++round)
    {
        // A drag of the first block sideways, as the mouse does it.
        f.canvas.press ({ 5.0f, 20.0f }, {});
        // Five steps of 7 px move the start by 35 px, or 0.7 s, with only 2 px of vertical
        // movement, so no reorder begins. The spread at the end of each round puts row 0 back at
        // 0, where the next round's press finds a block again.
        for (int step = 1; step <= 5; ++step)
            f.canvas.dragTo ({ 5.0f + 7.0f * (float) step, 22.0f });
        f.canvas.release();

        f.canvas.press ({ 5.0f, 20.0f }, {});
        f.canvas.release();
        EXPECT_TRUE (f.canvas.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
        f.canvas.performMenuItem (1);   // randomize the order
        f.canvas.performMenuItem (2);   // distribute evenly
        testpump::pumpMessages (1);
    }

    // Makes sure that the thread really rendered; otherwise the test could pass with nothing
    // running beside the edits.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return audio.numBlocks() > 100; }));
    // The thread has to end before the resources it renders with are released.
    audio.stop();
    f.processor.releaseResources();

    EXPECT_EQ (f.engine().getNumTracks(), 6);
    auto names = f.trackNames();
    names.sort (true);
    EXPECT_EQ (names, juce::StringArray ({ "tone0", "tone1", "tone2", "tone3", "tone4", "tone5" })) << "every sample kept";
}
