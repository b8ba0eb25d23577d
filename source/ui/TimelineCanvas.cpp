/*
 * Draws the sequencer's tracks as rows of blocks over time and turns mouse, keyboard and menu
 * input into changes of those tracks. The engine owns the tracks; the canvas keeps the selection,
 * the drag in progress and a cache of how each track looks. Input runs through press(), dragTo()
 * and release(), and edits write to tracks under the engine's track lock. followEngine() compares
 * a hash of the drawn content and the play position with what was last shown, and repaints as
 * little as it can. Row indices are the link between canvas and engine, so the selection has to be
 * adjusted or cleared when tracks are removed or replaced.
 */
#include "ui/TimelineCanvas.h"

#include "library/HarmonyFitting.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/PitchClassPalette.h"
#include "ui/SemitoneText.h"
#include "ui/TimelineGeometry.h"

#include <algorithm>
#include <cstring>
#include <random>

using namespace TimelineGeometry;

namespace
{
// Ids start at 1 because a menu dismissed without a choice reports 0.
constexpr int menuRandomize = 1, menuDistribute = 2, menuClearAll = 3;

const juce::Colour background (0xff252525);
const juce::Colour gridLine (0x1affffff);
const juce::Colour playheadColour (0xccffff00);
const juce::Colour dropLineColour (0xffffff00);
const juce::Colour noFitGrey (0xff555555);
const juce::Colour fitGreen (0xff44cc44);
const juce::Colour fitRed (0xffcc4444);
constexpr float labelFontHeight = 9.0f;
constexpr float silentBlockOpacity = 0.4f;
// Either side of the play position: its line and its 12 px wide triangle.
constexpr int playheadReach = 7;

// Xor followed by a multiplication that wraps at 64 bits. The order of the values counts, so two
// tracks trading places change the key.
juce::uint64 mixed (juce::uint64 key, juce::uint64 value) noexcept
{
    return (key ^ value) * 0x100000001b3ull;
}

// Hashes the bit pattern, so the smallest change of a start time or duration gives different
// input, with no rounding.
juce::uint64 mixed (juce::uint64 key, double value) noexcept
{
    juce::uint64 bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return mixed (key, bits);
}
} // namespace

TimelineCanvas::TimelineCanvas (ORVELAudioProcessor& p) : processor (p)
{
    setWantsKeyboardFocus (true);
    shownPosition = engine().getPosition();
}

TimelineCanvas::~TimelineCanvas()
{
    // The menu window holds this canvas' look, which may go with the window.
    if (menuShown)
        juce::PopupMenu::dismissAllActiveMenus();
}

SequencerEngine& TimelineCanvas::engine() const
{
    return processor.sequencerEngine;
}

juce::Colour TimelineCanvas::accent() const
{
    return accentColourForRoot (rootPitchClass);
}

// Must be above zero, since dragTo() and paint() divide by it.
void TimelineCanvas::setPixelsPerSecond (float newPixelsPerSecond)
{
    pixelsPerSecond = newPixelsPerSecond;
    repaint();
}

void TimelineCanvas::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    repaint();
}

//==================================================================================================
void TimelineCanvas::trackRemoved (int index)
{
    selectionAfterRemoval (selection, anchor, index);
    // A drag of another row is left running; one whose own track has gone has nothing left to
    // move.
    if (draggedTrack == index)
        dragging = reordering = false;
    repaint();
}

void TimelineCanvas::tracksReplaced()
{
    selection.clear();
    anchor = -1;
    dragging = reordering = false;
    draggedTrack = dropRow = -1;
    repaint();
}

void TimelineCanvas::tracksChanged()
{
    // The repaint is requested whether or not a listener is set; the callback tells the owner that
    // rows were moved, removed or rewritten.
    repaint();
    if (onTracksChanged)
        onTracksChanged();
}

void TimelineCanvas::setStartTime (int index, double seconds)
{
    // A juce::SpinLock is not re-entrant, so this must not be called with the track lock already
    // held. An index without a track changes nothing.
    const juce::SpinLock::ScopedLockType lock (engine().getTrackLock());
    if (auto* track = engine().getTrack (index))
        track->startTime = seconds;
}

