/*
 * Sets up the keyboard controls in two rows and connects them to the processor. Volume, glide,
 * release, velocity, source, correction, voices, bend, one-shot and tune are bound to host
 * parameters by attachments. Map mode and octave shift are plain processor state: their handlers
 * go through applyMapping, which sets both together and reports the change. syncFromProcessor
 * copies that state, the folder and the MIDI target back into the controls without notification,
 * and must be called when they change elsewhere. A chosen folder is just passed on through
 * onFolderChosen.
 */
#include "ui/pages/KeyboardControlsBar.h"

#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/InterFonts.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"

namespace
{
// Values of the midiKeyboardTarget parameter, as compared and written by toggleMidiHere.
constexpr int targetKeyboard = 2;
constexpr int targetEmitters = 0;
constexpr int maxOctaveShift = 4;

const juce::Colour buttonColour (0xff323232);
const juce::Colour barTrackColour (0xff6d5fbf);

// The raw parameter is a float, so it is rounded before being compared. A missing parameter gives
// -1, which matches neither target and so counts as "not here".
int midiTarget (ORVELAudioProcessor& processor)
{
    const auto* value = processor.apvts.getRawParameterValue (ParameterIds::midiKeyboardTarget);
    return value != nullptr ? juce::roundToInt (value->load()) : -1;
}

// Ids start at 1 whatever the first number is, because 0 means "nothing selected" in a ComboBox.
// In the bend box, which starts at 0, a range of 12 has id 13 and position 12.
void addNumberItems (juce::ComboBox& box, int first, int last)
{
    for (int n = first; n <= last; ++n)
        box.addItem (juce::String (n), n - first + 1);
}
} // namespace

