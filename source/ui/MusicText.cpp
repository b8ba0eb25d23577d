/*
 * Splits a text into runs of music signs and runs of other characters, each with its own font.
 * Building and measuring both go through the same splitter, so a measured width matches the fonts
 * that are drawn. Drawing builds the attributed text first and then lays it out.
 */
#include "ui/MusicText.h"
#include "ui/InterFonts.h"

#include <functional>

namespace
{
bool isMusicSign (juce::juce_wchar c) noexcept
{
    return c == 0x266d || c == 0x266f;
}

// Calls back once per run of characters that share a face, in text order.
void forEachRun (const juce::String& text, const juce::Font& font,
                 const std::function<void (const juce::String&, const juce::Font&)>& run)
{
    const auto signFont = InterFonts::musicSigns (font.getHeight());
    auto start = text.getCharPointer();

    // Each pass takes at least one character, so the loop ends; empty text makes no call. A "B", a
    // flat sign and " maj" in a row give three runs, the middle one in the sign font.
    while (! start.isEmpty())
    {
        const bool signs = isMusicSign (*start);
        auto end = start;
        while (! end.isEmpty() && isMusicSign (*end) == signs)
            ++end;

        run (juce::String (start, end), signs ? signFont : font);
        start = end;
    }
}
} // namespace

juce::AttributedString makeMusicText (const juce::String& text, const juce::Font& font,
                                      juce::Colour colour, juce::Justification justification)
{
    juce::AttributedString attributed;
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::none);
    forEachRun (text, font, [&] (const juce::String& part, const juce::Font& partFont)
                { attributed.append (part, partFont, colour); });
    return attributed;
}

float musicTextWidth (const juce::String& text, const juce::Font& font)
{
    float width = 0.0f;
    forEachRun (text, font, [&] (const juce::String& part, const juce::Font& partFont)
                { width += partFont.getStringWidthFloat (part); });
    return width;
}

void drawMusicText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                    juce::Colour colour, juce::Rectangle<float> area, juce::Justification justification)
{
    if (text.isEmpty())
        return;

    juce::TextLayout layout;
    // The huge layout width keeps the text on one line however narrow the area is; draw then
    // places the finished line in the area by its justification.
    layout.createLayout (makeMusicText (text, font, colour, justification), 1.0e6f);
    layout.draw (g, area);
}
