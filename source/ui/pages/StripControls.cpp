/*
 * Shows and edits a strip's control mode, MIDI channel, neutral note and learn state, and places
 * its children to suit the layout mode. Clicks write the mode or toggle learning and then refresh,
 * so the display comes from the values read back. The refresh stops early when neither mode nor
 * learn state differs from what is shown. A shown mode of -1 means nothing valid is shown yet,
 * which makes the next refresh run in full.
 */
#include "ui/pages/StripControls.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/InterFonts.h"
#include "ui/ParameterReads.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"

namespace
{
const juce::Colour inactiveGrey (0xff323232);
const juce::Colour dimText (0x80ffffff);
const juce::Colour labelColour (0xff8888aa);

const char* const longModeNames[] = { "Buttons", "Keyboard", "Bend" };
const char* const shortModeNames[] = { "Btn", "Kbd", "Bend" };
const char* const modeTooltips[] = { "Buttons: the five step buttons set this strip's step",
                                     "Keyboard: each key is a step from the neutral note",
                                     "Bend: the pitch-bend wheel moves the strip by steps; centre is 0" };
} // namespace

StripControls::StripControls (ORVELAudioProcessor& p, StripParameterIds stripIds)
    : processor (p),
      ids (std::move (stripIds)),
      neutralNoteButton (p, ids.neutral),
      channelButton (p, ids.channel)
{
    // The first button joins to the right and below, the last to the left and above, and the
    // middle one on all sides, so the same flags suit a row and a column.
    const int edges[] = { juce::Button::ConnectedOnRight | juce::Button::ConnectedOnBottom,
                          juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight
                              | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom,
                          juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnTop };
    for (int mode = 0; mode < numModes; ++mode)
    {
        auto& button = modeButtons[(size_t) mode];
        button.setConnectedEdges (edges[mode]);
        button.onClick = [this, mode] { selectMode (mode); };
        // Added hidden, since the refresh decides which children the mode and layout show.
        addChildComponent (button);
    }

    // Steps 0 to 1, 1 to 2 and 2 back to 0; a shown mode of -1 is treated as 0 and leads to 1.
    cycleButton.onClick = [this] { selectMode (shownControlMode <= 0 ? 1 : (shownControlMode + 1) % numModes); };
    learnButton.onClick = [this] { toggleLearn(); };

    neutralLabel.setText ("Neutral", juce::dontSendNotification);
    neutralLabel.setFont (InterFonts::regular (9.0f));
    neutralLabel.setColour (juce::Label::textColourId, labelColour);
    neutralLabel.setBorderSize ({});

    for (auto* child : std::initializer_list<juce::Component*> { &cycleButton, &neutralLabel, &neutralNoteButton,
                                                                 &channelButton, &learnButton })
        addChildComponent (child);

    // The owner can't have set onLayoutChanged yet, so this first refresh notifies nobody.
    refreshText();
}

StripControls::~StripControls()
{
    processor.looperEngine.disarmLearn (ids.slot);
}

bool StripControls::refreshText()
{
    return refresh (true);
}

