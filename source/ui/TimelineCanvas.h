#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/HarmonyPitches.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

class ORVELAudioProcessor;
class SequencerEngine;
struct LibrarySample;
struct SequencerTrack;

// The Sequencer's tracks as rows over one loop: each row shows its sample's block where the
// track starts, transposed to the current harmony. Here the user selects (click, Shift, Ctrl,
// Ctrl+A, Escape), moves a block in time (drag sideways), reorders (drag up or down), deletes
// (Delete, Backspace), and shuffles, spreads or clears tracks through the context menu.
//
// Message thread only. The track list changes shape only through the engine's operations; every
// field the canvas writes into a track is written under the engine's track lock.
class TimelineCanvas : public juce::Component
{
public:
    explicit TimelineCanvas (ORVELAudioProcessor&);
    ~TimelineCanvas() override;

    // After the canvas moved, shuffled, spread, removed or cleared tracks.
    std::function<void()> onTracksChanged;

    // From the page's timer: repaints only what changed since the last call, the strips the play
    // position left and entered, or everything when the tracks, the loop, the harmony or the
    // library changed; nothing while the page stands still.
    void followEngine();

    void setPixelsPerSecond (float pixelsPerSecond);
    float getPixelsPerSecond() const noexcept { return pixelsPerSecond; }
    void setRootPitchClass (int root);

    const std::set<int>& getSelection() const noexcept { return selection; }
    int getAnchor() const noexcept { return anchor; }
    bool isDragging() const noexcept { return dragging; }
    bool isReordering() const noexcept { return reordering; }
    int getDropRow() const noexcept { return dropRow; }

    // Notices from the page: the track at `index` was removed elsewhere (the selection follows),
    // or the list was replaced (the selection and anchor are cleared).
    void trackRemoved (int index);
    void tracksReplaced();

    // The mouse gestures in canvas coordinates, as the mouse overrides run them.
    void press (juce::Point<float> position, juce::ModifierKeys modifiers);
    void dragTo (juce::Point<float> position);
    void release();

    // The context menu for a selection of the given size: 1 shuffle, 2 spread, 3 clear.
    static juce::PopupMenu buildContextMenu (int numSelected);
    void showContextMenu();
    void performMenuItem (int itemId);

    // Shuffles the samples among the selected rows (at least two); volume, mute, solo and the
    // MIDI fields stay with their rows.
    void randomizeSelectedOrder();
    // Spreads the selected tracks' start times evenly over the loop.
    void distributeSelectedEvenly();

    // The suffix after a track's name: " (+2st)", " (-1st)", " (muted)"; empty when the sample is
    // not found or has no pitch classes.
    struct FitLabel
    {
        juce::String text;
        juce::Colour colour;
    };
    static FitLabel fitLabel (bool pitched, std::optional<double> fit);

    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    // How one track shows under the current harmony.
    struct TrackLook
    {
        std::optional<double> fit;
        bool found = false;                      // false also while the library was busy
        bool pitched = false;                    // found with pitch classes
        bool fitsNowhere = false;                // pitched, and nothing fits (or no harmony)
        double shownDuration = 1.0;
    };

    TrackLook lookOf (const SequencerTrack&, const HarmonyPitches& harmony, int globalTranspose) const;
    HarmonyPitches currentHarmony() const;
    // What the looks depend on (names, durations, harmony, transposition, library), and that
    // with what else the canvas draws of the engine (start times, colours, the loop).
    juce::uint64 looksKey() const;
    juce::uint64 contentKey() const;
    // The tracks' looks, found and fitted again only when their key changed or a sample was not
    // found last time.
    const std::vector<TrackLook>& currentLooks();
    juce::Rectangle<int> playheadArea (double seconds) const;
    void paintTrackPiece (juce::Graphics&, int row, const SequencerTrack&, const TrackLook&,
                          double start, double length, double fromFraction, double toFraction,
                          bool labelled, bool dragged, bool greyedOut) const;
    void setStartTime (int index, double seconds);
    void removeSelectedTracks();
    void clearAllTracks();
    void tracksChanged();
    juce::Colour accent() const;
    SequencerEngine& engine() const;

    ORVELAudioProcessor& processor;
    float pixelsPerSecond = 50.0f;
    int rootPitchClass = 0;
    std::set<int> selection;
    int anchor = -1;

    bool dragging = false;
    int draggedTrack = -1;
    float dragStartX = 0.0f, dragStartY = 0.0f;
    double dragStartTime = 0.0;
    bool reordering = false;
    int dropRow = -1;
    bool menuShown = false;

    std::vector<TrackLook> looks;
    juce::uint64 looksFor = 0;
    bool looksComplete = false;
    juce::uint64 shownContent = 0;
    double shownPosition = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineCanvas)
};
