#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ORVELLookAndFeel.h"

#include <array>
#include <memory>

class ORVELAudioProcessor;

// The Settings tab: the sample library location (per user, through AppSettings) and the settings
// that apply to every module, bound to their host parameters: exit modes and their duration, the
// glide curve, the stop behaviour and the sample fade-in. Fixed positions whatever the page size.
// The page has a look of its own, whose accent follows the root the editor pushes. Message thread.
class SettingsPanel : public juce::Component
{
public:
    explicit SettingsPanel (ORVELAudioProcessor& processor);
    ~SettingsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The outlined boxes the page's controls are grouped in: library location, exit modes, glide,
    // stop behaviour, sample attack.
    static std::array<juce::Rectangle<int>, 5> groupBoxes();

    // Any integer root; the page keeps it reduced into 0..11 and repaints in its colour.
    void setRootPitchClass (int root);
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    // The label shows the current library location, shortened to its last characters, or that
    // none is set or the stored one is not found; the note under it says what to do, or that the
    // chosen folder is itself a sample folder.
    void updatePathLabel();
    // What the page shows that is not a parameter (the location), again.
    void refreshFromProcessor() { updatePathLabel(); }

    // Where "Browse..." opens: the library location, or the home folder when that is no folder.
    static juce::File browseStartFolder();

    // What the folder chooser returns: an existing folder becomes the library location (saved at
    // once and shown), then the processor empties its library (blocking up to half a second);
    // anything else (a cancelled dialog) changes nothing.
    void libraryLocationChosen (const juce::File& result);

    // The path as the label shows it: whole up to 40 characters, else "..." and its last 37.
    static juce::String pathLabelText (const juce::String& fullPath);

    const juce::Label& getPathLabel() const noexcept { return pathLabel; }
    const juce::Label& getLocationNote() const noexcept { return locationNote; }
    const ORVELLookAndFeel& getPageLookAndFeel() const noexcept { return look; }

private:
    void chooseLibraryLocation();

    ORVELAudioProcessor& processor;
    ORVELLookAndFeel look;
    int rootPitchClass = 0;

    juce::Label libraryTitle, pathLabel, locationNote;
    juce::TextButton browseButton { "Browse..." };
    juce::Label sharedNote, exitTitle;
    juce::ToggleButton stutterToggle { "Stutter decay" }, filterToggle { "Filter sweep" }, dopplerToggle { "Doppler drop" };
    juce::Label fadeNote, durationLabel;
    juce::Slider durationSlider;
    juce::Label glideTitle, curveLabel;
    juce::ComboBox curveBox;
    juce::Label stopTitle;
    juce::ToggleButton gracefulToggle { "Allow playing audio to finish" };
    juce::Label stopNote, attackTitle, fadeInLabel;
    juce::Slider fadeInSlider;
    juce::Label fadeInNote;

    std::unique_ptr<juce::FileChooser> chooser;

    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<ButtonAttachment> stutterAttachment, filterAttachment, dopplerAttachment;
    std::unique_ptr<SliderAttachment> durationAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> curveAttachment;
    std::unique_ptr<ButtonAttachment> gracefulAttachment;
    std::unique_ptr<SliderAttachment> fadeInAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};
