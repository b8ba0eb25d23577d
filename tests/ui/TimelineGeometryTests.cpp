/*
 * Checks the timeline's geometry functions with plain numbers, then the ruler component built on
 * the same seconds-to-pixels scale. Most tests walk a table of cases and stream the input into the
 * failure message, so that a failing row can be found. The loop is 8 s long almost throughout and
 * the scale mostly 50 px/s, which puts the loop's end at 400 px. Rows are 40 px high and indices
 * count from 0, with -1 for no row or no anchor. Each test builds its own data, so their order
 * doesn't matter.
 */
#include "UiTestSupport.h"
#include "ui/TimelineGeometry.h"
#include "ui/TimelineRuler.h"

using namespace TimelineGeometry;

namespace
{
// Sets only the three fields the geometry tests need; the others keep their defaults. Passing {}
// as the name gives a track without a sample.
SequencerTrack track (const juce::String& name, double start, double duration)
{
    SequencerTrack t;
    t.sampleName = name;
    t.startTime = start;
    t.duration = duration;
    return t;
}
} // namespace

TEST (TimelineGeometry, HitTestCoversTheBlockBandAndItsWrappedPart)
{
    // A track at 7.5 s for 1 s in an 8 s loop at 50 px/s: 375..425 px, wrapping to 0..25 px.
    const std::vector<SequencerTrack> tracks { track ("kick", 7.5, 1.0) };
    struct Case { float x, y; int expected; };
    // Both edges of the band count as hits: 14 and 36 are inside, 37 is outside. Horizontally the
    // block wraps because 7.5 s + 1 s passes the loop's end by 0.5 s, or 25 px.
    const Case cases[] = {
        { 380.0f, 20.0f, 0 },   // the part before the loop's end
        { 10.0f, 20.0f, 0 },    // the part wrapped to the start
        { 30.0f, 20.0f, -1 },   // past the wrapped part
        { 380.0f, 10.0f, -1 },  // above the band
        { 380.0f, 37.0f, -1 },  // below the band
        { 380.0f, 14.0f, 0 },   // the band's top edge
        { 380.0f, 36.0f, 0 },   // its bottom edge
        { 370.0f, 20.0f, -1 },  // before the start
        { 380.0f, 60.0f, -1 },  // no second row
    };
    for (const auto& c : cases)
        EXPECT_EQ (hitTrack (tracks, c.x, c.y, 50.0f, 8.0), c.expected) << "at (" << c.x << ", " << c.y << ")";
}

TEST (TimelineGeometry, HitTestUsesRowsAndSkipsNamelessTracks)
{
    const std::vector<SequencerTrack> tracks { track ("a", 0.0, 1.0), track ({}, 0.0, 1.0), track ("c", 2.0, 0.0) };
    EXPECT_EQ (hitTrack (tracks, 10.0f, 20.0f, 50.0f, 8.0), 0);
    EXPECT_EQ (hitTrack (tracks, 10.0f, 60.0f, 50.0f, 8.0), -1);     // no sample name
    // Row 2 begins at y = 80, so y = 100 is 20 px into it, inside the band. The start of 2 s is x
    // = 100, and the assumed 1 s ends the block at 150: 140 hits and 151 misses.
    EXPECT_EQ (hitTrack (tracks, 140.0f, 100.0f, 50.0f, 8.0), 2);    // duration 0 hits as 1 s
    EXPECT_EQ (hitTrack (tracks, 151.0f, 100.0f, 50.0f, 8.0), -1);
    // A plain integer cast of -5 / 40 would give row 0, so a negative y needs its own check.
    EXPECT_EQ (hitTrack (tracks, 10.0f, -5.0f, 50.0f, 8.0), -1);
}

