/*
 * Converts MIDI keys and pitches to positions on a drawn piano, and points back to keys.
 * Horizontal positions come from whiteIndex() times the width of one white key, with black keys
 * centred on the border between two whites. Keys holds only its area, so a resized piano needs a
 * new object.
 */
#include "ui/pages/KeyboardGeometry.h"

namespace KeyboardGeometry
{
bool isBlackKey (int key) noexcept
{
    // The remainder of a negative number is negative in C++: key -1 gives -1, which the added 12
    // turns into 11.
    const int pitchClass = ((key % 12) + 12) % 12;
    return (blackKeyMask >> pitchClass) & 1;
}

int whiteIndex (int key) noexcept
{
    // White keys below each pitch class within its octave: C D E F G A B at 0..6.
    static constexpr int whitesBefore[12] { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
    const auto whitesUpTo = [] (int k)   // white keys from key 0 to k
    { return (k / 12) * 7 + whitesBefore[k % 12] + (isBlackKey (k) ? 0 : 1); };
    // Key 60 counts 36 white keys from 0 and key 20 counts 12, so the index is 36 - 12 - 1 = 23.
    // Black key 61 also gives 23.
    return whitesUpTo (juce::jmax (0, key)) - whitesUpTo (lowestKey - 1) - 1;
}

Areas areasFor (juce::Rectangle<int> bounds) noexcept
{
    Areas areas;
    const int h = bounds.getHeight();
    // The 52 px are strip 16, gap 2 and markers 34. At height 250 the keys get 198; below 212 they
    // hold 160 and the markers shrink first.
    areas.keys = bounds.removeFromBottom (juce::jmin (h, juce::jlimit (160, 240, h - 52)));
    areas.strip = bounds.removeFromBottom (juce::jmin (bounds.getHeight(), 16));
    bounds.removeFromBottom (2);
    areas.markers = bounds.removeFromBottom (juce::jmin (bounds.getHeight(), 34));
    return areas;
}

float Keys::keyCentre (int key) const noexcept
{
    const float w = whiteKeyWidth();
    return area.getX() + ((float) whiteIndex (key) + (isBlackKey (key) ? 1.0f : 0.5f)) * w;
}

juce::Rectangle<float> Keys::keyBounds (int key) const noexcept
{
    const float w = whiteKeyWidth();
    if (isBlackKey (key))
        return { keyCentre (key) - 0.3f * w, area.getY(), 0.6f * w, 0.55f * area.getHeight() };
    return { area.getX() + (float) whiteIndex (key) * w, area.getY(), w, area.getHeight() };
}

int Keys::keyAt (juce::Point<float> point) const noexcept
{
    if (! area.contains (point))
        return -1;

    // Black keys overlap the whites, so they are tried first.
    for (const bool black : { true, false })
        for (int key = lowestKey; key <= highestKey; ++key)
            if (isBlackKey (key) == black && keyBounds (key).contains (point))
                return key;
    return -1;
}

float Keys::pressVelocity (int key, float y) const noexcept
{
    const auto bounds = keyBounds (key);
    // The middle of a key gives 0.65. A y above the key falls below 0.3 but stops at 0.1.
    return juce::jlimit (0.1f, 1.0f, 0.3f + 0.7f * (y - bounds.getY()) / juce::jmax (bounds.getHeight(), 1.0f));
}

int Keys::nearestKey (float x) const noexcept
{
    int best = lowestKey;
    for (int key = lowestKey + 1; key <= highestKey; ++key)
        if (std::abs (keyCentre (key) - x) < std::abs (keyCentre (best) - x))
            best = key;
    return best;
}

float Keys::zoneLeftEdge (int loKey) const noexcept
{
    if (loKey <= lowestKey)
        return area.getX();
    // Midway between two centres, so a zone ending at key 60 and one starting at 61 meet without a
    // gap.
    return 0.5f * (keyCentre (loKey - 1) + keyCentre (loKey));
}

float Keys::zoneRightEdge (int hiKey) const noexcept
{
    if (hiKey <= lowestKey - 1)
        return area.getX();
    if (hiKey > highestKey - 1)
        return area.getRight();
    return 0.5f * (keyCentre (hiKey) + keyCentre (hiKey + 1));
}

float Keys::keyPosition (int key) const noexcept
{
    const float halfWhite = 0.5f * whiteKeyWidth();
    if (key < lowestKey)
        return keyCentre (lowestKey) - (float) (lowestKey - key) * halfWhite;
    if (key > highestKey)
        return keyCentre (highestKey) + (float) (key - highestKey) * halfWhite;
    return keyCentre (key);
}

float Keys::pitchPosition (double pitch) const noexcept
{
    const double p = juce::jlimit ((double) lowestKey - 1.0, (double) highestKey + 1.0, pitch);
    const int below = (int) std::floor (p);
    // Pitch 60.5 lies halfway between the centres of keys 60 and 61.
    const auto fraction = (float) (p - below);
    return keyPosition (below) + fraction * (keyPosition (below + 1) - keyPosition (below));
}
} // namespace KeyboardGeometry
