#pragma once

#include "engines/SequencerTrack.h"

#include <array>
#include <set>
#include <vector>

// Layout maths of the Sequencer timeline: rows, blocks, the parts of a block that wraps past the
// loop's end, and the selection arithmetic. Pure functions, any thread.
namespace TimelineGeometry
{
constexpr int rowHeight = 40;
constexpr int labelTop = 1;        // the label line within a row
constexpr int labelHeight = 11;
constexpr int blockTop = 14;       // the block band within a row
constexpr int blockHeight = 22;

// The track's duration when above 0, else 1 second.
double hitDuration (const SequencerTrack& track) noexcept;

// The index of the track whose block lies under (x, y), -1 for none. Blocks lie where
// shownStartTime puts them; one that runs past the loop length continues at the start of the loop.
int hitTrack (const std::vector<SequencerTrack>& tracks, float x, float y, float pixelsPerSecond, double loopLength);

// Any start time brought into [0, loopLength).
double wrapStartTime (double seconds, double loopLength) noexcept;

// Where a block is drawn: a start at or past the loop's end (which never sounds) at the wrapped
// start that the next move gives it, any other start as it is.
double shownStartTime (double seconds, double loopLength) noexcept;
bool startsPastLoopEnd (double seconds, double loopLength) noexcept;

// The row that a reorder drag at height y drops onto: 0 above the canvas, the last row below it.
int dropRow (float y, int numTracks) noexcept;

// One drawn part of a block: where it starts and how long it is, in seconds, the part of the
// sample's overview it shows (fractions 0..1) and whether it carries the label.
struct BlockPiece
{
    double start = 0.0, length = 0.0;
    double fromFraction = 0.0, toFraction = 1.0;
    bool labelled = true;
};

// The one or two pieces of a block of the given start (placed by shownStartTime) and shown
// duration; returns how many.
int blockPieces (double start, double duration, double loopLength, std::array<BlockPiece, 2>& pieces) noexcept;

// The overview points [first, first + count) that a piece shows, always within 0..numPoints - 1.
struct OverviewRange
{
    int first = 0, count = 0;
};
OverviewRange overviewRange (int numPoints, double fromFraction, double toFraction) noexcept;

// The shown duration of a sample transposed by the given semitones: shorter when raised.
double transposedDuration (double duration, double semitones) noexcept;

// Selection after a press on row `row`: Shift (with an anchor) selects the range to the anchor,
// Ctrl toggles the row and makes it the anchor, else the row alone becomes the selection and the
// anchor.
void pressSelection (std::set<int>& selection, int& anchor, int row, bool shift, bool ctrl);

// Selection and anchor after the track at `index` was removed: it leaves, later ones move up.
void selectionAfterRemoval (std::set<int>& selection, int& anchor, int index);

// The start times that spread `count` tracks evenly over the loop: 0, L / count, 2 L / count, ...
std::vector<double> evenStartTimes (int count, double loopLength);
} // namespace TimelineGeometry
