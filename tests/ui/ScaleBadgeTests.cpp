/*
 * Checks how the harmony state held by the processor is shown. ScaleShape draws a coloured glyph
 * for a root and a scale family; ScaleBadge combines that glyph with the scale text, the chord
 * text and the link state. The badge takes over the processor's shared fields in update(), so a
 * test writes the fields, calls update(), and only then reads the getters or paints. The glyph
 * tests need no processor.
 */
#include "UiTestSupport.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/PitchClassPalette.h"
#include "ui/ScaleBadge.h"

#include <cstring>

using uitest::pixelIs;

namespace
{
// Built from code points, so the expected texts do not depend on the encoding of the source file.
const juce::String flat = juce::String::charToString ((juce::juce_wchar) 0x266d);
const juce::String sharp = juce::String::charToString ((juce::juce_wchar) 0x266f);

// The processor's copy of the companion's state, as the harmony link leaves it.
void setHarmony (ORVELAudioProcessor& p, int root, int family, int chordRoot, int mask, const char* name = "")
{
    p.sharedRoot = root;
    p.sharedScaleFamily = family;
    p.sharedChordRoot = chordRoot;
    p.sharedChordMask = (uint16_t) mask;
    // strncpy writes no terminator when the name fills the space it is given. Clearing the array
    // and copying at most size - 1 characters keeps the last byte zero.
    std::memset (p.sharedChordName, 0, sizeof (p.sharedChordName));
    std::strncpy (p.sharedChordName, name, sizeof (p.sharedChordName) - 1);
}

// The processor has to be declared before the badge: members are built in order, and the badge is
// constructed with a reference to it. The fixed size gives the pixel positions used in the tests.
struct BadgeFixture : ::testing::Test
{
    BadgeFixture() { badge.setSize (892, 48); }

    ORVELAudioProcessor processor;
    ScaleBadge badge { processor };
};

juce::Image paintShape (int root, int family)
{
    ScaleShape shape;
    shape.setSize (36, 36);
    shape.setScale (root, family, ScaleShape::colourFor (root, family));
    return uitest::paint (shape);
}
} // namespace