//==================================================================================================
void TimelineCanvas::press (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    const auto& tracks = engine().getTracks();
    // A negative row means that no block was hit; the press then leaves the selection as it is and
    // starts no drag.
    const int row = hitTrack (tracks, position.x, position.y, pixelsPerSecond, engine().getLength());
    if (row >= 0)
    {
        pressSelection (selection, anchor, row, modifiers.isShiftDown(), modifiers.isCtrlDown());
        dragging = true;
        reordering = false;
        dropRow = -1;
        draggedTrack = row;
        dragStartX = position.x;
        dragStartY = position.y;
        // The drag works from this stored start and the press position, not from the previous
        // mouse event, so rounding does not add up over a long drag.
        dragStartTime = tracks[(size_t) row].startTime;
    }
    repaint();
}

void TimelineCanvas::dragTo (juce::Point<float> position)
{
    const int numTracks = engine().getNumTracks();
    // The engine's track count may have changed since the press, so the index is checked on every
    // move.
    if (! dragging || ! juce::isPositiveAndBelow (draggedTrack, numTracks))
        return;

    if (! reordering)
    {
        // Up to 15 px of vertical travel the drag moves the block in time. At 100 pixels per
        // second, 50 px to the right turns a start of 2.0 s into 2.5 s. The value may leave the
        // loop while dragging, as release() does the wrapping.
        if (std::abs (position.y - dragStartY) <= 15.0f)
        {
            setStartTime (draggedTrack, (position.x - dragStartX) / pixelsPerSecond + dragStartTime);
            repaint();
            return;
        }
        // Stays set until the release, even if the pointer returns to its first height. A time
        // shift made before this point is kept.
        reordering = true;
    }

    // The qualifier is needed because the member dropRow hides the function of the same name.
    dropRow = TimelineGeometry::dropRow (position.y, numTracks);
    repaint();
}

void TimelineCanvas::release()
{
    if (dragging)
    {
        bool moved = false;
        // Dropping a row on itself is no move, and a drag that stayed horizontal has no reordering
        // flag, so both skip to the start time below.
        if (reordering && dropRow >= 0 && dropRow != draggedTrack
            && juce::isPositiveAndBelow (draggedTrack, engine().getNumTracks()))
        {
            engine().moveTrack (draggedTrack, dropRow);
            // Selection, anchor and draggedTrack all follow the track to its new row; the start
            // time code below looks the track up by draggedTrack and would otherwise wrap a
            // different one.
            selection = { dropRow };
            anchor = dropRow;
            draggedTrack = dropRow;
            moved = true;
        }

        if (const auto* track = engine().getTrack (draggedTrack))
        {
            const double start = wrapStartTime (track->startTime, engine().getLength());
            setStartTime (draggedTrack, start);
            // An exact comparison is meant: a plain click writes back the same value and reports
            // nothing, unless wrapping itself changed the start.
            if (start != dragStartTime)
                processor.notifyNonParameterStateChanged();
        }

        // Cleared before tracksChanged(), so that its listener finds no drag in progress.
        dragging = reordering = false;
        dropRow = draggedTrack = -1;
        if (moved)
        {
            tracksChanged();
            return;
        }
    }

    dragging = reordering = false;
    dropRow = draggedTrack = -1;
    repaint();
}

void TimelineCanvas::mouseDown (const juce::MouseEvent& e)
{
    JUCE_ASSERT_MESSAGE_THREAD
    grabKeyboardFocus();

    // The menu acts on the existing selection, so a right click neither selects the row below it
    // nor starts a drag.
    if (e.mods.isRightButtonDown())
    {
        showContextMenu();
        return;
    }
    press (e.position, e.mods);
}

void TimelineCanvas::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.position);
}

void TimelineCanvas::mouseUp (const juce::MouseEvent&)
{
    release();
}

bool TimelineCanvas::keyPressed (const juce::KeyPress& key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto mods = key.getModifiers();
    // Delete, Backspace and Escape count only when pressed alone; with Shift, Ctrl or Alt they are
    // returned as unhandled, for a parent component to use.
    const bool noModifier = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey && noModifier)
    {
        selection.clear();
        anchor = -1;
        repaint();
        return true;
    }

    if ((code == 'A' || code == 'a') && mods.isCtrlDown())
    {
        selection.clear();
        for (int i = 0; i < engine().getNumTracks(); ++i)
            selection.insert (i);
        repaint();
        return true;
    }

    // With nothing selected the key is not consumed.
    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && noModifier && ! selection.empty())
    {
        removeSelectedTracks();
        return true;
    }

    return false;
}

void TimelineCanvas::removeSelectedTracks()
{
    // Highest row first, because removing a track shifts those after it. With rows 1 and 3
    // selected, removing 1 first would turn row 3 into row 2 and the second call would hit the
    // wrong track.
    for (auto it = selection.rbegin(); it != selection.rend(); ++it)
        engine().removeTrack (*it);
    selection.clear();
    anchor = -1;
    tracksChanged();
}

