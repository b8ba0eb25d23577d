/*
 * Checks that text holding flat and sharp signs is split into runs, with the signs in their own
 * typeface and the rest in the caller's font. Layout, width and painted result are tested apart,
 * the last one on real pixels. The expected faces come from the shared InterFonts object, so a
 * run's face is compared by typeface pointer.
 */
#include "UiTestSupport.h"
#include "ui/InterFonts.h"
#include "ui/MusicText.h"

namespace
{
const juce::String flat = juce::String::charToString ((juce::juce_wchar) 0x266d);
const juce::String sharp = juce::String::charToString ((juce::juce_wchar) 0x266f);
} // namespace

TEST (MusicText, SignsAreSetInTheSignFace)
{
    const auto font = InterFonts::regular (9.0f);
    const auto text = makeMusicText ("D" + flat + " 13" + sharp + "9", font, juce::Colours::white, juce::Justification::centredLeft);

    // Seven characters make five runs: D, flat, " 13", sharp and 9, with lengths 1, 1, 3, 1, 1.
    // The loop indexes five attributes, so a wrong count has to stop the test here.
    ASSERT_EQ (text.getNumAttributes(), 5);
    const auto signFace = InterFonts::get().musicSignTypeface;
    const auto interFace = InterFonts::get().regularTypeface;
    const std::pair<int, bool> runs[] = { { 1, false }, { 1, true }, { 3, false }, { 1, true }, { 1, false } };
    for (int i = 0; i < 5; ++i)
    {
        const auto& attribute = text.getAttribute (i);
        EXPECT_EQ (attribute.range.getLength(), runs[i].first) << i;
        EXPECT_EQ (attribute.font.getTypefacePtr(), runs[i].second ? signFace : interFace) << i;
        EXPECT_FLOAT_EQ (attribute.font.getHeight(), 9.0f);
        EXPECT_EQ (attribute.colour, juce::Colours::white);
    }
    EXPECT_EQ (text.getText(), "D" + flat + " 13" + sharp + "9");
}

TEST (MusicText, WidthIsTheSumOfTheRuns)
{
    const auto font = InterFonts::bold (11.0f);
    const auto signs = InterFonts::musicSigns (11.0f);
    EXPECT_FLOAT_EQ (musicTextWidth ("F# diatonic", font), font.getStringWidthFloat ("F# diatonic"));
    // The flat is measured in the sign face at the same height, 11, and added to the widths of the
    // letters around it.
    EXPECT_FLOAT_EQ (musicTextWidth ("E" + flat + "m", font),
                     font.getStringWidthFloat ("E") + signs.getStringWidthFloat (flat) + font.getStringWidthFloat ("m"));
    EXPECT_EQ (musicTextWidth ({}, font), 0.0f);
}

TEST (MusicText, DrawsTheSignsWithInk)
{
    // Each sign alone: the sign face's glyph, not the empty box of a face without it.
    for (const auto& sign : { flat, sharp })
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (image);
            drawMusicText (g, sign, InterFonts::regular (30.0f), juce::Colours::white, { 0.0f, 0.0f, 40.0f, 40.0f },
                           juce::Justification::centred);
        }
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (InterFonts::musicSigns (30.0f), sign, 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath (outline);
        // An empty outline would mean that the sign face has no shape for this character.
        EXPECT_FALSE (outline.isEmpty());
        int inked = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                inked += image.getPixelAt (x, y).getAlpha() >= 0x80 ? 1 : 0;
        EXPECT_GT (inked, 20);
    }
}
