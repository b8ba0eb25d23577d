/*
 * Draws button text, with vector paths in place of three of the symbol strings. drawButtonText
 * compares the button's whole text with the static strings and fills the path from dieSymbol or
 * loopSymbol, or draws the text itself. A button therefore gets a symbol only when its text equals
 * one of these strings exactly. The colour is set before the choice, so the toggled and disabled
 * states show on symbols as on text.
 */
#include "ui/EmojiButtonLookAndFeel.h"
#include "ui/InterFonts.h"

// These are UTF-8 bytes, so they go through fromUTF8: JUCE's constructor from a plain char string
// expects ASCII.
const juce::String EmojiButtonLookAndFeel::dieText = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb2");
const juce::String EmojiButtonLookAndFeel::repeatOneText = juce::String::fromUTF8 ("\xf0\x9f\x94\x82");
const juce::String EmojiButtonLookAndFeel::repeatAllText = juce::String::fromUTF8 ("\xf0\x9f\x94\x81");
const juce::String EmojiButtonLookAndFeel::nextText = juce::String::fromUTF8 ("\xe2\x86\x92");

namespace
{
// The side follows the shorter edge, so the symbol fits buttons of any shape: an area of 40 x 20
// with share 0.7 gives a square of 14 at (13, 3).
juce::Rectangle<float> symbolSquare (juce::Rectangle<float> area, float share)
{
    const float side = share * juce::jmin (area.getWidth(), area.getHeight());
    return juce::Rectangle<float> (side, side).withCentre (area.getCentre());
}

void addTriangle (juce::Path& path, juce::Point<float> tip, juce::Point<float> a, juce::Point<float> b)
{
    path.startNewSubPath (tip);
    path.lineTo (a);
    path.lineTo (b);
    path.closeSubPath();
}
} // namespace

EmojiButtonLookAndFeel::EmojiButtonLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff323232));
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

EmojiButtonLookAndFeel& EmojiButtonLookAndFeel::get()
{
    // JUCE components do not own their look and feel, so the shared instance has to outlive the
    // buttons that use it.
    static EmojiButtonLookAndFeel instance;
    return instance;
}

juce::Font EmojiButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (0.6f * (float) buttonHeight);
}

juce::Path EmojiButtonLookAndFeel::dieSymbol (juce::Rectangle<float> area)
{
    const auto face = symbolSquare (area, 0.7f);
    const float side = face.getWidth();

    juce::Path path;
    // Under the even-odd rule each pip inside the face becomes a hole that shows the button behind
    // it. With non-zero winding the pips could vanish into the filled face.
    path.setUsingNonZeroWinding (false);
    path.addRoundedRectangle (face, side * 0.18f);

    // Pips must not overlap, or the shared part would be filled again. On a side of 100 the first
    // spans 18.5 to 35.5 and the middle one 41.5 to 58.5.
    const float pip = side * 0.17f;
    const auto addPip = [&] (float fx, float fy)
    {
        path.addEllipse (juce::Rectangle<float> (pip, pip).withCentre ({ face.getX() + fx * side, face.getY() + fy * side }));
    };
    addPip (0.27f, 0.27f);
    addPip (0.73f, 0.27f);
    addPip (0.5f, 0.5f);
    addPip (0.27f, 0.73f);
    addPip (0.73f, 0.73f);
    return path;
}

juce::Path EmojiButtonLookAndFeel::loopSymbol (juce::Rectangle<float> area)
{
    const auto square = symbolSquare (area, 0.8f);
    // Taking a fifth off the top and bottom makes the loop wider than high: a square of 16 gives
    // 16 x 9.6.
    const auto loop = square.reduced (0.0f, square.getHeight() * 0.2f);
    // The minimum keeps the line visible on small buttons; it applies while the square is narrower
    // than about 14.4.
    const float thickness = juce::jmax (1.3f, square.getWidth() * 0.09f);

    juce::Path track;
    track.addRoundedRectangle (loop, loop.getHeight() * 0.45f);
    juce::Path path;
    // The stroke is turned into an outline so that one fillPath can draw the line and the arrow
    // heads; filling the track itself would give a solid shape.
    juce::PathStrokeType (thickness).createStrokedPath (path, track);

    // Heads on the top edge (pointing right) and on the bottom edge (pointing left).
    const float head = thickness * 2.0f;
    const float topX = loop.getX() + loop.getWidth() * 0.7f, bottomX = loop.getX() + loop.getWidth() * 0.3f;
    // With a thickness of 2, head is 4: the tip lies 4 right of topX, the base 2 left of it, and
    // the base is 8 high.
    addTriangle (path, { topX + head, loop.getY() }, { topX - head * 0.5f, loop.getY() - head }, { topX - head * 0.5f, loop.getY() + head });
    addTriangle (path, { bottomX - head, loop.getBottom() }, { bottomX + head * 0.5f, loop.getBottom() - head },
                 { bottomX + head * 0.5f, loop.getBottom() + head });
    return path;
}

void EmojiButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    auto colour = button.findColour (colourId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);

    const auto text = button.getButtonText();
    const auto area = button.getLocalBounds().toFloat();

    if (text == dieText)
    {
        g.fillPath (dieSymbol (area));
    }
    else if (text == repeatOneText || text == repeatAllText)
    {
        g.fillPath (loopSymbol (area));
        if (text == repeatOneText)
        {
            // The digit goes on top of the loop; its size is 8 for a height of 20 and stays at 6
            // below a height of 15.
            g.setFont (InterFonts::bold (juce::jmax (6.0f, 0.4f * area.getHeight())));
            g.drawText ("1", area, juce::Justification::centred, false);
        }
    }
    else
    {
        // Both fonts take 0.6 of the button's height, so only the typeface differs for nextText.
        g.setFont (text == nextText ? InterFonts::regular (0.6f * area.getHeight()) : getTextButtonFont (button, button.getHeight()));
        g.drawText (text, button.getLocalBounds(), juce::Justification::centred, true);
    }
}