TEST (TimelineGeometry, StartTimesWrapIntoTheLoop)
{
    struct Case { double seconds, expected; };
    // Results lie in 0 up to but not including 8, so 8.0 becomes 0.0. Negative times must come out
    // positive, which std::fmod alone doesn't do: -16.25 + 3 * 8 = 7.75.
    const Case cases[] = { { 9.0, 1.0 }, { -0.5, 7.5 }, { 8.0, 0.0 }, { 0.0, 0.0 }, { 7.99, 7.99 }, { -16.25, 7.75 }, { 100.0, 4.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR (wrapStartTime (c.seconds, 8.0), c.expected, 1e-12) << c.seconds;

    // NaN never equals itself, so it must be replaced by 0 rather than passed on. A loop length of
    // 0 gives 0 too, as there is nothing to wrap into.
    EXPECT_EQ (wrapStartTime (std::numeric_limits<double>::quiet_NaN(), 8.0), 0.0);
    EXPECT_EQ (wrapStartTime (3.0, 0.0), 0.0);
}

TEST (TimelineGeometry, DropRowsStayInsideTheList)
{
    struct Case { float y; int expected; };
    // With 3 rows the result is held to 0..2: 119 / 40 gives 2, while 500 / 40 would give 12.
    const Case cases[] = { { -3.0f, 0 }, { 0.0f, 0 }, { 39.0f, 0 }, { 40.0f, 1 }, { 119.0f, 2 }, { 500.0f, 2 } };
    for (const auto& c : cases)
        EXPECT_EQ (dropRow (c.y, 3), c.expected) << c.y;
}

TEST (TimelineGeometry, BlocksSplitAtTheLoopEndWithFractionsInRange)
{
    struct Case
    {
        double start, duration;
        std::vector<BlockPiece> expected;
    };
    // Expected pieces list start, length, fromFraction, toFraction and labelled. The fractions say
    // which part of the block a piece shows: 7.5 s + 1 s leaves 0.5 s on each side of the loop's
    // end, so the split is at 0.5. A start of 15.5 is first wrapped to 7.5 and then split, but a
    // negative start is kept as it is.
    const Case cases[] = {
        { 1.0, 2.0, { { 1.0, 2.0, 0.0, 1.0, true } } },
        { 7.5, 1.0, { { 7.5, 0.5, 0.0, 0.5, true }, { 0.0, 0.5, 0.5, 1.0, false } } },
        { 6.0, 2.0, { { 6.0, 2.0, 0.0, 1.0, true } } },
        // At or past the loop's end: the whole block at its wrapped start, labelled.
        { 20.0, 1.0, { { 4.0, 1.0, 0.0, 1.0, true } } },
        { 8.0, 1.0, { { 0.0, 1.0, 0.0, 1.0, true } } },
        { 15.5, 1.0, { { 7.5, 0.5, 0.0, 0.5, true }, { 0.0, 0.5, 0.5, 1.0, false } } },
        { -0.5, 1.0, { { -0.5, 1.0, 0.0, 1.0, true } } },
    };
    for (const auto& c : cases)
    {
        std::array<BlockPiece, 2> pieces;
        const int n = blockPieces (c.start, c.duration, 8.0, pieces);
        // Has to be an ASSERT: with a wrong count the loop below would index past the expected
        // pieces.
        ASSERT_EQ (n, (int) c.expected.size()) << c.start;
        for (int k = 0; k < n; ++k)
        {
            const auto& got = pieces[(size_t) k];
            const auto& want = c.expected[(size_t) k];
            EXPECT_NEAR (got.start, want.start, 1e-12) << c.start;
            EXPECT_NEAR (got.length, want.length, 1e-12) << c.start;
            EXPECT_NEAR (got.fromFraction, want.fromFraction, 1e-12) << c.start;
            EXPECT_NEAR (got.toFraction, want.toFraction, 1e-12) << c.start;
            EXPECT_EQ (got.labelled, want.labelled) << c.start;
        }
    }
}

TEST (TimelineGeometry, OverviewRangesNeverLeaveThePoints)
{
    struct Case { int points; double from, to; int first, count; };
    // A start of 1.0 still gives the last point, 199, with a count of 1. A reversed range keeps
    // its start, 0.7 * 200 = 140, but is empty.
    const Case cases[] = {
        { 200, 0.0, 1.0, 0, 200 },
        { 200, 0.0, 0.5, 0, 100 },
        { 200, 0.5, 1.0, 100, 100 },
        { 200, -2.0, 1.0, 0, 200 },     // a start beyond the loop gave a negative split
        { 200, 0.0, 3.0, 0, 200 },
        { 200, 1.0, 1.0, 199, 1 },
        { 200, 0.7, 0.2, 140, 0 },
        { 0, 0.0, 1.0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto range = overviewRange (c.points, c.from, c.to);
        EXPECT_EQ (range.first, c.first) << c.from << ".." << c.to;
        EXPECT_EQ (range.count, c.count) << c.from << ".." << c.to;
        if (c.points > 0 && range.count > 0)
        {
            EXPECT_LE (range.first + range.count, c.points);
        }
    }
}

TEST (TimelineGeometry, TransposedBlocksShowAsLongAsTheySound)
{
    // Two semitones up play 2^(2/12) = 1.1225 times as fast, so 1 s sounds for 0.8909 s, or 44.545
    // px. An octave down doubles the length.
    EXPECT_NEAR (transposedDuration (1.0, 2.0) * 50.0, 44.545, 0.001);
    EXPECT_NEAR (transposedDuration (1.0, -12.0), 2.0, 1e-12);
    EXPECT_NEAR (transposedDuration (3.0, 0.0), 3.0, 1e-12);
}

TEST (TimelineGeometry, PressesSelectRangesTogglesAndSingleRows)
{
    struct Case
    {
        std::set<int> selection;
        int anchor, row;
        bool shift, ctrl;
        std::set<int> expected;
        int expectedAnchor;
    };
    // A plain or Ctrl press moves the anchor to the pressed row, even when Ctrl has just removed
    // that row. A Shift press with an anchor leaves it in place, so further ranges grow from the
    // same row.
    const Case cases[] = {
        { {}, -1, 2, false, false, { 2 }, 2 },
        { { 0, 1 }, 1, 3, false, false, { 3 }, 3 },
        { { 1 }, 1, 4, true, false, { 1, 2, 3, 4 }, 1 },      // range to the anchor, anchor stays
        { { 4 }, 4, 1, true, false, { 1, 2, 3, 4 }, 4 },
        { {}, -1, 2, true, false, { 2 }, 2 },                  // Shift without anchor: a plain click
        { { 1, 3 }, 1, 3, false, true, { 1 }, 3 },             // Ctrl on a selected row removes it
        { { 1 }, 1, 3, false, true, { 1, 3 }, 3 },
        { { 1 }, 1, 3, true, true, { 1, 2, 3 }, 1 },           // Shift wins over Ctrl
    };
    for (const auto& c : cases)
    {
        // pressSelection changes both arguments in place, hence the copies of the constant case.
        auto selection = c.selection;
        int anchor = c.anchor;
        pressSelection (selection, anchor, c.row, c.shift, c.ctrl);
        EXPECT_EQ (selection, c.expected) << "row " << c.row;
        EXPECT_EQ (anchor, c.expectedAnchor) << "row " << c.row;
    }
}

TEST (TimelineGeometry, RemovalShiftsTheSelectionAndAnchor)
{
    struct Case
    {
        std::set<int> selection;
        int anchor, removed;
        std::set<int> expected;
        int expectedAnchor;
    };
    // Rows above the removed one keep their index and rows below move up by one: removing 2 turns
    // { 1, 3 } into { 1, 2 }. Removing the anchor's own row leaves no anchor.
    const Case cases[] = {
        { { 1, 3 }, 3, 0, { 0, 2 }, 2 },
        { { 1, 3 }, 1, 1, { 2 }, -1 },
        { { 1, 3 }, 1, 2, { 1, 2 }, 1 },
        { { 0 }, 0, 5, { 0 }, 0 },
        { {}, -1, 0, {}, -1 },
    };
    for (const auto& c : cases)
    {
        auto selection = c.selection;
        int anchor = c.anchor;
        selectionAfterRemoval (selection, anchor, c.removed);
        EXPECT_EQ (selection, c.expected) << "removed " << c.removed;
        EXPECT_EQ (anchor, c.expectedAnchor) << "removed " << c.removed;
    }
}

TEST (TimelineGeometry, EvenStartTimesSpreadOverTheLoop)
{
    // The step is 8 / 4 = 2 s. The loop's end is not among the times, since 8.0 would fall on the
    // start again.
    EXPECT_EQ (evenStartTimes (4, 8.0), (std::vector<double> { 0.0, 2.0, 4.0, 6.0 }));
    EXPECT_EQ (evenStartTimes (1, 8.0), (std::vector<double> { 0.0 }));
    EXPECT_TRUE (evenStartTimes (0, 8.0).empty());
}

//==================================================================================================
TEST (TimelineRuler, PressesSeekWithinTheLoop)
{
    TimelineRuler ruler;
    ruler.setSize (900, 30);
    ruler.setScale (8.0, 50.0f);

    struct Case { float x; double expected; };
    // 125 px / 50 = 2.5 s. The component is wider than the loop, so x = 900 would be 18 s and is
    // held to 8.
    const Case cases[] = { { 125.0f, 2.5 }, { 900.0f, 8.0 }, { -10.0f, 0.0 }, { 0.0f, 0.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ruler.timeAt (c.x), c.expected) << c.x;
}

TEST (TimelineRuler, PaintsSecondsOnItsDarkBackground)
{
    TimelineRuler ruler;
    // Wide enough for the last label, whose box begins at 8 * 50 + 2 = 402 and ends at 414.
    ruler.setSize (420, 30);
    ruler.setScale (8.0, 50.0f);
    const auto image = uitest::paint (ruler);

    EXPECT_TRUE (uitest::pixelIs (image, 1, 1, juce::Colour (0xff12121a)));
    // Every second's text starts 2 px right of its mark: light pixels near 2, 52, ... 402.
    for (int t = 0; t <= 8; ++t)
    {
        const juce::Rectangle<int> label (t * 50 + 2, 0, 12, 30);
        // The background's brightness is about 0.1 (0x1a / 255), well under the 0.3 limit, so it
        // adds nothing to the count. One light pixel is enough, which keeps the test independent
        // of the font's exact shapes.
        int lit = 0;
        for (int y = label.getY(); y < label.getBottom(); ++y)
            for (int x = label.getX(); x < label.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                    ++lit;
        EXPECT_GT (lit, 0) << "second " << t;
    }
}
