#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/pages/StepColumn.h"
#include "ui/pages/StripControls.h"
#include "ui/TimerWhileVisible.h"

#include <memory>
#include <vector>

class ORVELAudioProcessor;
class FolderSelectorButton;

// One Looper pad on the page: its folder (chosen, or filled by dropping audio files and folders
// on the card), the current sample with its pitch classes and transposition, a waveform with the
// play position, play / stop, next and random sample, loop or iterate, note source, volume, and
// the pad's strip. Polls the engine every 33 ms. Message thread only.
class PadCard : public juce::Component,
                public juce::FileDragAndDropTarget,
                private juce::Timer
{
public:
    // How often the card polls its pad while the page is shown.
    static constexpr int refreshIntervalMs = 33;

    PadCard (int padIndex, ORVELAudioProcessor& processor);
    ~PadCard() override;

    void setRootPitchClass (int root);
    // Shows everything the processor holds for the pad: folder with its loaded count, sample,
    // mode, step and strip. Also how a new card starts.
    void refreshFromProcessor();
    // Reads the pad's state from the engine and repaints what changed; `everything` shows the
    // folder, sample and mode again even when they look unchanged (a library that was emptied).
    void refreshFromEngine (bool everything = false);

    void togglePlaying();
    void toggleRepeatMode();
    void chooseFolder (const juce::String& name);
    void loadDroppedFiles (const juce::StringArray& paths);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Read access for the page and tests.
    int getPadIndex() const noexcept { return pad; }
    bool isDragHovering() const noexcept { return dragHover; }
    float getProgress() const noexcept { return progress; }
    const juce::String& getSampleName() const noexcept { return sampleName; }
    const std::vector<int>& getPitchClasses() const noexcept { return pitchClasses; }
    const juce::String& getFolderName() const noexcept { return folderName; }
    juce::Rectangle<int> getWaveformBox() const noexcept { return waveformBox; }
    juce::Rectangle<int> getInfoLine() const noexcept { return infoLine; }
    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getRandomButton() noexcept { return randomButton; }
    juce::TextButton& getModeButton() noexcept { return modeButton; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::ComboBox& getNoteSourceBox() noexcept { return noteSourceBox; }
    FolderSelectorButton& getFolderButton() noexcept { return *folderButton; }
    StepColumn& getStepColumn() noexcept { return stepColumn; }
    StripControls& getStripControls() noexcept { return stripControls; }

private:
    void showPlaying();
    void showRepeatMode();
    void paintInfoLine (juce::Graphics&);
    void paintWaveform (juce::Graphics&);
    juce::Colour accent() const;

    const int pad;
    int rootPitchClass = 0;
    ORVELAudioProcessor& processor;
    float progress = 0.0f;
    bool playing = false, dragHover = false;
    juce::String sampleName;
    double transposition = 0.0;
    bool softened = false;
    std::vector<int> pitchClasses;
    int repeatMode = -1;

    juce::TextButton playButton, nextButton, randomButton, modeButton;
    juce::Slider volumeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::ComboBox noteSourceBox;
    std::unique_ptr<FolderSelectorButton> folderButton;
    StepColumn stepColumn;
    StripControls stripControls;

    juce::Rectangle<int> waveformBox, infoLine;
    int rightColumnX = 0, rightColumnWidth = 0;
    juce::String folderName;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> noteSourceAttachment;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadCard)
};
