#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The glyph of a scale family, filled in one colour: a wide bar (acoustic), a hexagon (diatonic),
// two slanted quadrilaterals (harmonic major and minor), a 12-gon (octatonic), a triangle
// (hexatonic) and a tall bar (whole tone). Message thread only.
class ScaleShape : public juce::Component
{
public:
    ScaleShape() = default;

    void setScale (int root, int family, juce::Colour colour);
    int getRoot() const noexcept { return root; }
    int getFamily() const noexcept { return family; }
    juce::Colour getColour() const noexcept { return colour; }

    // The colour of the glyph for a scale: greys by root for the symmetric families, else the
    // palette colour of the root.
    static juce::Colour colourFor (int root, int family);

    // The outline of the glyph in a w × h box (empty for an unknown family).
    static juce::Path outlineFor (int family, float w, float h);

    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    int root = 0;
    int family = 0;
    juce::Colour colour { 0x00000000 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleShape)
};