//==================================================================================================
juce::PopupMenu TimelineCanvas::buildContextMenu (int numSelected)
{
    const auto suffix = "(" + juce::String (numSelected) + " selected)";
    juce::PopupMenu menu;
    // Both selection items are greyed out at zero selected; clearing stays available.
    menu.addItem (menuRandomize, "Randomize vertical order " + suffix, numSelected > 0);
    menu.addItem (menuDistribute, "Distribute evenly across timeline " + suffix, numSelected > 0);
    menu.addSeparator();
    menu.addItem (menuClearAll, "Clear All Tracks");
    return menu;
}

void TimelineCanvas::showContextMenu()
{
    auto menu = buildContextMenu ((int) selection.size());
    // The menu keeps a pointer to this look while it is open, which is why menuShown is recorded
    // for the destructor.
    menu.setLookAndFeel (&getLookAndFeel());
    menuShown = true;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                        [canvas = juce::Component::SafePointer<TimelineCanvas> (this)] (int result)
                        {
                            if (canvas == nullptr)
                                return;
                            // Also runs when the menu is dismissed: result is then 0, which
                            // performMenuItem() ignores.
                            canvas->menuShown = false;
                            canvas->performMenuItem (result);
                        });
}

void TimelineCanvas::performMenuItem (int itemId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    switch (itemId)
    {
        case menuRandomize:  randomizeSelectedOrder(); break;
        case menuDistribute: distributeSelectedEvenly(); break;
        case menuClearAll:   clearAllTracks(); break;
        default:             break;
    }
}

void TimelineCanvas::clearAllTracks()
{
    engine().clearTracks();
    selection.clear();
    anchor = -1;
    tracksChanged();
}

void TimelineCanvas::randomizeSelectedOrder()
{
    // A single row has no partner to trade with.
    if (selection.size() < 2)
        return;

    // What belongs to the sample moves; what belongs to the row stays.
    struct SampleFields
    {
        juce::String sampleName, folder, file;
        double startTime, duration, transposition;
        juce::Colour colour;
    };

    // The two vectors run in parallel: fields[k] was read from rows[k]. Only fields is shuffled,
    // so with rows 0, 2 and 5 selected the three samples are dealt out again among those rows and
    // the others keep theirs.
    std::vector<int> rows;
    std::vector<SampleFields> fields;
    for (int i : selection)
    {
        if (const auto* t = engine().getTrack (i))
        {
            rows.push_back (i);
            fields.push_back ({ t->sampleName, t->folder, t->file, t->startTime, t->duration, t->transposition, t->colour });
        }
    }

    std::mt19937 generator (std::random_device {}());
    std::shuffle (fields.begin(), fields.end(), generator);

    {
        // Held over the whole loop, so that other holders of the lock see the old arrangement or
        // the new one, not a mixture. The copying and shuffling are done beforehand to keep the
        // hold short.
        const juce::SpinLock::ScopedLockType lock (engine().getTrackLock());
        for (size_t k = 0; k < rows.size(); ++k)
        {
            if (auto* t = engine().getTrack (rows[k]))
            {
                const auto& f = fields[k];
                t->sampleName = f.sampleName;
                t->folder = f.folder;
                t->file = f.file;
                t->startTime = f.startTime;
                t->duration = f.duration;
                t->transposition = f.transposition;
                t->colour = f.colour;
            }
        }
    }
    tracksChanged();
}

void TimelineCanvas::distributeSelectedEvenly()
{
    std::vector<int> rows;
    // Rows beyond the engine's tracks are dropped here, which the unchecked getTrack() dereference
    // below relies on.
    for (int i : selection)
        if (juce::isPositiveAndBelow (i, engine().getNumTracks()))
            rows.push_back (i);
    if (rows.empty())
        return;

    // One start is computed per remaining row and handed out in the selection's order.
    const auto starts = evenStartTimes ((int) rows.size(), engine().getLength());
    {
        const juce::SpinLock::ScopedLockType lock (engine().getTrackLock());
        for (size_t k = 0; k < rows.size(); ++k)
            engine().getTrack (rows[k])->startTime = starts[k];
    }
    tracksChanged();
}

