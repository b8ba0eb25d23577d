/*
 * Sets the search field's colours, hint and key handling, and adds the one case of hint painting
 * the base editor leaves out: an empty field with the focus.
 */
#include "ui/SearchBox.h"

namespace
{
const juce::Colour hintColour (0x80ffffff);
} // namespace

SearchBox::SearchBox()
{
    setTextToShowWhenEmpty ("Search...", hintColour);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff323232));
    setColour (juce::TextEditor::textColourId, juce::Colours::white);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x1affffff));
    setEscapeAndReturnKeysConsumed (false);
}

void SearchBox::paintOverChildren (juce::Graphics& g)
{
    // The base draws the hint only without focus, then the outline.
    juce::TextEditor::paintOverChildren (g);

    // Without the focus test the translucent hint would be painted twice on an unfocused field and
    // look brighter.
    if (! hasKeyboardFocus (false) || ! isEmpty())
        return;

    const juce::Rectangle<int> textArea (getLeftIndent(), getTopIndent(), getWidth() - getLeftIndent(), getHeight() - getTopIndent());
    if (textArea.isEmpty())
        return;
    g.setColour (hintColour);
    g.setFont (getFont());
    g.drawText (getTextToShowWhenEmpty(), textArea, getJustificationType(), true);
}
