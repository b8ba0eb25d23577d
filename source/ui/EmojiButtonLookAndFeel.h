#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the glyph buttons on the Looper pad cards: the system's default face, so that emoji
// and symbol glyphs show. Message thread only.
class EmojiButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The one instance shared by every pad card, built on first use.
    static EmojiButtonLookAndFeel& get();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
};