KeyboardControlsBar::KeyboardControlsBar (ORVELAudioProcessor& p)
    : processor (p),
      folderButton (std::make_unique<FolderSelectorButton> (p.library))
{
    // The owner's callback is looked up at the moment of the choice, so it may be set after the
    // bar is built.
    folderButton->onFolderChosen = [this] (const juce::String& folder)
    {
        if (onFolderChosen)
            onFolderChosen (folder);
    };
    addAndMakeVisible (*folderButton);

    setUpLabel (volumeLabel, "Vol");
    setUpLabel (sourceLabel, "Source");
    setUpLabel (correctionLabel, "Correction");
    setUpLabel (mapLabel, "Map");
    setUpLabel (octaveTitle, "Oct");
    setUpLabel (velocityLabel, "Vel");
    setUpLabel (voicesLabel, "Voices");
    setUpLabel (bendLabel, "Bend");

    setUpPlainSlider (volumeSlider, {});
    setUpBarSlider (glideSlider, "Glide time when a ringing note retunes at a scale or chord change");
    setUpBarSlider (releaseSlider, "Fade after note-off");
    setUpPlainSlider (velocitySlider, "Velocity sensitivity (0: every note at full level)");

    // The lists must be filled before the attachments below are made: these select by position, so
    // the item order must match the parameter's choices.
    sourceBox.addItem ("Scale", 1);
    sourceBox.addItem ("Chord", 2);
    correctionBox.addItemList ({ "Corrective", "Filter", "Stack (Chrom)", "Stack (White)", "Off" }, 1);
    correctionBox.setTooltip ("How a key maps to the harmony (as in Pitchfold). Corrective: to the nearest note of the scale or chord. "
                              "Filter: keys outside it are silent. Stack: consecutive keys play consecutive notes of it from middle C "
                              "(White: white keys only). Off: keys play as played. Held notes re-map when the harmony changes.");
    // This order is tied to mapItemForMode and mapModeForItem, which translate between item ids
    // and the processor's modes.
    mapBox.addItemList ({ "Auto", "Stretch", "Chromatic" }, 1);
    mapBox.setTooltip ("Auto: Stretch when most samples name their note, otherwise one sample per key");
    addNumberItems (voicesBox, 1, 64);
    addNumberItems (bendBox, 0, 24);
    bendBox.setTooltip ("Pitch bend range in semitones");
    for (auto* box : { &sourceBox, &correctionBox, &mapBox, &voicesBox, &bendBox })
        addAndMakeVisible (*box);

    // No attachment serves this box. The comparison avoids setting the mapping again when the
    // chosen mode is already in force.
    mapBox.onChange = [this]
    {
        const int mode = mapModeForItem (mapBox.getSelectedId());
        if (mode != processor.keyboardMapMode)
            applyMapping (mode, processor.keyboardOctaveShift);
    };

    midiHereButton.setTooltip ("Route the MIDI keyboard to this mode (emitters and looper steps then hear no notes)");
    midiHereButton.onClick = [this] { toggleMidiHere(); };

    octaveDownButton.setTooltip ("The whole instrument an octave down (sample libraries disagree about octave numbers)");
    // The shift stops at -4 and +4. The current map mode is passed along because applyMapping sets
    // both values at once.
    octaveDownButton.onClick = [this]
    { applyMapping (processor.keyboardMapMode, juce::jmax (processor.keyboardOctaveShift - 1, -maxOctaveShift)); };
    octaveUpButton.setTooltip ("The whole instrument an octave up");
    octaveUpButton.onClick = [this]
    { applyMapping (processor.keyboardMapMode, juce::jmin (processor.keyboardOctaveShift + 1, maxOctaveShift)); };

    octaveLabel.setFont (InterFonts::regular (11.0f));
    octaveLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    octaveLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (octaveLabel);

    oneShotButton.setTooltip ("Play each sample to its end; note-offs and the pedal are ignored");

    // A TextButton does not keep a toggle state by default, and the attachment needs one to read
    // and write the parameter.
    tuneButton.setClickingTogglesState (true);
    tuneButton.setTooltip ("Measure each sample's own tuning when the folder loads and play it at the speed that puts it in tune. "
                           "Off: samples play as recorded.");
    tuneButton.setColour (juce::TextButton::buttonColourId, buttonColour);
    tuneButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // Black suits the accent colour of the switched-on button, which syncFromProcessor sets
    // because it depends on the root.
    tuneButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);

    for (auto* button : std::initializer_list<juce::Button*> { &midiHereButton, &octaveDownButton, &octaveUpButton, &oneShotButton, &tuneButton })
        addAndMakeVisible (*button);

    auto& tree = processor.apvts;
    // The first element names the pair type, so that the others can be plain braces.
    for (auto [id, slider] : { std::pair<const char*, juce::Slider*> { ParameterIds::keyboardVolume, &volumeSlider },
                               { ParameterIds::keyboardGlide, &glideSlider },
                               { ParameterIds::keyboardRelease, &releaseSlider },
                               { ParameterIds::keyboardVelSens, &velocitySlider } })
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (tree, id, *slider));
    for (auto [id, box] : { std::pair<const char*, juce::ComboBox*> { ParameterIds::keyboardNoteSource, &sourceBox },
                            { ParameterIds::keyboardCorrection, &correctionBox },
                            { ParameterIds::keyboardMaxVoices, &voicesBox },
                            { ParameterIds::keyboardBendRange, &bendBox } })
        comboBoxAttachments.push_back (std::make_unique<ComboBoxAttachment> (tree, id, *box));
    for (auto [id, button] : { std::pair<const char*, juce::Button*> { ParameterIds::keyboardOneShot, &oneShotButton },
                               { ParameterIds::keyboardTuneSamples, &tuneButton } })
        buttonAttachments.push_back (std::make_unique<ButtonAttachment> (tree, id, *button));

    // After the attachments, which set texts of their own.
    for (auto [slider, prefix] : { std::pair<juce::Slider*, const char*> { &glideSlider, "Glide " }, { &releaseSlider, "Release " } })
    {
        // The prefix is captured as its own String, since the function lives on in the slider
        // after the loop has ended. A glide of 350.4 reads "Glide 350 ms".
        slider->textFromValueFunction = [text = juce::String (prefix)] (double value) { return text + juce::String (juce::roundToInt (value)) + " ms"; };
        // The inverse drops everything but digits and points: "Glide 350 ms" gives 350, and a text
        // without digits gives 0.
        slider->valueFromTextFunction = [] (const juce::String& text) { return text.retainCharacters ("0123456789.").getDoubleValue(); };
        // The slider still shows the text made by the attachment's function until it is asked
        // again.
        slider->updateText();
    }

    // Comes last because it fills in what the attachments do not cover: folder, map mode, octave,
    // MIDI target and the accent colours.
    syncFromProcessor();
}

