/*
 * Ties one parameter to a button's text and a pop-up menu. Subclasses supply the menu, the text
 * and the fallback value; a chosen result goes to applyMenuResult, and writeValue refreshes from
 * what the parameter then holds.
 */
#include "ui/pages/StripMenuButton.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/ParameterReads.h"
#include "ui/ParameterWrites.h"

// Doesn't refresh the text here: that needs the subclass's virtual functions, which can't be
// reached until its own construction begins.
StripMenuButton::StripMenuButton (ORVELAudioProcessor& p, juce::String id)
    : processor (p), parameterId (std::move (id))
{
}

int StripMenuButton::readValue() const
{
    return roundedParameterValue (processor, parameterId, fallbackValue());
}

void StripMenuButton::refreshText()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const int value = readValue();
    if (value == shownValue)
        return;
    shownValue = value;
    setButtonText (textFor (value));
}

void StripMenuButton::writeValue (int value)
{
    setLooperParameter (processor, parameterId, (float) value);
    refreshText();
}

void StripMenuButton::clicked()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto menu = buildMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [button = juce::Component::SafePointer<StripMenuButton> (this)] (int result)
                        {
                            if (button != nullptr)
                                button->applyMenuResult (result);
                        });
}
