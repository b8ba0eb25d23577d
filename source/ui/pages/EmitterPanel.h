#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engines/EmitterEngine.h"
#include "ui/LoadingOverlay.h"
#include "ui/pages/EmitterControlsBar.h"
#include "ui/pages/EmitterRow.h"

#include <array>

class ORVELAudioProcessor;

// The Emitter page: the controls bar over a scrolling list of the 88 emitter rows, one of which
// may be expanded. Only rows inside the visible area run their timers. The page receives the
// processor's emitter-folder callbacks (progress overlay, the "Populate" warning, row folders)
// from construction to destruction. Message thread only.
class EmitterPanel : public juce::Component
{
public:
    static constexpr int numRows = EmitterEngine::numRows;
    static constexpr int barHeight = 36;

    // Tells the viewport's owner whenever the visible area moves.
    class RowsViewport : public juce::Viewport
    {
    public:
        std::function<void()> onVisibleAreaChanged;
        void visibleAreaChanged (const juce::Rectangle<int>&) override;
    };

    // Shows a warning box (title, message); the page's default is JUCE's asynchronous alert.
    using WarningFunction = std::function<void (const juce::String&, const juce::String&)>;

    explicit EmitterPanel (ORVELAudioProcessor& processor);
    ~EmitterPanel() override;

    // Expands row index (0..87) and collapses the previous one; any other index collapses all.
    void selectRow (int index);
    // The expanded row, -1 for none.
    int expandedRow() const noexcept { return expandedRowIndex; }
    void setRootPitchClass (int root);

    // The processor's callbacks.
    void showLoadProgress (int done, int total);
    void refreshRows();
    // The rows and the expanded row as the processor holds them (after a restore).
    void refreshFromProcessor();

    void setWarningFunction (WarningFunction f) { showWarning = std::move (f); }
    static juce::String noOneShotFoldersMessage();

    EmitterRow& getRow (int index) { return *rows[(size_t) index]; }
    EmitterControlsBar& getControlsBar() { return *controlsBar; }
    RowsViewport& getViewport() { return rowsViewport; }
    const juce::Component& getRowsContent() const { return rowsContent; }
    const LoadingOverlay& getOverlay() const { return overlay; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void layoutRows();
    void updateRowAnimation();

    ORVELAudioProcessor& audioProcessor;
    std::unique_ptr<EmitterControlsBar> controlsBar;
    RowsViewport rowsViewport;
    juce::Component rowsContent;
    std::array<std::unique_ptr<EmitterRow>, numRows> rows;
    int expandedRowIndex = -1;
    LoadingOverlay overlay;
    WarningFunction showWarning;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmitterPanel)
};
