#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "processor/ParameterIds.h"
#include "ui/FolderSelectorButton.h"
#include "ui/pages/ParticleTube.h"
#include "ui/TimerWhileVisible.h"

class ORVELAudioProcessor;

// One line of the Emitter page, for one row of the Emitter engine. Collapsed (40 px) it shows the
// row number, play button, folder, remove button, particle view, a one-line summary and the volume;
// expanded (140 px) every setting. Most controls are bound to the row's host parameters; the note
// source and the duplicate flag go straight into the engine. A timer follows the row's playing
// state and pulses a dot while it plays. Message thread only.
class EmitterRow : public juce::Component,
                   public juce::Timer
{
public:
    static constexpr int collapsedHeight = 40;
    static constexpr int expandedHeight = 140;
    static constexpr int expandedIntervalMs = 1000 / 30;
    static constexpr int collapsedIntervalMs = 1000 / 10;
    static constexpr int firstIntervalMs = 50;
    // Delay before a chosen folder loads, so that the page's overlay is painted first.
    static constexpr int folderLoadDelayMs = 50;

    ORVELAudioProcessor& audioProcessor;
    const int rowIndex;

    std::function<void (int)> onSelect;
    std::function<void (const juce::String&)> onFolderLoadStarted;
    std::function<void()> onFolderLoadFinished;

    EmitterRow (ORVELAudioProcessor& processor, int rowIndex);
    ~EmitterRow() override;

    int preferredHeight() const noexcept { return expanded ? expandedHeight : collapsedHeight; }
    bool isExpanded() const noexcept { return expanded; }
    bool isInView() const noexcept { return inView; }
    bool isFollowingKeyboard() const noexcept { return followKeyboard; }
    bool isShownPlaying() const noexcept { return shownPlaying; }
    bool isPulseOn() const noexcept { return pulseOn; }

    void setExpanded (bool shouldBeExpanded);
    // Starts (in view) or stops the row's and its particle view's timers.
    void setInView (bool isInView);
    // Auto-assign: the note box shows the row's keyboard note (A-1 for row 0) and is disabled.
    void setFollowKeyboard (bool shouldFollow);
    void setRootPitchClass (int pitchClass);
    // Shows what the engine holds for the row: folder (with its loaded count), note source and
    // duplicates, and the summary. Also how a new row starts.
    void refreshFromProcessor();
    void refreshSummary();
    // The root's palette colour, shaded per row.
    juce::Colour accentColour() const;
    // The same shading of any colour.
    juce::Colour shaded (juce::Colour colour) const;

    // Handlers of the controls (also for tests).
    void togglePlaying();
    void chooseFolder (const juce::String& folderName);

    // Bounds of the painted number box (which holds the triangle and the number).
    juce::Rectangle<int> numberBoxBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override;

    // The controls, reachable for the page's tests.
    juce::TextButton playButton;
    std::unique_ptr<ParticleTube> tube;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::ComboBox noteBox;
    juce::Label noteLabel;
    juce::Slider voicesSlider;
    juce::Label voicesLabel;
    juce::ComboBox orderBox;
    juce::Label orderLabel;
    juce::Label summaryLabel;
    juce::ComboBox rateBox;
    juce::Label rateLabel;
    std::unique_ptr<FolderSelectorButton> folderButton;
    juce::TextButton removeButton;
    juce::ComboBox sourceBox;
    juce::Label sourceLabel;
    juce::Slider glideSlider;
    juce::Label glideLabel;
    juce::ToggleButton dupToggle;

    // Shared by every row of every editor: the playing rows' ticks count it up.
    static int pulseCounter;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    // A flat bar slider and its caption bound to the row's parameter, with a whole-number text box
    // of that width on its right (none for 0); both hidden until refreshSummary shows them.
    std::unique_ptr<SliderAttachment> addBarSlider (juce::Slider&, juce::Label&, const juce::String& caption,
                                                    ParameterIds::Emitter key, int textBoxWidth);
    void updateNoteDependents();
    void layoutCollapsed();
    void layoutExpanded();
    void restartTimerForForm();
    bool noteIsOff() const { return noteBox.getSelectedId() == 1; }
    juce::String parameterId (ParameterIds::Emitter key) const;

    int rootPitchClass = 0;
    bool shownPlaying = false;
    bool pulseOn = false;
    int pulseTicks = 0;
    bool expanded = false;
    bool inView = true;
    bool followKeyboard = false;

    std::unique_ptr<SliderAttachment> volumeAttachment, glideAttachment, voicesAttachment;
    std::unique_ptr<ComboBoxAttachment> orderAttachment, rateAttachment, noteAttachment;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmitterRow)
};
