/*
 * Connects the bar's controls to the processor in two ways. Volume, glide, step return, bend range
 * and soften are tied to parameters by attachments, while the play button, the MIDI button and the
 * pad count box are handled by hand. For those three, a click writes a parameter or calls
 * onPadCountChanged, and timerCallback polls the processor to bring the display in line with
 * changes made elsewhere. The timer runs only while the bar is shown.
 */
#include "ui/pages/LooperControlsBar.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/InterFonts.h"
#include "ui/ParameterReads.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/LooperStripLayout.h"

namespace
{
constexpr int numPads = LooperEngine::numPads;
constexpr int maxBendRange = 12;
// Values of the MIDI target parameter that this bar writes; the emitters are also the fallback
// when reading it.
constexpr int looperStepsTarget = 1, emittersTarget = 0;
const juce::Colour inactiveGrey (0xff323232);

const juce::String playText = juce::String::fromUTF8 ("\xe2\x96\xb6");
const juce::String stopText = juce::String::fromUTF8 ("\xe2\x96\xa0");
const juce::String plusMinus = juce::String::fromUTF8 ("\xc2\xb1");
} // namespace

LooperControlsBar::LooperControlsBar (ORVELAudioProcessor& p)
    : processor (p)
{
    auto& tree = processor.apvts;

    playAllButton.setButtonText (playText + " All");
    playAllButton.onClick = [this] { playOrStopAll(); };

    volumeSlider.setColour (juce::Slider::backgroundColourId, inactiveGrey);
    setUpLabel (volumeLabel, "Vol");
    volumeAttachment = std::make_unique<SliderAttachment> (tree, ParameterIds::looperMasterVolume, volumeSlider);

    glideSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 50, 18);
    glideSlider.setTextValueSuffix (" ms");
    glideSlider.setNumDecimalPlacesToDisplay (0);
    glideSlider.setColour (juce::Slider::backgroundColourId, inactiveGrey);
    glideAttachment = std::make_unique<SliderAttachment> (tree, ParameterIds::looperGlide, glideSlider);
    // The attachment installs the parameter's own text function, so this has to follow it. With
    // none set, the slider formats the number itself with the decimals and suffix given above, and
    // updateText redraws the text already shown.
    glideSlider.textFromValueFunction = nullptr; // whole milliseconds and the suffix
    glideSlider.updateText();

    // Item ids equal the pad counts and start at 1, since a ComboBox uses id 0 for no selection.
    for (int n = 1; n <= numPads; ++n)
        padCountBox.addItem (juce::String (n), n);
    padCountBox.setSelectedId (juce::jlimit (1, numPads, processor.padCount), juce::dontSendNotification);
    // The choice is only reported, not stored here. The receiver has to put it into
    // processor.padCount, or followPadCount sets the box back on the next tick.
    padCountBox.onChange = [this]
    {
        if (onPadCountChanged != nullptr)
            onPadCountChanged (padCountBox.getSelectedId());
    };
    setUpLabel (padCountLabel, "Pads");

    midiHereButton.setTooltip ("MIDI keyboard plays the looper pads whose own Keys is on");
    midiHereButton.onClick = [this] { toggleMidiHere(); };

    returnToggle.setTooltip ("When the last key is released, strips on Keyboard go back to step 0 (off: they keep the last step)");
    returnAttachment = std::make_unique<ButtonAttachment> (tree, ParameterIds::looperStepReturn, returnToggle);

    // The items must be in place before the attachment is made, because it maps the parameter's
    // range onto the number of items.
    for (int n = 1; n <= maxBendRange; ++n)
        bendRangeBox.addItem ("Bend " + plusMinus + juce::String (n), n);
    bendRangeBox.setTooltip ("Pitch-bend range: the full wheel moves a strip on Bend this many steps");
    bendRangeAttachment = std::make_unique<ComboBoxAttachment> (tree, ParameterIds::looperBendRange, bendRangeBox);

    const juce::String softenTip ("Tames loops pushed far from their original pitch: fades them out beyond +8 / -12 semitones, "
                                  "darkens them as they rise and thins them as they fall. 0% = off.");
    softenSlider.setColour (juce::Slider::backgroundColourId, inactiveGrey);
    softenSlider.setTooltip (softenTip);
    setUpLabel (softenLabel, "Soften");
    softenLabel.setTooltip (softenTip);
    softenAttachment = std::make_unique<SliderAttachment> (tree, ParameterIds::looperSoften, softenSlider);
    // Set after the attachment, which would otherwise replace it. A value of 0.25 reads "25%".
    softenSlider.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; };

    for (auto* child : std::initializer_list<juce::Component*> { &playAllButton, &volumeLabel, &volumeSlider, &glideSlider,
                                                                 &padCountLabel, &padCountBox, &midiHereButton, &returnToggle,
                                                                 &bendRangeBox, &softenLabel, &softenSlider })
        addAndMakeVisible (child);

    refreshMidiHereColours();
    timerWhileVisible.setInterval (100);
}

