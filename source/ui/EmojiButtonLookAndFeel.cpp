#include "ui/EmojiButtonLookAndFeel.h"

EmojiButtonLookAndFeel& EmojiButtonLookAndFeel::get()
{
    static EmojiButtonLookAndFeel instance;
    return instance;
}

juce::Font EmojiButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (0.6f * (float) buttonHeight);
}