TEST (ScaleShape, ColourByFamilyAndRoot)
{
    const auto grey = [] (int level) { return juce::Colour ((juce::uint8) level, (juce::uint8) level, (juce::uint8) level); };
    struct Case
    {
        int root, family;
        juce::Colour colour;
    };
    // Families 4, 5 and 6 repeat their greys every 3, 4 and 2 roots, so in family 4 roots 0 and 3
    // share a grey and -1 counts as 2. The other families, unknown ones included, take the accent
    // colour of the root wrapped into 0..11: 14 becomes 2 and -1 becomes 11.
    const Case cases[] = {
        { 0, 4, grey (200) }, { 1, 4, grey (167) }, { 2, 4, grey (133) }, { 3, 4, grey (200) }, { -1, 4, grey (133) },
        { 0, 5, grey (167) }, { 1, 5, grey (133) }, { 2, 5, grey (100) }, { 3, 5, grey (200) }, { 4, 5, grey (167) },
        { 0, 6, grey (200) }, { 1, 6, grey (150) }, { 11, 6, grey (150) },
        { 6, 1, juce::Colour (0xff08d2d1) }, { 0, 0, juce::Colour (0xffff496d) }, { 7, 2, accentColourForRoot (7) },
        { 9, 3, accentColourForRoot (9) }, { 2, 9, accentColourForRoot (2) }, { 14, 1, accentColourForRoot (2) },
        { -1, -1, accentColourForRoot (11) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ScaleShape::colourFor (c.root, c.family), c.colour) << c.root << " " << c.family;
    EXPECT_EQ (ScaleShape::colourFor (0, 4).getAlpha(), 0xff);
}

TEST (ScaleShape, EachFamilyHasItsGlyph)
{
    struct Case
    {
        int family;
        std::vector<juce::Point<int>> inked, empty;
    };
    // Points are given in the 36 by 36 image. Inked points must have the glyph's colour, and empty
    // ones must be fully transparent, as the shape paints no background.
    const Case cases[] = {
        { 0, { { 1, 18 }, { 34, 18 }, { 18, 7 } }, { { 18, 2 }, { 18, 34 } } },                // wide bar
        { 1, { { 18, 2 }, { 18, 18 }, { 4, 18 } }, { { 1, 18 }, { 35, 18 }, { 2, 2 } } },       // hexagon, corner up
        { 2, { { 34, 2 }, { 2, 34 }, { 18, 18 } }, { { 2, 2 }, { 34, 34 } } },                  // rises to the right
        { 3, { { 2, 2 }, { 34, 34 }, { 18, 18 } }, { { 34, 2 }, { 2, 34 } } },                  // its mirror image
        { 4, { { 34, 18 }, { 18, 1 }, { 1, 18 } }, { { 3, 3 }, { 33, 33 } } },                  // 12-gon
        { 5, { { 4, 18 }, { 20, 18 } }, { { 31, 18 }, { 4, 4 }, { 4, 32 } } },                  // triangle, corner left
        { 6, { { 18, 1 }, { 18, 34 }, { 7, 18 } }, { { 2, 18 }, { 34, 18 } } },                 // tall bar
    };
    for (const auto& c : cases)
    {
        const int root = 3;
        const auto image = paintShape (root, c.family);
        const auto colour = ScaleShape::colourFor (root, c.family);
        for (auto p : c.inked)
            EXPECT_TRUE (pixelIs (image, p.x, p.y, colour)) << "family " << c.family;
        for (auto p : c.empty)
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << "family " << c.family << " at " << p.x << "," << p.y;
    }

    // An unknown family draws nothing: all 1296 pixels stay transparent.
    const auto unknown = paintShape (3, 9);
    EXPECT_EQ (uitest::countNear (unknown, unknown.getBounds(), juce::Colours::transparentBlack, 0), 36 * 36);
}

TEST_F (BadgeFixture, ScaleAndChordFromTheSharedCopy)
{
    struct Case
    {
        int root, family, chordRoot, mask;
        const char* name;
        juce::String scaleText, chordText;
    };
    // A companion name wins over the mask and is cut to the part between "_" and "-", so "_m7-13"
    // gives "m7". Without a name the mask decides: 0x291 sets bits 0, 4, 7 and 9, which counted
    // from C are C, E, G and A, the notes of A m7. An empty mask gives the chord root with "maj".
    // Pitch class 1 is written C# in the scale text but with a flat, as D, in the chord text.
    const Case cases[] = {
        { 6, 1, 6, 0, "", "F# diatonic", "F#maj" },
        { 2, 6, 2, 0, "", "D whole tone", "Dmaj" },
        { 0, 9, 0, 0, "", "C unknown", "Cmaj" },
        { 4, 0, 9, 0x2c3, "", "E acoustic", "A 13" + sharp + "9" },
        { 0, 1, 0, 0x491, "", "C diatonic", "C 7" },
        { 9, 3, 9, 0x291, "", "A harmonic minor", "A m7" },
        { 0, 1, 0, 0x091, "", "C diatonic", "" },                                  // a triad has no name
        { 0, 1, 2, 0x091, "_m7-13", "C diatonic", "D m7" },                         // the companion's name wins
        { 1, 2, 1, 0, "cs_M7-0", "C# harmonic major", "D" + flat + " M7" },
        { 11, 4, 14, 0x491, "", "B octatonic", "D 7" },                             // chord root wrapped
    };
    for (const auto& c : cases)
    {
        setHarmony (processor, c.root, c.family, c.chordRoot, c.mask, c.name);
        badge.update();
        EXPECT_EQ (badge.getScaleText(), c.scaleText) << c.root << " " << c.family;
        EXPECT_EQ (badge.getChordText(), c.chordText) << c.chordRoot << " " << c.mask << " " << c.name;
        EXPECT_EQ (badge.getShape().getRoot(), c.root);
        EXPECT_EQ (badge.getShape().getFamily(), c.family);
        EXPECT_EQ (badge.getShape().getColour(), ScaleShape::colourFor (c.root, c.family));
    }
}

// The block is the 36-pixel glyph, a 12-pixel gap and the text column.
TEST_F (BadgeFixture, GlyphSitsLeftOfTheCentredTexts)
{
    setHarmony (processor, 6, 1, 6, 0);
    badge.update();
    const auto shape = badge.getShape().getBounds();
    EXPECT_EQ (shape.getWidth(), 36);
    EXPECT_EQ (shape.getHeight(), 36);
    EXPECT_EQ (shape.getY(), 6);
    // The glyph and the text column form one block centred in the badge.
    const int textColumn = badge.getWidth() - 48 - 2 * shape.getX();
    EXPECT_GE (textColumn, 40);
    EXPECT_LE (std::abs (textColumn - 60), 30);

    const auto image = uitest::paint (badge);
    EXPECT_TRUE (pixelIs (image, shape.getCentreX(), shape.getCentreY(), juce::Colour (0xff08d2d1)));
    EXPECT_TRUE (pixelIs (image, badge.getWidth() - 6, 24, juce::Colours::black));
    EXPECT_TRUE (pixelIs (image, shape.getX() - 10, 4, juce::Colours::black));
    // Texts: white ink right of the glyph.
    EXPECT_GT (uitest::countNear (image, { shape.getX() + 44, 8, textColumn + 4, 16 }, juce::Colours::white, 60), 5);
}

// Setting the flag alone changes nothing in the badge; each change needs update() and a new paint.
TEST_F (BadgeFixture, LinkStateOnTheRight)
{
    const juce::Rectangle<int> right (badge.getWidth() - 150, 0, 150, badge.getHeight());
    const juce::Colour green (0xff2ecc71);

    processor.syncEnabled = true;
    badge.update();
    EXPECT_TRUE (badge.isSynced());
    auto image = uitest::paint (badge);
    EXPECT_GT (uitest::countNear (image, right, green, 12), 5);

    processor.syncEnabled = false;
    badge.update();
    EXPECT_FALSE (badge.isSynced());
    image = uitest::paint (badge);
    // The tolerance is wider than in the check for green above: its presence has to be exact, its
    // absence must hold for similar shades as well.
    EXPECT_EQ (uitest::countNear (image, right, green, 40), 0);
    // Half-transparent white text on black: mid greys, nothing near full white.
    EXPECT_GT (uitest::countNear (image, right, juce::Colour (0xff808080), 40), 5);
    EXPECT_EQ (uitest::countNear (image, right, juce::Colours::white, 40), 0);
}
