/*
 * Keeps the Sequencer page in step with the tracks held by the processor's engine, which the page
 * edits but does not own. Edits made here change the engine first and then go through
 * tracksChanged, which records the new state and redraws. A timer compares the engine and the
 * library with that record to find changes made elsewhere, and moves the canvas along with
 * playback. The order in which state is recorded and compared therefore decides whether a change
 * counts as the page's own.
 */
#include "ui/SequencerPanel.h"

#include "processor/ORVELAudioProcessor.h"
#include "ui/PitchClassPalette.h"
#include "ui/TimelineGeometry.h"

SequencerPanel::SequencerPanel (ORVELAudioProcessor& p)
    : processor (p),
      controlsBar (p),
      ruler (std::make_unique<TimelineRuler>()),
      canvas (std::make_unique<TimelineCanvas> (p)),
      activeSamples (std::make_unique<ActiveSamplesList> (p))
{
    addAndMakeVisible (controlsBar);
    addAndMakeVisible (*ruler);
    // The viewport does not take ownership (false); the canvas belongs to its unique_ptr, and the
    // destructor detaches it.
    viewport.setViewedComponent (canvas.get(), false);
    viewport.setScrollBarsShown (true, true);
    addAndMakeVisible (viewport);
    addAndMakeVisible (*activeSamples);

    positionLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    positionLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (positionLabel);

    using Safe = juce::Component::SafePointer<SequencerPanel>;
    // The new length passed in is ignored, as updateTimelineScale reads it from the engine.
    controlsBar.onLengthChanged = [this] (double) { updateTimelineScale(); };
    // The library pop-up keeps copies of these and may outlive the page.
    controlsBar.onAddSample = [page = Safe (this)] (const juce::File& file)
    {
        if (page != nullptr)
            page->addSampleFile (file);
    };
    controlsBar.onAddSamples = [page = Safe (this)] (const std::vector<juce::File>& files)
    {
        if (page != nullptr)
            page->addSampleFiles (files);
    };
    ruler->onSeek = [this] (double seconds)
    {
        processor.sequencerEngine.setPosition (seconds);
        canvas->followEngine();
    };
    activeSamples->onRemoveTrack = [this] (int index) { removeTrack (index); };
    canvas->onTracksChanged = [this]
    {
        tracksChanged();
        processor.notifyNonParameterStateChanged();
    };

    timerWhileVisible.setInterval (refreshIntervalMs);
}

SequencerPanel::~SequencerPanel()
{
    stopTimer();
    viewport.setViewedComponent (nullptr, false);
}

void SequencerPanel::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    canvas->setRootPitchClass (rootPitchClass);
    activeSamples->setRootPitchClass (rootPitchClass);
}

//==================================================================================================
void SequencerPanel::updateTimelineScale()
{
    // Before the first layout there is no width to fit into; resized calls this again once there
    // is.
    if (viewport.getWidth() <= 0)
        return;

    // The canvas is as wide as the view beside a vertical scroll bar, so no horizontal one appears;
    // the ruler is as wide as the canvas, so its seconds stand over the canvas's.
    const int height = juce::jmax (viewport.getHeight(), TimelineGeometry::rowHeight * processor.sequencerEngine.getNumTracks());
    // The first setSize lets the viewport decide whether the new height needs a vertical scroll
    // bar, which changes the visible width. The width is therefore read again and set a second
    // time.
    canvas->setSize (viewport.getMaximumVisibleWidth(), height);
    const int width = viewport.getMaximumVisibleWidth();
    canvas->setSize (width, height);
    ruler->setSize (width, ruler->getHeight());

    const double length = processor.sequencerEngine.getLength();
    // A loop of 8 s in a width of 800 gives 100 pixels per second; a length of 0 falls back to 50,
    // which avoids a division by zero.
    const float pixelsPerSecond = length > 0.0 ? (float) width / (float) length : 50.0f;
    ruler->setScale (length, pixelsPerSecond);
    canvas->setPixelsPerSecond (pixelsPerSecond);
}

// Both "Kick/samples/a.wav" and "Kick/a.wav" give the key "Kick".
juce::String SequencerPanel::folderKeyForFile (const juce::File& file)
{
    const auto parent = file.getParentDirectory();
    return parent.getFileName() == SampleLibrary::audioSubFolderName ? parent.getParentDirectory().getFileName()
                                                                      : parent.getFileName();
}

// Loads the file, then looks the sample up by the name derived from the file; if either step
// fails, no track is added and the result is false. It neither redraws nor reports the change, so
// that callers can do this once for many files.
bool SequencerPanel::appendTrackFor (const juce::File& file)
{
    const auto name = SampleLibrary::sampleNameForFile (file);
    if (! processor.library.loadSample (file, {}, folderKeyForFile (file), true))
        return false;

    const auto* sample = processor.library.lockedFindSample (name);
    if (sample == nullptr)
        return false;

    SequencerTrack track;
    track.sampleName = name;
    track.startTime = 0.0;
    // 88200 frames at 44100 Hz give 2.0 s; without a buffer or a valid rate the track gets length
    // 0.
    track.duration = sample->buffer != nullptr && sample->sampleRate > 0.0
                         ? sample->getNumFrames() / sample->sampleRate
                         : 0.0;
    processor.sequencerEngine.addTrack (track);
    return true;
}