KeyboardControlsBar::~KeyboardControlsBar() = default;

// Also adds the label to the bar, so each label must be passed here once before it can be seen.
void KeyboardControlsBar::setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (InterFonts::regular (9.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (0x80ffffff));
    label.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (label);
}

// In this style the value text is drawn inside the bar, so these sliders carry their name in the
// text instead of in a label. The text is not editable.
void KeyboardControlsBar::setUpBarSlider (juce::Slider& slider, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextBoxIsEditable (false);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0a0a0f));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    // Thumb and track share one colour, so the bar looks the same whichever of the two the
    // look-and-feel uses to fill it.
    slider.setColour (juce::Slider::thumbColourId, barTrackColour);
    slider.setColour (juce::Slider::trackColourId, barTrackColour);
    slider.setTooltip (tooltip);
    addAndMakeVisible (slider);
}

// Has no text box, so the slider shows its position but no number.
void KeyboardControlsBar::setUpPlainSlider (juce::Slider& slider, const juce::String& tooltip)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setColour (juce::Slider::backgroundColourId, buttonColour);
    slider.setTooltip (tooltip);
    addAndMakeVisible (slider);
}

//==================================================================================================
juce::String KeyboardControlsBar::octaveShiftText (int shift)
{
    // A plain String has no plus sign for positive numbers: 2 becomes "+2", while 0 and -1 stay
    // "0" and "-1".
    return shift > 0 ? "+" + juce::String (shift) : juce::String (shift);
}

// Modes 0, 1 and 2 are items 1, 2 and 3. An unknown mode shows as item 1, "Auto".
int KeyboardControlsBar::mapItemForMode (int mapMode) noexcept
{
    return mapMode == 1 ? 2 : mapMode == 2 ? 3 : 1;
}

// The inverse of mapItemForMode; an id of 0, for no selection, gives mode 0. A new map mode has to
// be added to both functions and to the item list.
int KeyboardControlsBar::mapModeForItem (int itemId) noexcept
{
    return itemId == 2 ? 1 : itemId == 3 ? 2 : 0;
}

juce::Colour KeyboardControlsBar::accent() const
{
    return accentColourForRoot (rootPitchClass);
}

// The accent colour follows the root, so the coloured buttons are set again through
// syncFromProcessor.
void KeyboardControlsBar::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    syncFromProcessor();
}

// Pulls the processor's state into the controls and writes nothing back, so it may be called
// repeatedly.
void KeyboardControlsBar::syncFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto folder = processor.keyboardFolderName.get();
    // A different name is set on the button; for the same name just its text is renewed.
    if (folder != folderButton->getFolder())
        folderButton->setFolder (folder);
    else
        folderButton->refreshText();   // the count of a folder loaded since

    // Silent, so that showing the stored mode does not run the box's onChange.
    mapBox.setSelectedId (mapItemForMode (processor.keyboardMapMode), juce::dontSendNotification);
    octaveLabel.setText (octaveShiftText (processor.keyboardOctaveShift), juce::dontSendNotification);

    // The button is not a toggle, so "on" is expressed through its off colours: accent with black
    // text while MIDI goes to the keyboard, grey with white text otherwise.
    const bool midiHere = midiTarget (processor) == targetKeyboard;
    midiHereButton.setColour (juce::TextButton::buttonColourId, midiHere ? accent() : buttonColour);
    midiHereButton.setColour (juce::TextButton::textColourOffId, midiHere ? juce::Colours::black : juce::Colours::white);
    tuneButton.setColour (juce::TextButton::buttonOnColourId, accent());
}

// Callers pass the value they are not changing as the processor holds it. The final sync reads
// both back, so the bar shows what the processor holds, not what was asked for.
void KeyboardControlsBar::applyMapping (int mapMode, int octaveShift)
{
    processor.setKeyboardMapping (mapMode, octaveShift);
    processor.notifyNonParameterStateChanged();
    syncFromProcessor();
}

