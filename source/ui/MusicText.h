#pragma once

#include <juce_graphics/juce_graphics.h>

// Texts that may hold the flat and sharp signs (U+266D, U+266F), which the Inter faces lack: those
// two characters are set in InterFonts::musicSigns at the same height, everything else in the given
// font. Message thread.
juce::AttributedString makeMusicText (const juce::String& text, const juce::Font& font,
                                      juce::Colour colour, juce::Justification justification);

// Width of the text as makeMusicText sets it.
float musicTextWidth (const juce::String& text, const juce::Font& font);

// Draws the text on one line inside the area with the given justification.
void drawMusicText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                    juce::Colour colour, juce::Rectangle<float> area, juce::Justification justification);
