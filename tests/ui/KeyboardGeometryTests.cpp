/*
 * Checks how the keyboard view is divided and how keys, points, zones and pitches map to pixels.
 * Apart from the area test, the tests use one constant keyboard of 52 white keys, 21 to 108, over
 * 520 px, so expected positions can be worked out by hand. The functions build on each other: key
 * centres fix the zone edges, the nearest key and the pitch positions, while key bounds decide
 * hits and velocity.
 */
#include <gtest/gtest.h>

#include "ui/pages/KeyboardGeometry.h"

using namespace KeyboardGeometry;

namespace
{
// White keys exactly 10 px wide, 200 px high, from (0, 100).
const Keys tenPixelKeys ({ 0.0f, 100.0f, 520.0f, 200.0f });
} // namespace

TEST (KeyboardGeometry, AreasFollowTheViewHeight)
{
    struct Row { int height; juce::Rectangle<int> keys, strip, markers; };
    // Space is given out from the bottom up: keys, then a strip of up to 16 px, then after a 2 px
    // gap markers of up to 34 px. At height 200 the keys take 160 and the strip 16, which leaves
    // 24 - 2 = 22 for the markers; at 170 the strip gets the last 10.
    const Row rows[] {
        { 468, { 0, 228, 878, 240 }, { 0, 212, 878, 16 }, { 0, 176, 878, 34 } },
        { 300, { 0, 60, 878, 240 },  { 0, 44, 878, 16 },  { 0, 8, 878, 34 } },
        { 200, { 0, 40, 878, 160 },  { 0, 24, 878, 16 },  { 0, 0, 878, 22 } },
        { 170, { 0, 10, 878, 160 },  { 0, 0, 878, 10 },   { 0, 0, 878, 0 } },
        { 100, { 0, 0, 878, 100 },   { 0, 0, 878, 0 },    { 0, 0, 878, 0 } },
    };
    for (const auto& row : rows)
    {
        const auto areas = areasFor ({ 0, 0, 878, row.height });
        EXPECT_EQ (areas.keys, row.keys) << row.height;
        EXPECT_EQ (areas.strip, row.strip) << row.height;
        EXPECT_EQ (areas.markers.getHeight(), row.markers.getHeight()) << row.height;
        // An area without height is never drawn into, so its position is left open.
        if (row.markers.getHeight() > 0)
        {
            EXPECT_EQ (areas.markers, row.markers) << row.height;
        }
    }
}

TEST (KeyboardGeometry, KeyCentresAndBounds)
{
    struct Row { int key; bool black; int whiteIndex; float centre; juce::Rectangle<float> bounds; };
    // A black key has the index of the white key below it and is centred on that key's right
    // border: 61 has index 23, so its centre is 24 * 10 = 240. It is 6 px wide, so it runs from
    // 237 to 243, and 110 of the 200 px high.
    const Row rows[] {
        { 21,  false, 0,  5.0f,   { 0.0f, 100.0f, 10.0f, 200.0f } },
        { 22,  true,  0,  10.0f,  { 7.0f, 100.0f, 6.0f, 110.0f } },
        { 23,  false, 1,  15.0f,  { 10.0f, 100.0f, 10.0f, 200.0f } },
        { 24,  false, 2,  25.0f,  { 20.0f, 100.0f, 10.0f, 200.0f } },
        { 60,  false, 23, 235.0f, { 230.0f, 100.0f, 10.0f, 200.0f } },
        { 61,  true,  23, 240.0f, { 237.0f, 100.0f, 6.0f, 110.0f } },
        { 66,  true,  26, 270.0f, { 267.0f, 100.0f, 6.0f, 110.0f } },
        { 106, true,  49, 500.0f, { 497.0f, 100.0f, 6.0f, 110.0f } },
        { 107, false, 50, 505.0f, { 500.0f, 100.0f, 10.0f, 200.0f } },
        { 108, false, 51, 515.0f, { 510.0f, 100.0f, 10.0f, 200.0f } },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (isBlackKey (row.key), row.black) << row.key;
        EXPECT_EQ (whiteIndex (row.key), row.whiteIndex) << row.key;
        EXPECT_FLOAT_EQ (tenPixelKeys.keyCentre (row.key), row.centre) << row.key;
        EXPECT_EQ (tenPixelKeys.keyBounds (row.key), row.bounds) << row.key;
    }
}