//==================================================================================================
HarmonyPitches TimelineCanvas::currentHarmony() const
{
    // Note source 1 means the chord, but an empty chord falls back to the scale. The result can
    // still be empty, which lookOf() and paint() both handle.
    if (engine().getNoteSource() == 1)
        if (auto chord = engine().getChord(); ! chord.empty())
            return chord;
    return engine().getScale();
}

// Works out what the block shows: its length, and whether and how its sample is transposed to fit
// the harmony. A sample that is not found or has no pitch classes returns early with its plain
// duration and no fit.
TimelineCanvas::TrackLook TimelineCanvas::lookOf (const SequencerTrack& track, const HarmonyPitches& harmony,
                                                  int globalTranspose) const
{
    TrackLook look;
    look.shownDuration = hitDuration (track);
    const auto* sample = processor.library.tryFindSample (track.sampleName);
    look.found = sample != nullptr;
    look.pitched = look.found && ! sample->pitchClasses.empty();
    if (! look.pitched)
        return look;

    if (! harmony.empty())
        look.fit = chooseFittingTransposition (sample->pitchClasses, harmony);
    // Also true when the harmony is empty, as no fit was sought; paint() greys the block only if a
    // harmony exists.
    look.fitsNowhere = ! look.fit.has_value();
    // The length follows the sum of both shifts: a global transpose of 2 and a fit of -3 give the
    // duration at -1.
    if (look.fit.has_value())
        look.shownDuration = transposedDuration (look.shownDuration, globalTranspose + *look.fit);
    return look;
}

juce::uint64 TimelineCanvas::looksKey() const
{
    // Covers the inputs of lookOf() and leaves out start times, so dragging a block in time does
    // not search for fits again.
    auto key = mixed ((juce::uint64) 0xcbf29ce484222325ull, (juce::uint64) processor.library.getContentVersion());
    key = mixed (key, (juce::uint64) (juce::int64) engine().getGlobalTranspose());
    for (const double pitch : currentHarmony())
        key = mixed (key, pitch);
    for (const auto& track : engine().getTracks())
        key = mixed (mixed (key, (juce::uint64) track.sampleName.hashCode64()), track.duration);
    return key;
}

juce::uint64 TimelineCanvas::contentKey() const
{
    // Adds what changes the picture but not the looks. Selection and drag state are absent because
    // the methods that change them ask for a repaint themselves.
    auto key = mixed (looksKey(), engine().getLength());
    for (const auto& track : engine().getTracks())
        key = mixed (mixed (key, track.startTime), (juce::uint64) track.colour.getARGB());
    return key;
}

const std::vector<TimelineCanvas::TrackLook>& TimelineCanvas::currentLooks()
{
    const auto& tracks = engine().getTracks();
    const auto key = looksKey();
    // The size is compared as well as the key, since callers index the result by track row.
    const bool stale = key != looksFor || looks.size() != tracks.size();
    if (! stale && looksComplete)
        return looks;

    const auto harmony = currentHarmony();
    const int globalTranspose = engine().getGlobalTranspose();
    looks.resize (tracks.size());
    looksComplete = true;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        // A name not found may have met a busy library: only those are looked up again.
        if (stale || ! looks[i].found)
            looks[i] = lookOf (tracks[i], harmony, globalTranspose);
        // A track without a sample name counts as complete; otherwise an empty row would keep the
        // lookups going for good.
        looksComplete = looksComplete && (looks[i].found || tracks[i].sampleName.isEmpty());
    }
    looksFor = key;
    return looks;
}

juce::Rectangle<int> TimelineCanvas::playheadArea (double seconds) const
{
    // At 50 pixels per second a position of 2 s gives x = 100 and a strip of 15 px from 93 to 107,
    // which takes in the triangle from 94 to 106.
    const int x = (int) ((float) seconds * pixelsPerSecond);
    return { x - playheadReach, 0, 2 * playheadReach + 1, getHeight() };
}

// Tries the cheapest update last: changed content repaints the whole canvas, a sample that has
// become available does so too, and a mere move of the play position repaints two narrow strips.
void TimelineCanvas::followEngine()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const double position = engine().getPosition();
    if (const auto key = contentKey(); key != shownContent)
    {
        shownContent = key;
        shownPosition = position;
        repaint();
        return;
    }

    if (! looksComplete)
    {
        // Counting before and after shows whether the retry found anything, so a library that
        // stays busy causes no repaints.
        const auto found = [this] { return std::count_if (looks.begin(), looks.end(), [] (const TrackLook& l) { return l.found; }); };
        const auto before = found();
        currentLooks();
        if (found() != before)
            repaint();
    }

    if (position != shownPosition)
    {
        // The first strip erases the old line and the second draws the new one; shownPosition has
        // to change between them, as paint() draws from it.
        repaint (playheadArea (shownPosition));
        shownPosition = position;
        repaint (playheadArea (shownPosition));
    }
}