// From the keyboard target it switches to the emitters, and from any other value to the keyboard.
// The earlier target is not remembered, so two clicks do not always restore it.
void KeyboardControlsBar::toggleMidiHere()
{
    setLooperParameter (processor, ParameterIds::midiKeyboardTarget,
                        (float) (midiTarget (processor) == targetKeyboard ? targetEmitters : targetKeyboard));
    // The button's colours depend on the target, so they are renewed right after the write.
    syncFromProcessor();
}

//==================================================================================================
void KeyboardControlsBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x1affffff));
    // One pixel along the bottom edge, which resized leaves free of controls.
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void KeyboardControlsBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // Keeps a pixel for the bottom line. At a height of 73 both rows are 36 px high, their
    // controls cover y 4 to 32 and 40 to 68, and the line lies at 72.
    const int firstRowHeight = juce::jmin (h - 1, 36);

    // Groups run left to right with 5 px between them, each cut to what is left.
    struct Row
    {
        juce::Rectangle<int> area;
        juce::Rectangle<int> take (int width)
        {
            // With 40 px left, a group of 100 gets 40 and the groups after it get no width. Sizes
            // do not go negative, so a narrow bar loses its rightmost controls first.
            auto group = area.removeFromLeft (juce::jmin (width, area.getWidth()));
            area.removeFromLeft (juce::jmin (5, area.getWidth()));
            return group;
        }
        // A label and its control, 2 px apart, the control 4 px narrower than the rest.
        void labelled (juce::Label& label, juce::Component& control, int width, int labelWidth)
        {
            // For a group of 100 with a label of 28, the control starts 30 px in and is 68 px
            // wide, which leaves 2 px free at its right.
            auto group = take (width);
            label.setBounds (group.removeFromLeft (juce::jmin (labelWidth, group.getWidth())));
            group.removeFromLeft (juce::jmin (2, group.getWidth()));
            control.setBounds (group.withWidth (juce::jmax (0, group.getWidth() - 2)));
        }
        // A slider of its own, 2 px in and 4 px narrower.
        void inset (juce::Component& control, int width)
        {
            auto group = take (width);
            // A 120 px group gives a slider of 116 px. The halved limit keeps a very narrow group
            // from being reduced below zero: at 3 px, 1 px is taken from each side and 1 remains.
            control.setBounds (group.reduced (juce::jmin (2, group.getWidth() / 2), 0));
        }
    };

    // The groups and gaps of this row need a bar 841 px wide to get their full widths; the second
    // row needs 869.
    Row first { { 4, 4, juce::jmax (0, w - 8), juce::jmax (0, firstRowHeight - 8) } };
    folderButton->setBounds (first.take (220));
    first.labelled (volumeLabel, volumeSlider, 100, 28);
    first.inset (glideSlider, 120);
    first.labelled (sourceLabel, sourceBox, 118, 40);
    first.labelled (correctionLabel, correctionBox, 170, 54);
    midiHereButton.setBounds (first.take (80));

    // The second row gets what remains below 36 px and the bottom line, up to 36 px itself. At a
    // height of 45 that is 8 px, which the margins use up, so its controls have no height.
    Row second { { 4, firstRowHeight + 4, juce::jmax (0, w - 8), juce::jmax (0, juce::jmin (h - 37, 36) - 8) } };
    second.labelled (mapLabel, mapBox, 130, 34);
    // The four parts add up to exactly 114 px (30 + 24 + 36 + 24) and touch each other, so the
    // octave control reads as one unit.
    auto octave = second.take (114);
    for (auto [component, width] : { std::pair<juce::Component*, int> { &octaveTitle, 30 }, { &octaveDownButton, 24 },
                                     { &octaveLabel, 36 }, { &octaveUpButton, 24 } })
        component->setBounds (octave.removeFromLeft (juce::jmin (width, octave.getWidth())));
    second.inset (releaseSlider, 140);
    second.labelled (velocityLabel, velocitySlider, 100, 28);
    second.labelled (voicesLabel, voicesBox, 110, 46);
    second.labelled (bendLabel, bendBox, 96, 38);
    oneShotButton.setBounds (second.take (84));
    tuneButton.setBounds (second.take (52));
}
