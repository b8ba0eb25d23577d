/*
 * Turns the processor's keyboard state into cached strings that paint only lays out and draws. The
 * timer runs refreshReport, which compares the map version, the MIDI target and the played-note
 * count with cached copies and rebuilds texts only for what changed. User actions take the same
 * route: a folder choice or a root correction goes to the processor and then calls refreshReport,
 * while a clicked zone or a new note goes through selectSample. resized must have set reportRow
 * and infoRow before a repaint of them shows anything.
 */
#include "ui/pages/KeyboardPanel.h"

#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/InterFonts.h"
#include "ui/pages/KeyboardReport.h"

namespace
{
constexpr int pollMs = 33;
constexpr int loadDelayMs = 50;

const juce::Colour pageColour (0xff0a0a0f);
const juce::Colour reportColour (0xff8888aa);
const juce::Colour warningColour (0xffcc4444);

struct CorrectionButtonSpec
{
    const char* text;
    const char* tooltip;
    int width;
};

const CorrectionButtonSpec correctionSpecs[] {
    { "Oct -", "This sample's root an octave down (saved to the folder's orvel_keymap.json)", 58 },
    { "Oct +", "This sample's root an octave up (saved to the folder's orvel_keymap.json)", 58 },
    { "Semi -", "This sample's root a semitone down (saved)", 58 },
    { "Semi +", "This sample's root a semitone up (saved)", 58 },
    { "Reset", "Drop this sample's correction: back to the automatic root", 56 },
};
// Indexed by CorrectionButton like correctionSpecs, so both tables and the enum must keep the same
// order. The last entry belongs to Reset, which correctRoot handles without reading it.
constexpr int semitonesOf[] { -12, 12, -1, 1, 0 };

juce::Font reportFont()
{
    return InterFonts::regular (11.0f);
}
} // namespace

KeyboardPanel::KeyboardPanel (ORVELAudioProcessor& p)
    : processor (p),
      bar (p),
      view (p)
{
    for (size_t i = 0; i < correctionButtons.size(); ++i)
    {
        auto& button = correctionButtons[i];
        button.setButtonText (correctionSpecs[i].text);
        button.setTooltip (correctionSpecs[i].tooltip);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff323232));
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        // The index is captured by value, because i has moved on by the time a button is clicked.
        button.onClick = [this, which = (int) i] { correctRoot (which); };
    }

    bar.onFolderChosen = [this] (const juce::String& name) { chooseFolder (name); };
    view.onZoneClicked = [this] (const std::string& name) { selectSample (juce::String::fromUTF8 (name.c_str())); };

    addAndMakeVisible (bar);
    addAndMakeVisible (view);
    for (auto& button : correctionButtons)
        addAndMakeVisible (button);
    // Added last to lie above the other children, and without being made visible: chooseFolder
    // shows it.
    addChildComponent (overlay);

    refreshReport();
}

KeyboardPanel::~KeyboardPanel()
{
    // No poll may arrive while the members it reads are being destroyed.
    stopTimer();
}

void KeyboardPanel::setRootPitchClass (int root)
{
    bar.setRootPitchClass (root);
    view.setRootPitchClass (root);
}

void KeyboardPanel::visibilityChanged()
{
    // This is the component's own flag, so polling depends on the page being shown or hidden
    // itself, not on its parents.
    if (isVisible())
    {
        startTimer (pollMs);
        return;
    }
    stopTimer();
    view.releasePressedKey();   // a hidden page hears no mouse-up
}

void KeyboardPanel::timerCallback()
{
    refreshReport();
}

//==================================================================================================
void KeyboardPanel::chooseFolder (const juce::String& name)
{
    if (name.isEmpty())
        return;

    overlay.show();
    // The delay returns control to the message loop, so the overlay can be painted before the load
    // begins. The page may be deleted in the meantime, which is why the callback holds a
    // SafePointer and its own copy of the name.
    callAfterAtLeast (loadDelayMs, [page = juce::Component::SafePointer<KeyboardPanel> (this), name]
    {
        if (page != nullptr)
            page->loadChosenFolder (name);
    });
}

void KeyboardPanel::loadChosenFolder (const juce::String& name)
{
    processor.loadKeyboardFolder (name, AppSettings::getInstance().getSamplesRoot().getFullPathName());
    processor.notifyNonParameterStateChanged();
    overlay.hide();
    refreshReport();
}

void KeyboardPanel::correctRoot (int which)
{
    if (selectedSample.isEmpty())
        return;

    // For example, which = 2 (semitoneDown) shifts the root by semitonesOf[2] = -1.
    if (which == resetRoot)
        processor.resetSampleRoot (selectedSample);
    else
        processor.shiftSampleRoot (selectedSample, semitonesOf[which]);
    refreshReport();
}

//==================================================================================================
void KeyboardPanel::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    cachedMapVersion = -1;
    // With the cached version at -1 the comparison in refreshReport sees a change, so everything
    // is rebuilt even if the processor's counter has not moved.
    refreshReport();
}

void KeyboardPanel::refreshReport()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int version = processor.keyboardMapVersion.load();
    const auto* target = processor.apvts.getRawParameterValue (ParameterIds::midiKeyboardTarget);
    // The raw value is a float, hence the rounding. A missing parameter counts as target 0.
    const int midiTarget = target != nullptr ? juce::roundToInt (target->load()) : 0;
    if (version != cachedMapVersion || midiTarget != cachedMidiTarget)
    {
        cachedMapVersion = version;
        cachedMidiTarget = midiTarget;
        rebuildReport();
    }

    // Counting notes rather than comparing zones lets a repeat of the same sample register. Of
    // several notes between two polls only the latest is shown.
    if (const int count = processor.keyboardEngine.getLastPlayedCount(); count != cachedLastPlayedCount)
    {
        cachedLastPlayedCount = count;
        takeLastNote();
    }

    view.refreshFromProcessor();
}

