#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ActiveSamplesList.h"
#include "ui/SequencerControlsBar.h"
#include "ui/TimelineCanvas.h"
#include "ui/TimelineRuler.h"
#include "ui/TimerWhileVisible.h"

#include <memory>
#include <vector>

class ORVELAudioProcessor;

// The Sequencer tab: the controls bar, the play position, the ruler, the timeline canvas in a
// vertically scrolling viewport and the Active Samples list. It adds tracks for files chosen in
// the library pop-up, removes, seeks and sets the loop length on the processor's SequencerEngine.
// Message thread only.
class SequencerPanel : public juce::Component,
                       private juce::Timer
{
public:
    // The page follows the engine's tracks and play position at this interval.
    static constexpr int refreshIntervalMs = 33;

    explicit SequencerPanel (ORVELAudioProcessor&);
    ~SequencerPanel() override;

    void setRootPitchClass (int root);
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    // Fits the whole loop into the viewport's width and sizes the canvas to the tracks.
    void updateTimelineScale();
    // The bar, the timeline's scale and tracks and the list as the engine holds them (after a
    // restore); the selection is dropped.
    void refreshFromProcessor();

    // Loads an audio file into the library under its folder's name and appends a track for it,
    // starting at 0 for the sample's length. A file that does not decode adds nothing.
    void addSampleFile (const juce::File& file);
    void addSampleFiles (const std::vector<juce::File>& files);

    // The folder key a file is loaded under: its folder's name, or the one above a "samples" folder.
    static juce::String folderKeyForFile (const juce::File& file);

    SequencerControlsBar& getControlsBar() noexcept { return controlsBar; }
    TimelineRuler& getRuler() noexcept { return *ruler; }
    TimelineCanvas& getCanvas() noexcept { return *canvas; }
    ActiveSamplesList& getActiveSamplesList() noexcept { return *activeSamples; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Label& getPositionLabel() noexcept { return positionLabel; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    bool appendTrackFor (const juce::File& file);
    void removeTrack (int index);
    void tracksChanged();
    void rememberTracks();
    bool tracksDifferFromRemembered() const;
    bool transpositionsDifferFromRemembered();
    bool libraryDiffersFromRemembered();

    ORVELAudioProcessor& processor;
    int rootPitchClass = 0;
    int lastTrackCount = -1;
    juce::StringArray lastTrackNames;
    std::vector<double> lastTranspositions;
    int lastLibraryVersion = -1;
    SequencerControlsBar controlsBar;
    std::unique_ptr<TimelineRuler> ruler;
    std::unique_ptr<TimelineCanvas> canvas;
    std::unique_ptr<ActiveSamplesList> activeSamples;
    juce::Viewport viewport;
    juce::Label positionLabel;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerPanel)
};
