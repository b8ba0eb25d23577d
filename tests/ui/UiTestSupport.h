/*
 * Renders JUCE components into off-screen images and checks the resulting pixels, so a painting
 * test needs no window. A test paints first, then hands the image to the counting or the
 * single-pixel check; both compare colours with the same per-channel tolerance.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace uitest
{
// Paints a component and its children into a transparent ARGB image of its size.
inline juce::Image paint (juce::Component& component)
{
    // A component without a size still gives a 1 x 1 image, since an image needs at least one
    // pixel each way.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// Paints into an opaque image first filled with the given colour.
inline juce::Image paintOver (juce::Component& component, juce::Colour background)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

// The channels become int before the subtraction, so 250 against 253 gives -3 and passes at the
// default tolerance, while 250 against 254 fails.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Pixels of the area within the tolerance of the colour.
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3)
{
    int count = 0;
    // An area wholly outside the image becomes empty here and counts 0.
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;
    return count;
}

// A point outside the image reads as transparent black and is compared as such.
inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}
} // namespace uitest