TEST (KeyboardGeometry, PointsFindBlackKeysFirstAndNothingOutside)
{
    struct Row { juce::Point<float> point; int key; };
    // Black keys overlap white ones, so they must be tried first: x 238 lies within both 60 (230
    // to 240) and 61 (237 to 243). The left and top edges belong to the keys, the right edge does
    // not, and a miss gives -1.
    const Row rows[] {
        { { 238.0f, 150.0f }, 61 },   // upper half: the black key over the border of 60 and 61
        { { 238.0f, 250.0f }, 60 },   // below the black keys: the white key
        { { 236.0f, 150.0f }, 60 },   // left of the black key
        { { 0.0f, 100.0f }, 21 },
        { { 519.0f, 299.0f }, 108 },
        { { 250.0f, 99.0f }, -1 },    // above the keys
        { { 520.0f, 200.0f }, -1 },   // right of them
    };
    for (const auto& row : rows)
        EXPECT_EQ (tenPixelKeys.keyAt (row.point), row.key) << row.point.toString();
}

TEST (KeyboardGeometry, PressHeightGivesTheVelocity)
{
    struct Row { int key; float y; float velocity; };
    // Velocity is 0.3 + 0.7 * depth, with depth measured over the key's own height: y 155 is 55 of
    // 110 px down key 61, giving 0.65. At y 0 the depth is -0.5 and the result -0.05, which is
    // raised to 0.1.
    const Row rows[] {
        { 60, 100.0f, 0.3f }, { 60, 200.0f, 0.65f }, { 60, 300.0f, 1.0f },
        { 61, 155.0f, 0.65f }, { 61, 210.0f, 1.0f },
        { 60, 0.0f, 0.1f },    // far above: clamped
        { 60, 500.0f, 1.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (tenPixelKeys.pressVelocity (row.key, row.y), row.velocity, 1.0e-6f) << row.key << " at " << row.y;
}

TEST (KeyboardGeometry, NearestKeyTakesTheLowerOnATie)
{
    struct Row { float x; int key; };
    // Only x counts, and a position past either end gives the end key, where keyAt() would give
    // -1.
    const Row rows[] {
        { 237.5f, 60 },   // halfway between the centres of 60 (235) and 61 (240)
        { 237.6f, 61 }, { 235.0f, 60 }, { -50.0f, 21 }, { 900.0f, 108 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (tenPixelKeys.nearestKey (row.x), row.key) << row.x;
}

TEST (KeyboardGeometry, ZoneEdgesLieHalfwayBetweenKeyCentres)
{
    struct Row { int lo, hi; float left, right; };
    // An edge is the mean of two neighbouring centres, so a zone ending at 60 and one starting at
    // 61 meet at (235 + 240) / 2 = 237.5 without gap or overlap. The outer edges of 21 and 108 are
    // the ends of the keyboard, and notes beyond them are clamped there.
    const Row rows[] {
        { 60, 60, 230.0f, 237.5f },
        { 61, 64, 237.5f, 260.0f },    // C#3 .. E3: from the 60/61 border to the E3/F3 border
        { 0, 20, 0.0f, 0.0f },         // wholly below the keys
        { 10, 21, 0.0f, 7.5f },
        { 100, 107, 462.5f, 510.0f },
        { 106, 108, 497.5f, 520.0f },
        { 106, 127, 497.5f, 520.0f },
    };
    for (const auto& row : rows)
    {
        EXPECT_FLOAT_EQ (tenPixelKeys.zoneLeftEdge (row.lo), row.left) << row.lo;
        EXPECT_FLOAT_EQ (tenPixelKeys.zoneRightEdge (row.hi), row.right) << row.hi;
    }
}

TEST (KeyboardGeometry, PitchPositionsRunBetweenKeyCentresAndPastTheEnds)
{
    struct Row { double pitch; float x; };
    // Past the end keys a semitone counts as half a white key, 5 px: 108.5 gives 515 + 2.5 =
    // 517.5, and 109 just reaches the right end.
    const Row rows[] {
        { 61.3, 241.5f },    // 30 % of the way from 61 (240) to 62 (245)
        { 60.0, 235.0f }, { 59.5, 230.0f },
        { 20.0, 0.0f }, { 0.0, 0.0f },       // half a white key below 21's centre, clamped
        { 109.0, 520.0f }, { 200.0, 520.0f },
        { 108.5, 517.5f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (tenPixelKeys.pitchPosition (row.pitch), row.x, 1.0e-4f) << row.pitch;
}