// An unpitched or missing sample gets no suffix. A pitched one without a fit reads as muted in
// red; a fit of 0 or more is green and a downward one red.
TimelineCanvas::FitLabel TimelineCanvas::fitLabel (bool pitched, std::optional<double> fit)
{
    if (! pitched)
        return {};
    if (! fit.has_value())
        return { " (muted)", fitRed };
    return { " (" + formatSemitones (*fit) + ")", *fit >= 0.0 ? fitGreen : fitRed };
}

void TimelineCanvas::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const float p = pixelsPerSecond;
    const double loopLength = engine().getLength();
    const auto& tracks = engine().getTracks();
    const int numTracks = (int) tracks.size();

    // Only the rows and the seconds within the clip are drawn.
    const auto clip = g.getClipBounds();
    const int firstRow = juce::jmax (0, clip.getY() / rowHeight);
    // An exclusive end: a clip whose bottom lies inside row 4 gives 4 + 1 = 5, so row 4 is still
    // drawn.
    const int endRow = juce::jmin (numTracks, clip.getBottom() / rowHeight + 1);
    const auto inClip = [&clip] (float left, float right) { return right >= (float) clip.getX() && left <= (float) clip.getRight(); };

    g.fillAll (background);

    g.setColour (gridLine);
    // Starts at the last whole second at or before the clip's left edge: with 50 pixels per second
    // and a clip from x = 120, that is second 2 at x = 100.
    for (int t = juce::jmax (0, (int) ((float) clip.getX() / p)); (double) t <= loopLength; ++t)
    {
        const float x = (float) t * p;
        if (x > (float) juce::jmin (width, clip.getRight()))
            break;
        g.fillRect ((int) x, 0, 1, height);
    }
    for (int i = firstRow; i < endRow; ++i)
        g.fillRect (0, rowHeight * (i + 1), width, 1);

    for (int i : selection)
    {
        if (i < firstRow || i >= endRow)
            continue;
        const juce::Rectangle<int> row (0, rowHeight * i, width, rowHeight);
        g.setColour (accent().withAlpha ((juce::uint8) 0x26));
        g.fillRect (row);
        g.setColour (accent().withAlpha ((juce::uint8) 0x80));
        g.drawRect (row, 2);
    }

    const bool hasHarmony = ! currentHarmony().empty();
    // Fetched once before the loop; the looks are then indexed by row alongside the tracks.
    const auto& trackLooks = currentLooks();

    for (int i = firstRow; i < endRow; ++i)
    {
        const auto& track = tracks[(size_t) i];
        g.setColour (track.colour.withAlpha ((juce::uint8) 0x1a));
        // One pixel short of the row, so the separator line drawn earlier stays visible.
        g.fillRect (0, rowHeight * i, width, rowHeight - 1);

        if (track.sampleName.isEmpty())
            continue;

        const auto& look = trackLooks[(size_t) i];
        const bool dragged = dragging && draggedTrack == i;
        const bool greyedOut = look.fitsNowhere && hasHarmony;

        std::array<BlockPiece, 2> pieces;
        // Fills at most two pieces and returns how many are valid, so the loops below stop at
        // numPieces and not at the array's size.
        const int numPieces = blockPieces (track.startTime, look.shownDuration, loopLength, pieces);
        const auto pieceInClip = [&] (const BlockPiece& piece)
        { return inClip ((float) piece.start * p, (float) (piece.start + piece.length) * p); };
        // Leaves before a transparency layer is opened, which keeps begin and end paired and
        // spares the cost for blocks out of view.
        if (std::none_of (pieces.begin(), pieces.begin() + numPieces, pieceInClip))
            continue;

        // A start past the loop's end is silent until moved: its block is dimmed.
        const bool silent = startsPastLoopEnd (track.startTime, loopLength);
        if (silent)
            g.beginTransparencyLayer (silentBlockOpacity);

        for (int k = 0; k < numPieces; ++k)
        {
            const auto& piece = pieces[(size_t) k];
            if (pieceInClip (piece))
                paintTrackPiece (g, i, track, look, piece.start, piece.length, piece.fromFraction, piece.toFraction,
                                 piece.labelled, dragged, greyedOut);
        }

        if (silent)
            g.endTransparencyLayer();
    }

    if (reordering && dropRow >= 0)
    {
        g.setColour (dropLineColour);
        // Four pixels high and centred on the top edge of the target row.
        g.fillRect (0, rowHeight * dropRow - 2, width, 4);
    }

    // Where followEngine last saw the play position, so that the strips it repaints hold it.
    const float playheadX = (float) shownPosition * p;
    if (playheadX >= 0.0f && playheadX <= (float) width)
    {
        g.setColour (playheadColour);
        g.fillRect ((int) playheadX, 0, 1, height);
        juce::Path triangle;
        triangle.addTriangle (playheadX - 6.0f, 0.0f, playheadX + 6.0f, 0.0f, playheadX, 10.0f);
        g.fillPath (triangle);
    }
}

