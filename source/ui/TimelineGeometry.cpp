/*
 * Turns times in seconds into rows, pixel hits and block pieces, and does the index arithmetic for
 * selecting, removing and spreading tracks. Hit-testing and block cutting both begin with
 * shownStartTime and carry what runs past the loop's end back to second 0, so they agree on where
 * a block begins. Nothing is stored between calls: the selection and its anchor belong to the
 * caller and are changed in place.
 */
#include "ui/TimelineGeometry.h"

#include <cmath>

namespace TimelineGeometry
{
double hitDuration (const SequencerTrack& track) noexcept
{
    return track.duration > 0.0 ? track.duration : 1.0;
}

int hitTrack (const std::vector<SequencerTrack>& tracks, float x, float y, float pixelsPerSecond, double loopLength)
{
    // The cast truncates toward zero, so a y of -39 also gives row 0; the block band check below
    // rejects it.
    const int row = (int) y / rowHeight;
    if (! juce::isPositiveAndBelow (row, (int) tracks.size()))
        return -1;

    const auto& track = tracks[(size_t) row];
    if (track.sampleName.isEmpty())
        return -1;

    const float rowTop = (float) (row * rowHeight);
    if (y < rowTop + (float) blockTop || y > rowTop + (float) (blockTop + blockHeight))
        return -1;

    const double s = shownStartTime (track.startTime, loopLength), d = hitDuration (track), p = pixelsPerSecond;
    if (s * p <= x && x < s * p + d * p)
        return row;
    // The wrapped tail: start 7, duration 2 and loop 8 leave 1 second, so at 50 pixels per second
    // x from 0 up to 50 hits as well.
    if (s + d > loopLength && 0.0f <= x && x < (s + d - loopLength) * p)
        return row;
    return -1;
}

double wrapStartTime (double seconds, double loopLength) noexcept
{
    // Written as a negated comparison so that a NaN loop length also ends here, not just zero and
    // negative ones.
    if (! (loopLength > 0.0) || ! std::isfinite (seconds))
        return 0.0;
    // fmod keeps the sign of its first argument, hence the added loop length and second fmod: in a
    // loop of 8, -1 becomes 7 and 10 becomes 2.
    const double wrapped = std::fmod (std::fmod (seconds, loopLength) + loopLength, loopLength);
    return wrapped < loopLength ? wrapped : 0.0;
}

bool startsPastLoopEnd (double seconds, double loopLength) noexcept
{
    return seconds >= loopLength;
}

double shownStartTime (double seconds, double loopLength) noexcept
{
    return startsPastLoopEnd (seconds, loopLength) ? wrapStartTime (seconds, loopLength) : seconds;
}

int dropRow (float y, int numTracks) noexcept
{
    if (y < 0.0f)
        return 0;
    const int row = (int) y / rowHeight;
    return row < numTracks ? row : numTracks - 1;
}

int blockPieces (double start, double duration, double loopLength, std::array<BlockPiece, 2>& pieces) noexcept
{
    start = shownStartTime (start, loopLength);
    if (start + duration <= loopLength)
    {
        pieces[0] = { start, duration, 0.0, 1.0, true };
        return 1;
    }

    // The share of the sample played before the loop's end. Start 7, duration 4 and loop 8 give
    // 0.25: one piece of 1 second at 7 showing 0 to 0.25, and one of 3 seconds at 0 showing the
    // rest.
    const double split = juce::jlimit (0.0, 1.0, (loopLength - start) / duration);
    int count = 0;
    if (loopLength - start > 0.0)
        pieces[(size_t) count++] = { start, loopLength - start, 0.0, split, true };
    if (start + duration - loopLength > 0.0)
        pieces[(size_t) count++] = { 0.0, start + duration - loopLength, split, 1.0, false };
    return count;
}

OverviewRange overviewRange (int numPoints, double fromFraction, double toFraction) noexcept
{
    if (numPoints <= 0)
        return {};

    // Both ends are truncated the same way, so two pieces meeting at a split neither overlap nor
    // leave a gap: 10 points split at 0.25 give points 0 to 1 and 2 to 9.
    const int first = juce::jlimit (0, numPoints - 1, (int) (numPoints * juce::jlimit (0.0, 1.0, fromFraction)));
    const int end = juce::jlimit (0, numPoints, (int) (numPoints * juce::jlimit (0.0, 1.0, toFraction)));
    return { first, juce::jmax (0, end - first) };
}

double transposedDuration (double duration, double semitones) noexcept
{
    // Twelve semitones up halve the duration, twelve down double it.
    return duration / std::pow (2.0, semitones / 12.0);
}

void pressSelection (std::set<int>& selection, int& anchor, int row, bool shift, bool ctrl)
{
    // The anchor stays put here, so further Shift presses stretch the range from the same row.
    if (shift && anchor >= 0)
    {
        selection.clear();
        for (int i = juce::jmin (row, anchor); i <= juce::jmax (row, anchor); ++i)
            selection.insert (i);
        return;
    }

    if (ctrl)
    {
        if (! selection.erase (row))
            selection.insert (row);
    }
    else
    {
        selection = { row };
    }
    anchor = row;
}

void selectionAfterRemoval (std::set<int>& selection, int& anchor, int index)
{
    // Selecting {1, 3, 4} and removing 3 leaves {1, 3}: the old row 4 is now row 3.
    std::set<int> shifted;
    for (int i : selection)
        if (i != index)
            shifted.insert (i > index ? i - 1 : i);
    selection = std::move (shifted);

    if (anchor == index)
        anchor = -1;
    else if (anchor > index)
        --anchor;
}

std::vector<double> evenStartTimes (int count, double loopLength)
{
    std::vector<double> starts;
    if (count <= 0)
        return starts;

    const double step = loopLength / count;
    for (int k = 0; k < count; ++k)
        starts.push_back (k * step);
    return starts;
}
} // namespace TimelineGeometry
