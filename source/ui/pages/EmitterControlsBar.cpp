/*
 * Connects the bar's controls to the processor in two directions. Clicks write parameters or start
 * folder loading, while the timer polls the engine and updates the button text, the tint and the
 * auto-assign callback. A click on the start button therefore does not change its own text; that
 * follows once a poll sees the engine's state change.
 */
#include "ui/pages/EmitterControlsBar.h"

#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"

namespace
{
constexpr int numRows = EmitterEngine::numRows;
constexpr int buttonWidth = 80;
constexpr int autoAssignWidth = 110;
constexpr juce::uint8 tintAlpha = 0x1a;
} // namespace

EmitterControlsBar::EmitterControlsBar (ORVELAudioProcessor& processor)
    : audioProcessor (processor)
{
    startAllButton.onClick = [this] { toggleAllRows(); };
    populateButton.onClick = [this] { populate(); };
    autoAssignToggle.setClickingTogglesState (true);
    autoAssignAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        audioProcessor.apvts, ParameterIds::emitterAutoAssign, autoAssignToggle);

    addAndMakeVisible (startAllButton);
    addAndMakeVisible (populateButton);
    addAndMakeVisible (autoAssignToggle);
    timerWhileVisible.setInterval (pollIntervalMs);
}

EmitterControlsBar::~EmitterControlsBar()
{
    stopTimer();
    // The attachment refers to the toggle, so it is released while the toggle still exists.
    autoAssignAttachment.reset();
}

bool EmitterControlsBar::anyRowPlaying() const noexcept
{
    for (int row = 0; row < numRows; ++row)
        if (audioProcessor.emitterEngine.isRowPlaying (row))
            return true;
    return false;
}

void EmitterControlsBar::toggleAllRows()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool start = ! anyRowPlaying();
    for (int row = 0; row < numRows; ++row)
        setTransportParameter (audioProcessor, ParameterIds::emitter (row, ParameterIds::Emitter::playing), start);
}

void EmitterControlsBar::populate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto folders = SampleLibrary::listOneShotFolders (AppSettings::getInstance().getSamplesRoot());
    const int n = folders.size();
    if (n == 0)
    {
        // A total of 0 is the signal for "no folders"; EmitterPanel answers it with a warning.
        if (audioProcessor.onEmitterLoadProgress)
            audioProcessor.onEmitterLoadProgress (0, 0);
        return;
    }

    for (int row = 0; row < numRows; ++row)
        audioProcessor.emitterEngine.setRowFolder (row, folders[row % n]);
    // The folder after the last one handed out, wrapping round. With 3 folders, rows 0 to 3 take
    // folders 0, 1, 2 and 0.
    audioProcessor.autoPopulateCursor = numRows % n;
    // Folders beyond the number of rows were given to no row, so the load count stops at numRows.
    audioProcessor.loadEmitterFolders (folders, 0, juce::jmin (n, numRows));
}

void EmitterControlsBar::paint (juce::Graphics& g)
{
    const int line = juce::jmin (getHeight(), 1);
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0, getHeight() - line, getWidth(), line);

    // The root indexes the palette directly, so it must already be a pitch class; EmitterPanel
    // reduces it before passing it on.
    if (anyPlaying)
        g.fillAll (juce::Colour (pitchClassPalette[(size_t) rootPitchClass]).withAlpha (tintAlpha));
}

void EmitterControlsBar::resized()
{
    const int width = getWidth();
    // Space is dealt out from the left, so a narrowing bar shrinks the toggle first, then
    // Populate, then the start button. At width 300, a is 292 and rest is 208, which leaves the
    // toggle its full 110; at width 200, rest is 108 and the toggle's share drops to 28.
    const int a = juce::jmax (0, width - 8);
    const int hb = juce::jmax (0, getHeight() - 8);

    const int first = juce::jmin (a, buttonWidth);
    startAllButton.setBounds (6, 4, juce::jmax (0, first - 4), hb);

    const int gap = juce::jmin (a - first, 4);
    const int rest = a - first - gap;
    populateButton.setBounds (first + gap + 6, 4, juce::jmax (0, juce::jmin (rest, buttonWidth) - 4), hb);

    const int k = juce::jmin (rest - juce::jmin (rest, buttonWidth), autoAssignWidth);
    autoAssignToggle.setBounds (width - 2 - k, 4, juce::jmax (0, k - 4), hb);
}

void EmitterControlsBar::timerCallback()
{
    const bool playing = anyRowPlaying();
    if (playing != anyPlaying)
    {
        anyPlaying = playing;
        startAllButton.setButtonText (playing ? "Stop All" : "Start All");
        repaint();
    }

    const bool autoAssign = audioProcessor.emitterEngine.isAutoAssign();
    // The last value starts as false, so an engine with auto-assign already on is reported on the
    // first tick.
    if (autoAssign != lastAutoAssign)
    {
        lastAutoAssign = autoAssign;
        if (onAutoAssignChanged)
            onAutoAssignChanged (autoAssign);
    }
}
