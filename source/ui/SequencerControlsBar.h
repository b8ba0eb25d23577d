#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/TimerWhileVisible.h"

#include <functional>
#include <memory>
#include <vector>

class ORVELAudioProcessor;

// The strip at the top of the Sequencer page: play / stop, volume, glide, loop length, note
// source and the "Library" button that opens the library pop-up. Transport, volume and glide go
// through their host parameters; the length and the source are written into the engine.
// Message thread only.
class SequencerControlsBar : public juce::Component,
                             private juce::Timer
{
public:
    static constexpr double shortestLength = 1.0;
    static constexpr double longestLength = 60.0;
    // The play button follows the engine at this interval.
    static constexpr int pollIntervalMs = 100;

    explicit SequencerControlsBar (ORVELAudioProcessor&);
    ~SequencerControlsBar() override;

    // Called with the new loop length in seconds after a length button.
    std::function<void (double)> onLengthChanged;
    // Handed to each library pop-up: one chosen file, or a folder's files.
    std::function<void (const juce::File&)> onAddSample;
    std::function<void (const std::vector<juce::File>&)> onAddSamples;

    // The length after one step of a length button, within 1..60 s; unchanged at the bound.
    static double steppedLength (double length, int direction);

    // Shows the engine's loop length and note source. Also how the bar starts.
    void refreshFromProcessor();
    // One step from the engine's current length.
    void stepLength (int direction);
    void togglePlaying();
    void openLibrary();
    juce::CallOutBox* getLibraryBox() const noexcept { return libraryBox.getComponent(); }

    juce::TextButton& getPlayButton() noexcept { return playButton; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::Label& getVolumeLabel() noexcept { return volumeLabel; }
    juce::Slider& getGlideSlider() noexcept { return glideSlider; }
    juce::TextButton& getLengthDownButton() noexcept { return lengthDownButton; }
    juce::TextButton& getLengthUpButton() noexcept { return lengthUpButton; }
    juce::Label& getLengthLabel() noexcept { return lengthLabel; }
    juce::ComboBox& getSourceBox() noexcept { return sourceBox; }
    juce::Label& getSourceLabel() noexcept { return sourceLabel; }
    juce::TextButton& getLibraryButton() noexcept { return libraryButton; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void showLength (double seconds);

    ORVELAudioProcessor& processor;
    bool lastPlaying = false;

    juce::TextButton playButton;
    juce::Slider volumeSlider;
    juce::Label volumeLabel;
    juce::Slider glideSlider;
    juce::TextButton lengthDownButton;
    juce::Label lengthLabel;
    juce::TextButton lengthUpButton;
    juce::ComboBox sourceBox;
    juce::Label sourceLabel;
    juce::TextButton libraryButton { "Library" };

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment, glideAttachment;
    juce::Component::SafePointer<juce::CallOutBox> libraryBox;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerControlsBar)
};
