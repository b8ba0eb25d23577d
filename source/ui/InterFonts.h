#pragma once

#include <juce_graphics/juce_graphics.h>

// The embedded typefaces every text of the interface is made from: Inter regular and bold, and
// DejaVu Sans for the music signs Inter lacks (flat and sharp). Built once on first use; get() is
// safe from any thread, fonts are made and used on the message thread.
class InterFonts
{
public:
    static const InterFonts& get();

    // Inter at the given height, with extra kerning factor -0.005.
    static juce::Font regular (float height);
    static juce::Font bold (float height);
    // The face that carries U+266D and U+266F, at the given height and the same kerning.
    static juce::Font musicSigns (float height);

    // True only when both Inter faces were made from the embedded data.
    bool isLoaded() const noexcept { return loaded; }

    juce::Typeface::Ptr regularTypeface, boldTypeface, musicSignTypeface;

private:
    InterFonts();

    bool loaded = false;
};