void TimelineCanvas::paintTrackPiece (juce::Graphics& g, int row, const SequencerTrack& track, const TrackLook& look,
                                      double start, double length, double fromFraction, double toFraction,
                                      bool labelled, bool dragged, bool greyedOut) const
{
    const float y = (float) (rowHeight * row);
    const float x = (float) start * pixelsPerSecond;
    const float w = (float) length * pixelsPerSecond;
    const float top = y + (float) blockTop;
    const auto colour = greyedOut ? noFitGrey : accent();

    // Looked up again because the look holds no pointer to the sample. If the library cannot
    // supply it now, the block is drawn as a plain rectangle.
    const auto* sample = look.found ? processor.library.tryFindSample (track.sampleName) : nullptr;
    const int numPoints = sample != nullptr ? (int) sample->overview.size() : 0;
    if (numPoints > 0)
    {
        const auto range = overviewRange (numPoints, fromFraction, toFraction);
        if (range.count >= 1)
        {
            const auto& overview = sample->overview;
            // Spreads the piece's points over its width: 50 points over 200 px are 4 px apart.
            const float step = w / (float) range.count;

            // The points within the clip and one beyond each side, so the shape's ends lie outside.
            const auto clip = g.getClipBounds().toFloat();
            // The clip's edges are turned into point numbers and limited to the range, so a long
            // sample seen through a narrow strip costs only a few points.
            const int first = juce::jlimit (0, range.count - 1, (int) std::floor ((clip.getX() - x) / step) - 1);
            const int last = juce::jlimit (first, range.count - 1, (int) std::ceil ((clip.getRight() - x) / step) + 1);

            juce::Path wave;
            for (int j = first; j <= last; ++j)
            {
                const juce::Point<float> point (x + (float) j * step, top + 11.0f - overview[(size_t) (range.first + j)] * 9.0f);
                if (j == first)
                    wave.startNewSubPath (point);
                else
                    wave.lineTo (point);
            }
            // Returns along the mirrored lower edge to close the outline. The centre lies 11 px
            // below top, so a value of 0.5 reaches from top + 6.5 to top + 15.5.
            for (int j = last; j >= first; --j)
                wave.lineTo (x + (float) j * step, top + 11.0f + overview[(size_t) (range.first + j)] * 9.0f);
            wave.closeSubPath();

            g.setColour (colour.withAlpha ((juce::uint8) 0x66));
            g.fillPath (wave);
            g.setColour (colour.withAlpha ((juce::uint8) 0xcc));
            g.strokePath (wave, juce::PathStrokeType (1.0f));
        }
    }
    else
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x99));
        g.fillRect (x, top, w, (float) blockHeight);
    }

    if (dragged)
    {
        g.setColour (dropLineColour);
        g.drawRect (x, top, w, (float) blockHeight, 3.0f);
    }

    // The caller marks which piece carries the label, so a block split in two need not show its
    // name twice.
    if (! labelled)
        return;

    const juce::Font font (labelFontHeight);
    g.setFont (font);
    g.setColour (juce::Colours::white);
    const juce::Rectangle<int> box ((int) x + 3, (int) y + labelTop, (int) w - 6, labelHeight);
    g.drawText (track.sampleName, box, juce::Justification::centredLeft, true);

    const auto suffix = fitLabel (look.pitched, look.fit);
    if (suffix.text.isNotEmpty())
    {
        // The suffix starts where the name ends. A name that fills the box leaves no width for it,
        // and it is then not drawn.
        const int nameWidth = (int) font.getStringWidthFloat (track.sampleName);
        g.setColour (suffix.colour);
        g.drawText (suffix.text, box.withTrimmedLeft (nameWidth), juce::Justification::centredLeft, true);
    }
}
