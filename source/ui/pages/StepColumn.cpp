/*
 * Keeps five step buttons and the number above them in line with one slot of the looper engine's
 * step input. A click writes the step to the parameter and to the engine; the display changes when
 * refreshStep next reads the slot. The last values read are cached so that an unchanged slot costs
 * no button updates. A new root has to force the refresh, because the accent colour isn't part of
 * that comparison.
 */
#include "ui/pages/StepColumn.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/InterFonts.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"

namespace
{
const juce::Colour inactiveGrey (0xff323232);
const juce::String upArrow = juce::String::fromUTF8 ("\xe2\x86\x91");
const juce::String downArrow = juce::String::fromUTF8 ("\xe2\x86\x93");

juce::String stepNumberText (int step)
{
    // Negative numbers bring their own minus sign, and zero stays bare.
    return step > 0 ? "+" + juce::String (step) : juce::String (step);
}

juce::String stepTooltip (int source, int step)
{
    if (source == LooperStepInput::keyboard)
        return "Controlled by the keyboard";
    if (source == LooperStepInput::bend)
        return "Controlled by the pitch-bend wheel";
    switch (step)
    {
        case 2:  return "Up two";
        case 1:  return "Up one";
        case 0:  return "No transposition";
        case -1: return "Down one";
        default: return "Down two";
    }
}

juce::Colour scaledAlpha (juce::Colour colour, float factor)
{
    return colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * factor)));
}
} // namespace

StepColumn::StepColumn (ORVELAudioProcessor& p, StripParameterIds stripIds)
    : processor (p), ids (std::move (stripIds))
{
    for (int i = 0; i < numButtons; ++i)
    {
        auto& button = buttons[(size_t) i];
        const int step = stepOfButton (i);
        button.setComponentID (juce::String (step));
        button.onClick = [this, step] { stepClicked (step); };
        addAndMakeVisible (button);
    }
    // Forced, so that texts and colours are set whatever the cached starting values are.
    refreshStep (true);
}

juce::TextButton* StepColumn::getStepButton (int step) noexcept
{
    const int index = 2 - step;
    // Step 2 maps to index 0 and step -2 to index 4; step 3 would give -1 and so returns null.
    return index >= 0 && index < numButtons ? &buttons[(size_t) index] : nullptr;
}

void StepColumn::stepClicked (int step)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& input = processor.looperEngine.getStepInput();
    // The buttons aren't disabled on Keyboard or Bend, so their clicks still arrive and are
    // dropped here.
    if (input.getDisplayControlMode (ids.slot) != LooperStepInput::buttons)
        return;

    // Stored straight into the engine too, which takes it when the slot's change counter moves.
    setLooperParameter (processor, ids.step, (float) step);
    processor.looperEngine.setPadStep (ids.slot, step);
}

juce::String StepColumn::buttonText (int step, int shownStep) const
{
    // The outer buttons stand in for steps beyond them: a shown step of 4 makes the top button
    // read "+4", and -5 makes the bottom one read "-5".
    if ((step == 2 && shownStep > 2) || (step == -2 && shownStep < -2))
        return stepNumberText (shownStep);
    switch (step)
    {
        case 2:  return upArrow + upArrow;
        case 1:  return upArrow;
        case 0:  return "0";
        case -1: return downArrow;
        default: return downArrow + downArrow;
    }
}

void StepColumn::refreshStep (bool force)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& input = processor.looperEngine.getStepInput();
    const int source = input.getDisplayControlMode (ids.slot);
    const int buttonStep = input.getDisplayButtonStep (ids.slot);
    const int currentStep = input.getEffectiveStep (ids.slot);

    if (! force && source == shownSource && buttonStep == shownButtonStep && currentStep == shownCurrentStep)
        return;

    shownSource = source;
    shownButtonStep = buttonStep;
    shownCurrentStep = currentStep;

    const bool dimmed = source != LooperStepInput::buttons;
    // On Buttons the marked button follows the button step; otherwise it follows the step in
    // effect, which can lie outside -2..2.
    const int shownStep = dimmed ? currentStep : buttonStep;
    const auto accent = accentColourForRoot (rootPitchClass);

    for (int i = 0; i < numButtons; ++i)
    {
        auto& button = buttons[(size_t) i];
        const int step = stepOfButton (i);
        const bool isShown = step == shownStep;
        // For a step such as 5 no button matches, so the top one gets a weaker accent instead of
        // the full one.
        const bool showsBeyond = (step == 2 && shownStep > 2) || (step == -2 && shownStep < -2);

        auto fill = isShown ? accent : showsBeyond ? accent.withAlpha ((juce::uint8) 0x73) : inactiveGrey;
        auto text = isShown ? juce::Colours::black : juce::Colours::white;
        // Dimming scales the alpha already chosen, so the differences between fills remain: 255
        // becomes 140 and 0x73 (115) becomes 63. The black text of the matching button keeps its
        // full strength to stay readable.
        if (dimmed)
        {
            fill = scaledAlpha (fill, 0.55f);
            if (! isShown)
                text = scaledAlpha (text, 0.6f);
        }

        button.setButtonText (buttonText (step, shownStep));
        button.setColour (juce::TextButton::buttonColourId, fill);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
        button.setTooltip (stepTooltip (source, step));
        button.setMouseCursor (dimmed ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    }
    // The number at the top is drawn by this component's own paint, so updating the buttons alone
    // wouldn't renew it.
    repaint();
}

void StepColumn::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    refreshStep (true);
}

void StepColumn::paint (juce::Graphics& g)
{
    // The number takes the accent when the buttons aren't in control or can't show the step
    // exactly.
    const bool accented = shownSource != LooperStepInput::buttons || std::abs (shownCurrentStep) > 2;
    g.setColour (accented ? accentColourForRoot (rootPitchClass) : juce::Colour (0x80ffffff));
    g.setFont (InterFonts::regular (11.0f));
    // The rectangle is a temporary copy, so taking 14 pixels off its top changes no bounds.
    g.drawText (stepNumberText (shownCurrentStep), getLocalBounds().removeFromTop (14), juce::Justification::centred, false);
}

void StepColumn::resized()
{
    const auto layout = layoutStepColumn (getWidth(), getHeight());
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i].setBounds (layout.buttons[i]);
}
