/*
 * Puts the five pages into tabs under the header badge and keeps them in step with the processor
 * by polling. Each timer tick compares the processor's two change counters and its shared root
 * with the values last seen, and refreshes the pages or recolours them when one has moved. In the
 * other direction the tick copies the emitter page's expanded row into the processor. The same
 * timer ends the start-up overlay.
 */
#include "ui/pages/ORVELAudioProcessorEditor.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/PitchClassPalette.h"

ORVELAudioProcessorEditor::ORVELAudioProcessorEditor (ORVELAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p)
{
    setLookAndFeel (&lookAndFeel);

    emitterPanel = std::make_unique<EmitterPanel> (audioProcessor);
    looperPanel = std::make_unique<LooperPanel> (audioProcessor);
    sequencerPanel = std::make_unique<SequencerPanel> (audioProcessor);
    keyboardPanel = std::make_unique<KeyboardPanel> (audioProcessor);
    scaleBadge = std::make_unique<ScaleBadge> (audioProcessor);
    settingsPanel = std::make_unique<SettingsPanel> (audioProcessor);

    // Must come before the timer starts: a tick copies the page's row into the processor and would
    // overwrite the stored one. A negative row means there is none to select.
    if (audioProcessor.expandedEmitter >= 0)
        emitterPanel->selectRow (audioProcessor.expandedEmitter);

    tabs.setLookAndFeel (&lookAndFeel);

    const juce::Colour tabColour (0xff1a1a24);
    // The false in these calls leaves ownership with the unique_ptr members; the tabs do not
    // delete the pages.
    tabs.addTab ("Emitter", tabColour, emitterPanel.get(), false);
    tabs.addTab ("Looper", tabColour, looperPanel.get(), false);
    tabs.addTab ("Sequencer", tabColour, sequencerPanel.get(), false);
    tabs.addTab ("Keyboard", tabColour, keyboardPanel.get(), false);
    tabs.addTab ("Settings", tabColour, settingsPanel.get(), false);

    addAndMakeVisible (tabs);
    addAndMakeVisible (*scaleBadge);

    // The pages were just built from the present state, so the counts start here and the first
    // tick does not refresh them again without need.
    lastHarmonyChangeCount = audioProcessor.harmonyChangeCount.load();
    lastPageRefreshCount = audioProcessor.pageRefreshCount.load();

    buildLabel.setText (buildText(), juce::dontSendNotification);
    buildLabel.setFont (juce::Font (10.0f));
    buildLabel.setColour (juce::Label::textColourId, juce::Colour (0x80ffffff));
    buildLabel.setJustificationType (juce::Justification::bottomRight);
    addAndMakeVisible (buildLabel);

    startTimer (33);
    scaleBadge->update();
    applyRootPitchClass();

    // Calls resized() at once, so the badge and the tabs have to exist by now. The overlay does
    // not yet, which is why resized() tests it for null.
    setSize (900, 700);

    startupOverlay = std::make_unique<LoadingOverlay>();
    addAndMakeVisible (*startupOverlay);
    startupOverlay->setBounds (getLocalBounds());
    startupOverlay->show();
    // Hidden by the editor's own timer, so nothing waits for an editor that is already gone.
    startupOverlayHideTime = juce::Time::getMillisecondCounter() + startupOverlayMs;
}

ORVELAudioProcessorEditor::~ORVELAudioProcessorEditor()
{
    stopTimer();
    // lookAndFeel is a member and is destroyed before the editor's base class, so nothing may
    // still point to it by then.
    tabs.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::String ORVELAudioProcessorEditor::buildText()
{
    // The compiler fills in the date and time when it compiles this source file; a build that does
    // not recompile it keeps the earlier stamp.
    return juce::String ("Orvel-Beta-1.1.0 | ") + __DATE__ + " " + __TIME__;
}

void ORVELAudioProcessorEditor::hideStartupOverlay()
{
    if (startupOverlay != nullptr)
        startupOverlay->hide();
}

void ORVELAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));
}

void ORVELAudioProcessorEditor::resized()
{
    const int width = getWidth(), height = getHeight();
    // A window 700 high gives the header 56 and the tabs 644. One only 40 high gives the header
    // all 40 and the tabs 0, never a negative height.
    const int header = juce::jmin (height, 56);

    if (scaleBadge != nullptr)
        scaleBadge->setBounds (4, 4, juce::jmax (0, width - 8), juce::jmax (0, header - 8));

    buildLabel.setBounds (width - 230, height - 16, 225, 14);
    tabs.setBounds (0, header, width, height - header);

    // While it shows, the overlay has to cover the whole window at its new size and stay above the
    // tabs.
    if (startupOverlay != nullptr && startupOverlay->isVisible())
    {
        startupOverlay->setBounds (getLocalBounds());
        startupOverlay->toFront (false);
    }
}

void ORVELAudioProcessorEditor::timerCallback()
{
    if (startupOverlay != nullptr && startupOverlay->isVisible()
        && juce::Time::getMillisecondCounter() >= startupOverlayHideTime)
        hideStartupOverlay();

    // Before the expanded row is copied below: a restored state brings its own.
    if (const int refreshes = audioProcessor.pageRefreshCount.load(); refreshes != lastPageRefreshCount)
    {
        lastPageRefreshCount = refreshes;
        refreshPages();
    }

    const int count = audioProcessor.harmonyChangeCount.load();
    if (count != lastHarmonyChangeCount)
    {
        lastHarmonyChangeCount = count;
        // Taken along here so that the root check below does not normally apply the same root a
        // second time in this tick.
        lastSharedRoot = audioProcessor.sharedRoot.load();
        applyRootPitchClass();
        scaleBadge->update();
    }

    // Catches a root that moved without the harmony count moving.
    const int root = audioProcessor.sharedRoot.load();
    if (root != lastSharedRoot)
    {
        lastSharedRoot = root;
        applyRootPitchClass();
    }

    // The comparison keeps the state change from being reported at every tick; it is reported once
    // per row change.
    if (emitterPanel != nullptr && emitterPanel->expandedRow() != audioProcessor.expandedEmitter)
    {
        audioProcessor.expandedEmitter = emitterPanel->expandedRow();
        audioProcessor.notifyNonParameterStateChanged();
    }
}

void ORVELAudioProcessorEditor::refreshPages()
{
    emitterPanel->refreshFromProcessor();
    looperPanel->refreshFromProcessor();
    sequencerPanel->refreshFromProcessor();
    keyboardPanel->refreshFromProcessor();
    settingsPanel->refreshFromProcessor();
}

// Reads the root afresh and hands it on. The look comes first, because the repaints that follow
// draw with it. The emitter and looper pages get the root as it is, and the looper page reduces it
// itself; the other pages get the pitch class.
void ORVELAudioProcessorEditor::applyRootPitchClass()
{
    const int root = audioProcessor.sharedRoot.load();
    const int p = pitchClassOfRoot (root);
    lookAndFeel.setRootPitchClass (p);
    if (emitterPanel != nullptr)
        emitterPanel->setRootPitchClass (root);
    if (looperPanel != nullptr)
        looperPanel->setRootPitchClass (root);
    if (sequencerPanel != nullptr)
        sequencerPanel->setRootPitchClass (p);
    if (keyboardPanel != nullptr)
        keyboardPanel->setRootPitchClass (p);
    if (settingsPanel != nullptr)
        settingsPanel->setRootPitchClass (p);

    if (scaleBadge != nullptr)
        scaleBadge->repaint();
    // A changed colour inside the look and feel does not make JUCE redraw the components that use
    // it.
    tabs.repaint();
}