void SequencerPanel::addSampleFile (const juce::File& file)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! appendTrackFor (file))
        return;
    tracksChanged();
    processor.notifyNonParameterStateChanged();
}

void SequencerPanel::addSampleFiles (const std::vector<juce::File>& files)
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool added = false;
    for (const auto& file : files)
        added = appendTrackFor (file) || added;
    // One refresh and at most one state notification cover the whole batch, and files that fail do
    // not stop the others.
    tracksChanged();
    if (added)
        processor.notifyNonParameterStateChanged();
}

// The engine drops the track before the canvas is told, so the canvas and the refresh that follows
// see the list without it.
void SequencerPanel::removeTrack (int index)
{
    processor.sequencerEngine.removeTrack (index);
    canvas->trackRemoved (index);
    tracksChanged();
    processor.notifyNonParameterStateChanged();
}

// No state change is reported here, as the page only takes over what the engine already holds.
void SequencerPanel::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    controlsBar.refreshFromProcessor();
    canvas->tracksReplaced();
    tracksChanged();
}

void SequencerPanel::tracksChanged()
{
    // Recording comes first in this shared last step of every track change. Without it the next
    // timer tick would take the page's own edit for a replacement from elsewhere and drop the
    // selection.
    rememberTracks();
    updateTimelineScale();
    activeSamples->refresh();
    canvas->repaint();
}

void SequencerPanel::rememberTracks()
{
    const auto& tracks = processor.sequencerEngine.getTracks();
    lastTrackCount = (int) tracks.size();
    lastTrackNames.clearQuick();
    for (const auto& track : tracks)
        lastTrackNames.add (track.sampleName);
    // These two are called for what they store, not for their results; otherwise the next tick
    // would refresh the list again for a change already shown.
    transpositionsDifferFromRemembered();
    libraryDiffersFromRemembered();
}

// Compares the count and the names in order, so a track that only moved in time does not count as
// replaced. The remembered count starts at -1, which no real list matches, so the first comparison
// reports a difference if nothing has been recorded yet.
bool SequencerPanel::tracksDifferFromRemembered() const
{
    const auto& tracks = processor.sequencerEngine.getTracks();
    if ((int) tracks.size() != lastTrackCount)
        return true;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].sampleName != lastTrackNames[(int) i])
            return true;
    return false;
}

// Compares and records in one pass, so a second call straight after returns false.
bool SequencerPanel::transpositionsDifferFromRemembered()
{
    // The engine writes the shown transpositions on this thread, the only writer of the tracks, so
    // reading them here needs no lock (which would cost the audio thread a block's triggers).
    const auto& tracks = processor.sequencerEngine.getTracks();
    bool differ = tracks.size() != lastTranspositions.size();
    lastTranspositions.resize (tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        // The loop does not stop at the first difference, because every value still has to be
        // stored.
        differ = differ || ! juce::approximatelyEqual (tracks[i].transposition, lastTranspositions[i]);
        lastTranspositions[i] = tracks[i].transposition;
    }
    return differ;
}

// Like the transposition check, this replaces the remembered value as it compares, so each version
// change is reported once.
bool SequencerPanel::libraryDiffersFromRemembered()
{
    const int version = processor.library.getContentVersion();
    const bool differ = version != lastLibraryVersion;
    lastLibraryVersion = version;
    return differ;
}

//==================================================================================================
void SequencerPanel::timerCallback()
{
    positionLabel.setText (juce::String (processor.sequencerEngine.getPosition(), 2) + "s", juce::dontSendNotification);

    // Tracks replaced from elsewhere (a loaded state): the selection no longer names them.
    if (tracksDifferFromRemembered())
    {
        canvas->tracksReplaced();
        tracksChanged();
    }
    else
    {
        // The engine fitted the tracks to a new harmony, or the library gained or lost the tracks'
        // samples (a location change, a folder loaded on another page): the list shows what they play.
        const bool refitted = transpositionsDifferFromRemembered();
        const bool libraryChanged = libraryDiffersFromRemembered();
        if (refitted || libraryChanged)
            activeSamples->refresh();
    }

    // Comes last, so the canvas follows the play position with its tracks already up to date.
    canvas->followEngine();
}

void SequencerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}

// At a height of 600 the fixed rows and gaps take 248 and the viewport gets 352. The Active
// Samples list is cut from the bottom before the ruler and viewport, so on a short page the
// timeline gives way first.
void SequencerPanel::resized()
{
    auto area = getLocalBounds();
    auto cut = [] (juce::Rectangle<int>& from, int size) { return from.removeFromTop (juce::jmin (from.getHeight(), size)); };

    controlsBar.setBounds (cut (area, 36));
    area.reduce (8, 8);

    auto positionRow = cut (area, 30);
    positionLabel.setBounds (positionRow.removeFromRight (juce::jmin (positionRow.getWidth(), 80)));
    cut (area, 8);

    activeSamples->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 120)));
    area.removeFromBottom (juce::jmin (area.getHeight(), 8));

    ruler->setBounds (cut (area, 30));
    viewport.setBounds (area);

    // The scale depends on the viewport's width, so it is computed after the bounds are set; it
    // also gives the ruler its final width.
    updateTimelineScale();
}
