/*
 * Builds and lays out the strip's controls and carries their edits to the processor. Volume and
 * glide travel through slider attachments and play through a transport parameter write, while
 * length and source are set on the engine and then announced with
 * notifyNonParameterStateChanged(). The play button's text does not change on the click: the timer
 * polls the engine and swaps it once the state differs from lastPlaying. Length and source are not
 * polled, so after a change made elsewhere refreshFromProcessor() has to be called.
 */
#include "ui/SequencerControlsBar.h"

#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/InterFonts.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/ParameterWrites.h"
#include "ui/SequencerLibraryPopup.h"

namespace
{
const juce::String playText (juce::CharPointer_UTF8 ("\xe2\x96\xb6"));   // U+25B6
const juce::String stopText (juce::CharPointer_UTF8 ("\xe2\x96\xa0"));   // U+25A0
const juce::String downText (juce::CharPointer_UTF8 ("\xe2\x97\x80"));   // U+25C0
// A ComboBox keeps id 0 for "nothing selected", so the engine's sources 0 and 1 are mapped to ids
// 1 and 2.
constexpr int sourceScaleId = 1, sourceChordId = 2;
const juce::Colour labelGrey (0x80ffffff);

void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (InterFonts::regular (9.0f));
    label.setColour (juce::Label::textColourId, labelGrey);
    label.setJustificationType (juce::Justification::centredRight);
}

// Gives a null attachment for an id the state lacks; the slider then stays usable but bound to
// nothing.
std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
    attachWhenPresent (juce::AudioProcessorValueTreeState& state, const char* id, juce::Slider& slider)
{
    if (state.getParameter (id) == nullptr)
        return {};
    return std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, slider);
}
} // namespace

SequencerControlsBar::SequencerControlsBar (ORVELAudioProcessor& p) : processor (p)
{
    playButton.setButtonText (playText);
    playButton.onClick = [this] { togglePlaying(); };
    addAndMakeVisible (playButton);

    volumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    volumeSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff323232));
    addAndMakeVisible (volumeSlider);
    styleCaption (volumeLabel, "Vol");
    addAndMakeVisible (volumeLabel);

    glideSlider.setSliderStyle (juce::Slider::LinearBar);
    glideSlider.setTextBoxIsEditable (false);
    glideSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff0a0a0f));
    glideSlider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    glideSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff6d5fbf));
    glideSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff6d5fbf));
    addAndMakeVisible (glideSlider);

    lengthDownButton.setButtonText (downText);
    lengthDownButton.onClick = [this] { stepLength (-1); };
    addAndMakeVisible (lengthDownButton);
    // The play triangle doubles as the right-pointing arrow, the counterpart of downText.
    lengthUpButton.setButtonText (playText);
    lengthUpButton.onClick = [this] { stepLength (1); };
    addAndMakeVisible (lengthUpButton);
    lengthLabel.setFont (InterFonts::regular (11.0f));
    lengthLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    lengthLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (lengthLabel);

    sourceBox.addItem ("Scale", sourceScaleId);
    sourceBox.addItem ("Chord", sourceChordId);
    // Runs for the user's choices only, as refreshFromProcessor() selects without notification.
    sourceBox.onChange = [this]
    {
        processor.sequencerEngine.setNoteSource (sourceBox.getSelectedId() == sourceChordId ? 1 : 0);
        processor.notifyNonParameterStateChanged();
    };
    addAndMakeVisible (sourceBox);
    styleCaption (sourceLabel, "Source");
    addAndMakeVisible (sourceLabel);

    libraryButton.onClick = [this] { openLibrary(); };
    addAndMakeVisible (libraryButton);

    volumeAttachment = attachWhenPresent (processor.apvts, ParameterIds::seqVolume, volumeSlider);
    glideAttachment = attachWhenPresent (processor.apvts, ParameterIds::seqPortamento, glideSlider);
    // After the attachment, which installs the parameter's own texts.
    glideSlider.textFromValueFunction = [] (double value) { return juce::String ((int) value) + " ms"; };
    glideSlider.valueFromTextFunction = [] (const juce::String& text) { return text.getDoubleValue(); };
    // The attachment has already written the value with the parameter's own text, so it is
    // rewritten here in the "ms" form.
    glideSlider.updateText();

    refreshFromProcessor();
    timerWhileVisible.setInterval (pollIntervalMs);
}

SequencerControlsBar::~SequencerControlsBar()
{
    // The callback uses the button and the processor, so ticks end before any member is destroyed.
    stopTimer();
    // The box runs on its own and can outlive the bar. The SafePointer is null once it has closed
    // itself.
    if (libraryBox != nullptr)
        libraryBox->dismiss();
}

