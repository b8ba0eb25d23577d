#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/TimerWhileVisible.h"

#include <functional>
#include <memory>

class ORVELAudioProcessor;

// The Looper page's top bar: play / stop all pads, Looper volume, glide, the number of pads shown,
// "MIDI here" (the MIDI keyboard steps the pads), step return, bend range and soften. Polls every
// 100 ms; also follows a pad count that a restored state changed. Message thread only.
class LooperControlsBar : public juce::Component,
                          private juce::Timer
{
public:
    explicit LooperControlsBar (ORVELAudioProcessor& processor);
    ~LooperControlsBar() override;

    // The new pad count (1..12), chosen in the box or restored into the processor.
    std::function<void (int)> onPadCountChanged;

    void setRootPitchClass (int root);

    juce::TextButton& getPlayAllButton() noexcept { return playAllButton; }
    juce::TextButton& getMidiHereButton() noexcept { return midiHereButton; }
    juce::ComboBox& getPadCountBox() noexcept { return padCountBox; }
    juce::ComboBox& getBendRangeBox() noexcept { return bendRangeBox; }
    juce::Slider& getSoftenSlider() noexcept { return softenSlider; }
    juce::Slider& getGlideSlider() noexcept { return glideSlider; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::ToggleButton& getReturnToggle() noexcept { return returnToggle; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    void playOrStopAll();
    void toggleMidiHere();
    void refreshMidiHereColours();
    void followPadCount();
    bool anyPadPlaying() const;
    void setUpLabel (juce::Label&, const juce::String& text);

    ORVELAudioProcessor& processor;
    int rootPitchClass = 0;
    bool shownPlaying = false;

    juce::TextButton playAllButton;
    juce::Slider volumeSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label volumeLabel;
    juce::Slider glideSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::ComboBox padCountBox;
    juce::Label padCountLabel;
    juce::TextButton midiHereButton { "MIDI here" };
    juce::ToggleButton returnToggle { "Return" };
    juce::ComboBox bendRangeBox;
    juce::Slider softenSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label softenLabel;

    std::unique_ptr<SliderAttachment> volumeAttachment, glideAttachment, softenAttachment;
    std::unique_ptr<ButtonAttachment> returnAttachment;
    std::unique_ptr<ComboBoxAttachment> bendRangeAttachment;

    // Runs the timer only while the page that holds this is shown.
    TimerWhileVisible timerWhileVisible { *this, *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperControlsBar)
};