void KeyboardPanel::rebuildReport()
{
    bar.syncFromProcessor();
    const auto map = processor.keyboardEngine.getKeyMap();
    summaryText = KeyboardReport::summary (processor.keyboardFolderName.get(), map.get(), processor.keyboardMapMode);
    warningsText = KeyboardReport::warnings (map.get());
    routingText = KeyboardReport::routing (cachedMidiTarget);
    // The summary, warnings and routing share the last note's row, so the repaint in showLastNote
    // also brings their new texts to the screen.
    showLastNote (map.get());
    refreshSampleInfo();
}

int KeyboardPanel::showLastNote (const KeyMapping::KeyMap* map)
{
    const auto& engine = processor.keyboardEngine;
    lastNoteText.clear();
    repaint (reportRow);

    // The played map is compared by identity only: an older map may be gone.
    const int zone = engine.getLastPlayedZone();
    // The zone number is an index into the map the note was played on. After a reload, zone 12
    // could be a different sample, so the maps must match before the index is used.
    if (map == nullptr || map != engine.getLastPlayedMap() || zone < 0 || zone >= (int) map->zones.size())
        return -1;

    lastNoteText = KeyboardReport::lastNote (*map, zone, engine.getLastPlayedVelocity());
    return zone;
}

void KeyboardPanel::takeLastNote()
{
    const auto map = processor.keyboardEngine.getKeyMap();
    // A note from a replaced map gives -1 and leaves the selection alone. Its count is already
    // cached, so it is not tried again.
    if (const int zone = showLastNote (map.get()); zone >= 0)
        selectSample (juce::String::fromUTF8 (map->zones[(size_t) zone].name.c_str()));
}

void KeyboardPanel::selectSample (const juce::String& name)
{
    // The selection is kept by name, not by index, so it survives a rebuilt map. If the new map
    // lacks the name, the line and buttons disappear until a map has it again.
    selectedSample = name;
    view.setSelectedSample (name.toStdString());
    view.repaint();
    refreshSampleInfo();
}

void KeyboardPanel::refreshSampleInfo()
{
    // Must stay in scope as long as zone is used, since zone points into this map.
    const auto map = processor.keyboardEngine.getKeyMap();
    const auto* zone = KeyboardReport::findZone (map.get(), selectedSample);

    for (auto& button : correctionButtons)
        button.setVisible (zone != nullptr);

    // A status is about the sample it was written for.
    const auto& status = selectedSample == processor.tuningStatusSample ? processor.tuningStatus : juce::String();
    infoText = zone != nullptr ? KeyboardReport::sampleInfo (*zone, status) : juce::String();
    repaint (infoRow);
}

//==================================================================================================
void KeyboardPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    overlay.setBounds (getLocalBounds());

    // Slices are taken from the top and shrink to nothing in a low window. At a height of 400 the
    // bar ends at 73, the report row at 97 and the info row at 125, and the piano spans 135 to
    // 390.
    auto rest = getLocalBounds();
    bar.setBounds (rest.removeFromTop (juce::jmin (h, 73)));
    reportRow = rest.removeFromTop (juce::jmin (rest.getHeight(), 24));
    infoRow = rest.removeFromTop (juce::jmin (rest.getHeight(), 28));

    // Placed from the right edge inwards with 4 px gaps. At a width of 800, Reset spans 734 to 790
    // and the leftmost button starts at 486.
    int right = w - 10;
    for (int i = numCorrectionButtons - 1; i >= 0; --i)
    {
        const int width = correctionSpecs[i].width;
        correctionButtons[(size_t) i].setBounds (right - width, infoRow.getY() + 2, width, juce::jmax (0, infoRow.getHeight() - 4));
        right -= width + 4;
    }

    view.setBounds (10, infoRow.getBottom() + 10, juce::jmax (0, w - 20), juce::jmax (0, rest.getHeight() - 20));
}

void KeyboardPanel::paint (juce::Graphics& g)
{
    g.fillAll (pageColour);
    g.setFont (reportFont());

    g.setColour (juce::Colours::white);
    // The 330 px leave room for the buttons: they start at width - 314 and the text ends at width
    // - 320. Wider buttons in correctionSpecs need a larger number here.
    g.drawText (infoText, infoRow.withX (10).withWidth (juce::jmax (getWidth() - 330, 0)), juce::Justification::centredLeft, true);

    const auto layout = reportRowLayout();

    g.setColour (reportColour);
    g.drawText (routingText, layout.routing, juce::Justification::centredRight, true);
    g.drawText (summaryText, layout.summary, juce::Justification::centredLeft, true);

    g.setColour (warningColour);
    g.drawText (warningsWithSpaces(), layout.warnings, juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white);
    g.drawText (lastNoteText, layout.lastNote.withTrimmedLeft (8.0f), juce::Justification::centredRight, true);
}

juce::String KeyboardPanel::warningsWithSpaces() const
{
    // The spaces separate the warnings from the summary. No warnings must stay an empty string, as
    // spaces alone would be given a width in the row.
    return warningsText.isEmpty() ? juce::String() : "  " + warningsText;
}

KeyboardReport::ReportRowLayout KeyboardPanel::reportRowLayout() const
{
    // Measures with the same font and the same strings that paint draws; if they differed, texts
    // would be cut off or leave gaps.
    return KeyboardReport::layoutReportRow (reportRow.withX (10).withWidth (juce::jmax (0, getWidth() - 20)).toFloat(),
                                            reportFont(), summaryText, warningsWithSpaces(), routingText);
}