// Clamps only when it steps: 1.5 down gives 0.5, raised to 1, and 59.5 up gives 60. At the bound
// the argument comes back untouched, which stepLength() relies on.
double SequencerControlsBar::steppedLength (double length, int direction)
{
    if (direction < 0 && length > shortestLength)
        return juce::jlimit (shortestLength, longestLength, length - 1.0);
    if (direction > 0 && length < longestLength)
        return juce::jlimit (shortestLength, longestLength, length + 1.0);
    return length;
}

void SequencerControlsBar::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& engine = processor.sequencerEngine;
    showLength (engine.getLength());
    // Sent silently, or showing the engine's state would write it back as an edit.
    sourceBox.setSelectedId (engine.getNoteSource() == 1 ? sourceChordId : sourceScaleId, juce::dontSendNotification);
}

void SequencerControlsBar::showLength (double seconds)
{
    // The cast drops the fraction, so 7.9 shows as "7s".
    lengthLabel.setText (juce::String ((int) seconds) + "s", juce::dontSendNotification);
}

void SequencerControlsBar::stepLength (int direction)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const double current = processor.sequencerEngine.getLength();
    const double next = steppedLength (current, direction);
    // An exact comparison is enough, since a refused step returns the same double; nothing is
    // announced then.
    if (next == current)
        return;

    showLength (next);
    // The engine holds the new length before the processor and the callback are told of it.
    processor.sequencerEngine.setLength (next);
    processor.notifyNonParameterStateChanged();
    if (onLengthChanged)
        onLengthChanged (next);
}

// Asks the engine rather than the button's text, which can lag by a poll interval.
void SequencerControlsBar::togglePlaying()
{
    JUCE_ASSERT_MESSAGE_THREAD
    setTransportParameter (processor, ParameterIds::sequencerPlaying, ! processor.sequencerEngine.isPlaying());
}

void SequencerControlsBar::openLibrary()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto popup = std::make_unique<SequencerLibraryPopup> (processor.library, AppSettings::getInstance().getSamplesRoot());
    popup->onSampleChosen = onAddSample;
    popup->onFilesChosen = onAddSamples;
    // Under any other look the pop-up keeps its own initial pitch class.
    if (auto* orvelLook = dynamic_cast<ORVELLookAndFeel*> (&getLookAndFeel()))
        popup->setRootPitchClass (orvelLook->getRootPitchClass());
    // The call-out box fits itself around its content, so the size must be set before the launch.
    popup->setSize (SequencerLibraryPopup::popupWidth, SequencerLibraryPopup::popupHeight);
    // With no parent the box sits on the desktop, hence screen coordinates. It takes ownership of
    // the pop-up.
    libraryBox = &juce::CallOutBox::launchAsynchronously (std::move (popup), libraryButton.getScreenBounds(), nullptr);
}

void SequencerControlsBar::timerCallback()
{
    const bool playing = processor.sequencerEngine.isPlaying();
    // Repaints only on a change; lastPlaying starts false, matching the play text set in the
    // constructor.
    if (playing == lastPlaying)
        return;

    lastPlaying = playing;
    playButton.setButtonText (playing ? stopText : playText);
    repaint();
}

void SequencerControlsBar::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void SequencerControlsBar::resized()
{
    auto area = getLocalBounds().reduced (4);
    bool first = true;
    // Cuts the next cell off the left of what remains, with a 5 px gap before all but the first:
    // play spans x 4 to 40, volume 45 to 145. The calls must therefore run in left-to-right order,
    // and a narrow bar shrinks the last cells to zero width.
    auto cell = [&area, &first] (int width)
    {
        if (! first)
            area.removeFromLeft (juce::jmin (area.getWidth(), 5));
        first = false;
        return area.removeFromLeft (juce::jmin (area.getWidth(), width));
    };
    auto take = [] (juce::Rectangle<int>& from, int width) { return from.removeFromLeft (juce::jmin (from.getWidth(), width)); };
    auto takeRight = [] (juce::Rectangle<int>& from, int width) { return from.removeFromRight (juce::jmin (from.getWidth(), width)); };

    playButton.setBounds (cell (36));

    auto volume = cell (100);
    volumeLabel.setBounds (take (volume, 28));
    volumeSlider.setBounds (volume.reduced (2));

    glideSlider.setBounds (cell (140).reduced (2));

    auto length = cell (90);
    lengthDownButton.setBounds (take (length, 24));
    // Both buttons come off the ends first, leaving the label the middle: 90 - 48 = 42 px, 38
    // after the margin.
    lengthUpButton.setBounds (takeRight (length, 24));
    lengthLabel.setBounds (length.reduced (2));

    auto source = cell (120);
    sourceLabel.setBounds (take (source, 42));
    sourceBox.setBounds (source.reduced (2));

    libraryButton.setBounds (cell (70));
}
