#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/FolderSelectorButton.h"

#include <functional>
#include <memory>
#include <vector>

class ORVELAudioProcessor;

// The Keyboard page's two-row top bar: the folder, volume, glide, note source, correction and the
// "MIDI here" switch on the first row; map mode, octave shift, release, velocity sensitivity,
// voices, bend range, one-shot and sample tuning on the second. The map mode and the octave shift
// are processor settings, the rest host parameters. Message thread only.
class KeyboardControlsBar : public juce::Component
{
public:
    explicit KeyboardControlsBar (ORVELAudioProcessor&);
    ~KeyboardControlsBar() override;

    // Called with the folder the user chose.
    std::function<void (const juce::String&)> onFolderChosen;

    // Shows the processor's folder, map mode, octave shift and MIDI target.
    void syncFromProcessor();
    // Stores the map mode and the octave shift in the processor (which rebuilds the map).
    void applyMapping (int mapMode, int octaveShift);
    void setRootPitchClass (int root);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The children, for the page and tests.
    FolderSelectorButton& getFolderButton() noexcept { return *folderButton; }
    juce::ComboBox& getMapBox() noexcept { return mapBox; }
    juce::ComboBox& getVoicesBox() noexcept { return voicesBox; }
    juce::ComboBox& getBendBox() noexcept { return bendBox; }
    juce::ComboBox& getCorrectionBox() noexcept { return correctionBox; }
    juce::ComboBox& getSourceBox() noexcept { return sourceBox; }
    juce::TextButton& getMidiHereButton() noexcept { return midiHereButton; }
    juce::TextButton& getOctaveDownButton() noexcept { return octaveDownButton; }
    juce::TextButton& getOctaveUpButton() noexcept { return octaveUpButton; }
    juce::TextButton& getTuneButton() noexcept { return tuneButton; }
    juce::ToggleButton& getOneShotButton() noexcept { return oneShotButton; }
    juce::Label& getOctaveLabel() noexcept { return octaveLabel; }
    juce::Slider& getVolumeSlider() noexcept { return volumeSlider; }
    juce::Slider& getGlideSlider() noexcept { return glideSlider; }
    juce::Slider& getReleaseSlider() noexcept { return releaseSlider; }
    juce::Slider& getVelocitySlider() noexcept { return velocitySlider; }

    // "+2", "0", "-3".
    static juce::String octaveShiftText (int shift);
    // The map box's item id for a processor map mode (0 auto, 1 stretch, 2 chromatic) and back.
    static int mapItemForMode (int mapMode) noexcept;
    static int mapModeForItem (int itemId) noexcept;

private:
    void setUpLabel (juce::Label&, const juce::String& text);
    void setUpBarSlider (juce::Slider&, const juce::String& tooltip);
    void setUpPlainSlider (juce::Slider&, const juce::String& tooltip);
    void toggleMidiHere();
    juce::Colour accent() const;

    ORVELAudioProcessor& processor;
    int rootPitchClass = 0;
    std::unique_ptr<FolderSelectorButton> folderButton;
    juce::Label volumeLabel, sourceLabel, correctionLabel, mapLabel, octaveTitle, velocityLabel, voicesLabel, bendLabel;
    juce::Label octaveLabel;
    juce::Slider volumeSlider, glideSlider, releaseSlider, velocitySlider;
    juce::ComboBox sourceBox, correctionBox, mapBox, voicesBox, bendBox;
    juce::TextButton midiHereButton { "MIDI here" };
    juce::TextButton octaveDownButton { juce::String::charToString (0x25c0) };
    juce::TextButton octaveUpButton { juce::String::charToString (0x25b6) };
    juce::ToggleButton oneShotButton { "One-shot" };
    juce::TextButton tuneButton { "Tune" };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ComboBoxAttachment>> comboBoxAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardControlsBar)
};
