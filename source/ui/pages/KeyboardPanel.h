#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LoadingOverlay.h"
#include "ui/pages/KeyboardControlsBar.h"
#include "ui/pages/KeyboardReport.h"
#include "ui/pages/KeyboardView.h"

#include <array>

class ORVELAudioProcessor;

// The Keyboard tab: the controls bar, a one-line report of the current key map (summary, warnings,
// the last played note, where MIDI goes), a line about the selected sample with five buttons that
// move its root by hand, and the on-screen piano. A chosen folder loads 50 ms after the loading
// overlay shows. Polls the processor every 33 ms while visible. Message thread only.
class KeyboardPanel : public juce::Component,
                      private juce::Timer
{
public:
    explicit KeyboardPanel (ORVELAudioProcessor&);
    ~KeyboardPanel() override;

    void setRootPitchClass (int root);
    // Marks the sample's zone on the piano and shows its line and buttons.
    void selectSample (const juce::String& name);
    // Rebuilds the report (with the last note, empty when its map is gone) when the key map or the
    // MIDI target changed, takes a new last note and refreshes the piano.
    void refreshReport();
    // The bar, the report and the piano as the processor holds them (after a restore), also when
    // the page is hidden.
    void refreshFromProcessor();

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // Read access for tests.
    KeyboardControlsBar& getControlsBar() noexcept { return bar; }
    KeyboardView& getView() noexcept { return view; }
    const LoadingOverlay& getOverlay() const noexcept { return overlay; }
    const juce::String& getSummary() const noexcept { return summaryText; }
    const juce::String& getWarnings() const noexcept { return warningsText; }
    const juce::String& getRouting() const noexcept { return routingText; }
    const juce::String& getLastNote() const noexcept { return lastNoteText; }
    const juce::String& getSelectedSample() const noexcept { return selectedSample; }
    const juce::String& getSampleInfo() const noexcept { return infoText; }
    juce::Rectangle<int> getReportRow() const noexcept { return reportRow; }
    // Where the report row's texts are drawn.
    KeyboardReport::ReportRowLayout reportRowLayout() const;
    juce::Rectangle<int> getInfoRow() const noexcept { return infoRow; }
    bool isPolling() const noexcept { return isTimerRunning(); }

    enum CorrectionButton { octaveDown, octaveUp, semitoneDown, semitoneUp, resetRoot, numCorrectionButtons };
    juce::TextButton& getCorrectionButton (int which) noexcept { return correctionButtons[(size_t) which]; }

private:
    void timerCallback() override;
    void chooseFolder (const juce::String& name);
    void loadChosenFolder (const juce::String& name);
    void rebuildReport();
    // The last-note text for the current map, empty unless the note was played on it; returns
    // the note's zone, -1 for none.
    int showLastNote (const KeyMapping::KeyMap* map);
    // A new note: its text, and its sample becomes the selected one.
    void takeLastNote();
    void refreshSampleInfo();
    void correctRoot (int which);
    juce::String warningsWithSpaces() const;

    ORVELAudioProcessor& processor;
    KeyboardControlsBar bar;
    KeyboardView view;
    LoadingOverlay overlay;
    int cachedMapVersion = -1;
    int cachedMidiTarget = 0;
    juce::String summaryText, warningsText, routingText, lastNoteText;
    int cachedLastPlayedCount = 0;
    juce::Rectangle<int> reportRow, infoRow;
    juce::String selectedSample, infoText;
    std::array<juce::TextButton, numCorrectionButtons> correctionButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardPanel)
};