bool StripControls::refresh (bool notifyOwner)
{
    // The mode read next is clamped to 0..2 because it indexes the name and tooltip arrays.
    JUCE_ASSERT_MESSAGE_THREAD
    const int mode = juce::jlimit (0, numModes - 1, roundedParameterValue (processor, ids.control, 0));
    bool armed = processor.looperEngine.getStepInput().getLearnSlot() == ids.slot;

    // Learning belongs to Keyboard: away from it the slot is disarmed.
    if (armed && mode != LooperStepInput::keyboard && processor.looperEngine.disarmLearn (ids.slot))
        armed = false;

    // These two refresh before the early return, as the neutral note and channel can change while
    // mode and learn state stay the same.
    neutralNoteButton.refreshText();
    channelButton.refreshText();

    if (mode == shownControlMode && armed == shownArmed)
        return false;

    // A change of the learn state alone alters texts and colours but moves nothing, so it doesn't
    // count as a layout change.
    const bool layoutChanges = shownControlMode < 0 || mode != shownControlMode;
    shownControlMode = mode;
    shownArmed = armed;

    const bool shortNames = layoutMode == narrowStripLayout || layoutMode == shortStripLayout;
    for (int m = 0; m < numModes; ++m)
    {
        auto& button = modeButtons[(size_t) m];
        button.setButtonText (shortNames ? shortModeNames[m] : longModeNames[m]);
        button.setColour (juce::TextButton::buttonColourId, m == mode ? accentColourForRoot (rootPitchClass) : inactiveGrey);
        const auto text = m == mode ? juce::Colours::black : dimText;
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
    }

    cycleButton.setButtonText (layoutMode == shortStripLayout ? shortModeNames[mode] : longModeNames[mode]);
    cycleButton.setTooltip (juce::String ("Control: ") + longModeNames[mode]
                            + " (click for the next: Buttons, Keyboard, Bend). " + modeTooltips[mode]);
    colourButton (cycleButton, mode != LooperStepInput::buttons);

    colourButton (learnButton, armed);
    // The short layout keeps "Learn" even while armed; there only the lit colour tells the
    // difference.
    learnButton.setButtonText (armed && layoutMode != shortStripLayout ? "Play a key" : "Learn");

    // The neutral note and learning apply to Keyboard only, while the channel applies to Keyboard
    // and Bend. The label also needs the wide or master layout.
    const bool keyboard = mode == LooperStepInput::keyboard;
    neutralNoteButton.setVisible (keyboard);
    learnButton.setVisible (keyboard);
    channelButton.setVisible (mode != LooperStepInput::buttons);
    neutralLabel.setVisible (keyboard && (layoutMode == wideStripLayout || layoutMode == masterStripLayout));
    // The short layout replaces the three mode buttons with the single cycle button, so exactly
    // one of the two forms is visible.
    for (auto& button : modeButtons)
        button.setVisible (layoutMode != shortStripLayout);
    cycleButton.setVisible (layoutMode == shortStripLayout);

    if (layoutChanges)
    {
        // Called directly because JUCE calls it only when the size changes, and a new mode can
        // need new positions at the same size.
        resized();
        // The children are already placed when the owner hears of the change. Calls that pass
        // false leave it to the caller to ask for the new preferred height.
        if (notifyOwner && onLayoutChanged != nullptr)
            onLayoutChanged();
    }
    return layoutChanges;
}

void StripControls::colourButton (juce::TextButton& button, bool lit) const
{
    button.setColour (juce::TextButton::buttonColourId, lit ? accentColourForRoot (rootPitchClass) : inactiveGrey);
    const auto text = lit ? juce::Colours::black : juce::Colours::white;
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

void StripControls::selectMode (int mode)
{
    // The write comes first, so that the refresh reads the new mode and tells the owner if the
    // layout changed.
    setLooperParameter (processor, ids.control, (float) mode);
    refreshText();
}

void StripControls::toggleLearn()
{
    processor.looperEngine.toggleLearn (ids.slot);
    refreshText();
}

void StripControls::setLayoutMode (int mode)
{
    if (mode == layoutMode)
        return;
    layoutMode = mode;
    // Without this, an unchanged mode and learn state would end the refresh early and leave the
    // old layout and names in place.
    shownControlMode = -1;
    refresh (false);
}

int StripControls::getPreferredHeight() const noexcept
{
    // Before a mode has been shown, the height is that of mode 0, Buttons.
    return stripPreferredHeight (layoutMode, juce::jmax (0, shownControlMode));
}

void StripControls::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    // Marks the shown mode as out of date, because the early return compares no colours.
    shownControlMode = -1;
    refresh (false);
}

void StripControls::resized()
{
    const auto layout = layoutStrip (layoutMode, juce::jmax (0, shownControlMode), getWidth(), getHeight());
    for (size_t i = 0; i < modeButtons.size(); ++i)
        modeButtons[i].setBounds (layout.modeButtons[i]);
    cycleButton.setBounds (layout.cycleButton);
    channelButton.setBounds (layout.channelButton);
    neutralLabel.setBounds (layout.neutralLabel);
    // Depends on the layout mode, so it is set again with the bounds.
    neutralLabel.setJustificationType (layoutMode == masterStripLayout ? juce::Justification::centred
                                                                       : juce::Justification::centredRight);
    neutralNoteButton.setBounds (layout.neutralButton);
    learnButton.setBounds (layout.learnButton);
}
