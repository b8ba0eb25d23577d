#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the glyph buttons on the Looper pad cards. No installed face carries the die and
// the looping arrows, and JUCE draws no colour emoji, so "🎲", "🔂" and "🔁" are drawn as vector
// symbols in the button's text colour and "→" in Inter; other texts use the system's default face.
// Message thread only.
class EmojiButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EmojiButtonLookAndFeel();

    // The one instance shared by every pad card, built on first use.
    static EmojiButtonLookAndFeel& get();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The symbols, fitted into a square centred in the area: a die showing five pips (holes in
    // the filled face), and two arrows chasing each other round a loop (with a "1" inside for the
    // repeat-one sign).
    static juce::Path dieSymbol (juce::Rectangle<float> area);
    static juce::Path loopSymbol (juce::Rectangle<float> area);

    static const juce::String dieText, repeatOneText, repeatAllText, nextText;
};