// Stops the callbacks before the controls they use are destroyed. The attachments are declared
// after their controls, so they are destroyed first and detach from live objects.
LooperControlsBar::~LooperControlsBar()
{
    stopTimer();
}

void LooperControlsBar::setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (InterFonts::regular (9.0f));
    label.setColour (juce::Label::textColourId, juce::Colour (0x80ffffff));
    label.setJustificationType (juce::Justification::centredRight);
}

// Recolours the MIDI button at once instead of at the next tick, as its active colour follows the
// root.
void LooperControlsBar::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    refreshMidiHereColours();
    repaint();
}

// Asks the engine and not the playing parameters, so the answer is what really sounds at the
// moment.
bool LooperControlsBar::anyPadPlaying() const
{
    for (int pad = 0; pad < numPads; ++pad)
        if (processor.looperEngine.isPadPlaying (pad))
            return true;
    return false;
}

void LooperControlsBar::playOrStopAll()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool start = ! anyPadPlaying();
    for (int pad = 0; pad < numPads; ++pad)
        setTransportParameter (processor, ParameterIds::pad (pad, ParameterIds::Pad::playing), start);
}

void LooperControlsBar::toggleMidiHere()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int target = roundedParameterValue (processor, ParameterIds::midiKeyboardTarget, emittersTarget);
    // Any target other than the looper steps, the Keyboard page's 2 included, switches to the
    // looper. Switching off goes to the emitters, not back to the earlier target.
    setLooperParameter (processor, ParameterIds::midiKeyboardTarget, (float) (target == looperStepsTarget ? emittersTarget : looperStepsTarget));
    refreshMidiHereColours();
}

void LooperControlsBar::refreshMidiHereColours()
{
    const bool here = roundedParameterValue (processor, ParameterIds::midiKeyboardTarget, emittersTarget) == looperStepsTarget;
    midiHereButton.setColour (juce::TextButton::buttonColourId, here ? accentColourForRoot (rootPitchClass) : inactiveGrey);
    const auto text = here ? juce::Colours::black : juce::Colours::white;
    // Both text colours are set alike, so the label reads the same whichever toggle state the
    // button is in.
    midiHereButton.setColour (juce::TextButton::textColourOffId, text);
    midiHereButton.setColour (juce::TextButton::textColourOnId, text);
}

void LooperControlsBar::followPadCount()
{
    // The limit matches the ids in the box. Without it, a stored count of 0 could never equal the
    // selected id, and the callback would run on every tick.
    const int count = juce::jlimit (1, numPads, processor.padCount);
    if (count == padCountBox.getSelectedId())
        return;
    // The box is changed silently and the callback called directly below, so the owner hears of a
    // restored count exactly once.
    padCountBox.setSelectedId (count, juce::dontSendNotification);
    if (onPadCountChanged != nullptr)
        onPadCountChanged (count);
}

void LooperControlsBar::timerCallback()
{
    refreshMidiHereColours();
    followPadCount();

    const bool playing = anyPadPlaying();
    // The text is changed only when the state flips. shownPlaying starts as false, which agrees
    // with the play text set in the constructor.
    if (playing != shownPlaying)
    {
        shownPlaying = playing;
        playAllButton.setButtonText ((playing ? stopText : playText) + " All");
        repaint();
    }
}

void LooperControlsBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void LooperControlsBar::resized()
{
    // The positions come from the shared layout function and depend only on the bar's size.
    const auto l = layoutControlsBar (getWidth(), getHeight());
    playAllButton.setBounds (l.playAll);
    volumeLabel.setBounds (l.volumeLabel);
    volumeSlider.setBounds (l.volume);
    glideSlider.setBounds (l.glide);
    padCountLabel.setBounds (l.padsLabel);
    padCountBox.setBounds (l.pads);
    midiHereButton.setBounds (l.midiHere);
    returnToggle.setBounds (l.stepReturn);
    bendRangeBox.setBounds (l.bendRange);
    softenLabel.setBounds (l.softenLabel);
    softenSlider.setBounds (l.soften);
}
