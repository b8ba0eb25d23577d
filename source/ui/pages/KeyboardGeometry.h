#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the on-screen piano's 88 keys (MIDI 21 to 108) and its three areas lie. Pure layout
// maths, any thread.
namespace KeyboardGeometry
{
constexpr int lowestKey = 21;
constexpr int highestKey = 108;
constexpr int numWhiteKeys = 52;

// Pitch classes 1, 3, 6, 8 and 10 (0x54a as a mask).
constexpr juce::uint16 blackKeyMask = 0x54a;
bool isBlackKey (int key) noexcept;
// The number of white keys from 21 to the key (0..127), less 1 (key 21 is 0; a black key shares
// the index of the white key below it).
int whiteIndex (int key) noexcept;

// The view's areas for its bounds: the keys at the bottom, the zone strip right above them and,
// 2 px higher, the pitch markers.
struct Areas
{
    juce::Rectangle<int> keys, strip, markers;
};
Areas areasFor (juce::Rectangle<int> bounds) noexcept;

// The keys drawn across an area, each white key a 52nd of its width.
class Keys
{
public:
    explicit Keys (juce::Rectangle<float> keysArea) noexcept : area (keysArea) {}

    float whiteKeyWidth() const noexcept { return area.getWidth() / (float) numWhiteKeys; }
    float keyCentre (int key) const noexcept;
    juce::Rectangle<float> keyBounds (int key) const noexcept;
    // The key 21..108 under the point (black keys first), -1 for none or outside the area.
    int keyAt (juce::Point<float> point) const noexcept;
    // The velocity of a press at height y on the key: 0.3 at its top to 1.0 at its bottom.
    float pressVelocity (int key, float y) const noexcept;
    // The key 21..108 whose centre is nearest to x, the lower one on a tie.
    int nearestKey (float x) const noexcept;

    // Strip edges of a zone's lowest and highest key.
    float zoneLeftEdge (int loKey) const noexcept;
    float zoneRightEdge (int hiKey) const noexcept;
    // The x of a fractional key, linear between key centres; half a white key per key beyond
    // the ends, clamped to 20..109.
    float pitchPosition (double pitch) const noexcept;

    const juce::Rectangle<float>& getArea() const noexcept { return area; }

private:
    float keyPosition (int key) const noexcept;

    juce::Rectangle<float> area;
};
} // namespace KeyboardGeometry
