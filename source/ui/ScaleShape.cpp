/*
 * Keeps a scale as root, family and colour and draws it as one filled outline. The family number
 * picks the shape here and, in colourFor(), the colour rule, but setScale() does not derive the
 * colour: its caller passes it in. paint() builds the outline from the current size on each call,
 * so a resize leaves nothing stale.
 */
#include "ui/ScaleShape.h"
#include "ui/PitchClassPalette.h"

#include <array>

namespace
{
juce::Colour grey (juce::uint8 level)
{
    return juce::Colour (level, level, level);
}

// Corners at (cx + r sin a, cy - r cos a), a = start + 2 pi i / n.
juce::Path regularPolygon (int corners, float w, float h, float startAngle)
{
    // The radius comes from the width alone; the height only sets where the centre lies.
    const float cx = w / 2.0f, cy = h / 2.0f, radius = w / 2.0f;
    juce::Path path;
    for (int i = 0; i < corners; ++i)
    {
        const float a = startAngle + juce::MathConstants<float>::twoPi * (float) i / (float) corners;
        const juce::Point<float> corner (cx + radius * std::sin (a), cy - radius * std::cos (a));
        if (i == 0)
            path.startNewSubPath (corner);
        else
            path.lineTo (corner);
    }
    path.closeSubPath();
    return path;
}

juce::Path quadrilateral (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d)
{
    juce::Path path;
    path.addQuadrilateral (a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y);
    return path;
}
} // namespace

void ScaleShape::setScale (int newRoot, int newFamily, juce::Colour newColour)
{
    root = newRoot;
    family = newFamily;
    colour = newColour;
    repaint();
}

juce::Colour ScaleShape::colourFor (int root, int family)
{
    // Brings a negative root into range too: for root -1 and period 3, -1 % 3 is -1, and adding 3
    // gives index 2.
    const auto step = [root] (int period) { return ((root % period) + period) % period; };

    switch (family)
    {
        // Roots a period apart share a grey: 1, 4, 7 and 10 all give 167 here.
        case 4: return grey ((juce::uint8) std::array<int, 3> { 200, 167, 133 }[(size_t) step (3)]);
        case 5: return grey ((juce::uint8) std::array<int, 4> { 167, 133, 100, 200 }[(size_t) step (4)]);
        case 6: return grey ((juce::uint8) std::array<int, 2> { 200, 150 }[(size_t) step (2)]);
        default: return accentColourForRoot (root);
    }
}

juce::Path ScaleShape::outlineFor (int family, float w, float h)
{
    switch (family)
    {
        case 0:
        {
            // The cast drops the fraction to keep the thickness whole: h = 25 gives 17, leaving 4
            // above and 4 below.
            const float k = (float) (int) (0.7f * h);
            juce::Path bar;
            bar.addRectangle (0.0f, (h - k) / 2.0f, w, k);
            return bar;
        }
        case 1: return regularPolygon (6, w, h, 0.0f);
        case 2: return quadrilateral ({ 0.0f, h }, { 0.0f, 0.3f * h }, { w, 0.0f }, { w, 0.7f * h });
        case 3: return quadrilateral ({ w, h }, { w, 0.3f * h }, { 0.0f, 0.0f }, { 0.0f, 0.7f * h });
        case 4: return regularPolygon (12, w, h, 0.0f);
        // Starting a quarter turn back puts the first corner at the middle of the left edge, so
        // the triangle points left.
        case 5: return regularPolygon (3, w, h, -juce::MathConstants<float>::halfPi);
        case 6:
        {
            const float k = (float) (int) (0.7f * w);
            juce::Path bar;
            bar.addRectangle ((w - k) / 2.0f, 0.0f, k, h);
            return bar;
        }
        default: return {};
    }
}

void ScaleShape::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.fillPath (outlineFor (family, (float) getWidth(), (float) getHeight()));
}
