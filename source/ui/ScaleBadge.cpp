/*
 * Shows the current scale and chord beside a scale glyph, with titles at the left and the sync
 * state at the right. update() copies the processor's shared state into texts and a flag, and
 * paint() works from those copies, so a change appears only after update() has run. The glyph is a
 * child component placed by resized(), while paint() places the texts; both use computeLayout(),
 * which keeps them aligned.
 */
#include "ui/ScaleBadge.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/ChordNameTable.h"
#include "ui/HarmonyNames.h"
#include "ui/InterFonts.h"
#include "ui/MusicText.h"
#include "ui/PitchClassPalette.h"

namespace
{
constexpr int glyphSize = 36;
constexpr int glyphAndGap = 48;     // glyph plus the space around the text column
constexpr int textOffset = 44;      // from the glyph's left edge to the texts

juce::Font scaleFont() { return InterFonts::bold (11.0f); }
juce::Font detailFont() { return InterFonts::regular (9.0f); }
} // namespace

ScaleBadge::ScaleBadge (ORVELAudioProcessor& p)
    : processor (p)
{
    addAndMakeVisible (shape);
}

void ScaleBadge::update()
{
    const int root = processor.sharedRoot.load();
    const int family = processor.sharedScaleFamily.load();
    const int chordRoot = pitchClassOfRoot (processor.sharedChordRoot.load());
    const int mask = processor.sharedChordMask.load();

    shape.setScale (root, family, ScaleShape::colourFor (root, family));
    scaleText = noteNameSharp (root) + " " + scaleFamilyName (family);

    // A chord name held by the processor comes first, then a name looked up from the chord mask.
    // With neither, the scale's root is shown as a major chord.
    const auto companionName = processor.getChordName();
    if (companionName.isNotEmpty())
        chordText = prettyChordType (noteNameFlat (chordRoot), companionName);
    else if (mask != 0)
        chordText = ChordNameTable::get().nameFor (chordRoot, mask);
    else
        chordText = noteNameSharp (root) + "maj";

    synced = processor.syncEnabled.load();

    repaint();
    // The block is centred by text width, so new texts move the glyph even though the badge's own
    // size has not changed.
    resized();
}

ScaleBadge::Layout ScaleBadge::computeLayout() const
{
    Layout layout;
    // The cast drops the fraction of a pixel; paint() makes its text areas 4 wider than the column
    // to make up for it.
    const int a = (int) musicTextWidth (scaleText, scaleFont());
    const int b = (int) musicTextWidth (chordText, detailFont());
    layout.textColumn = juce::jmax (a, b);
    // In a badge 400 wide with a text column of 80, the block is 128 wide and starts at 136. The
    // glyph spans 136 to 172 and the texts start at 180.
    layout.blockX = (getWidth() - (layout.textColumn + glyphAndGap)) / 2;
    layout.blockY = (getHeight() - 32) / 2;
    return layout;
}

void ScaleBadge::resized()
{
    const auto layout = computeLayout();
    shape.setBounds (layout.blockX, (getHeight() - glyphSize) / 2, glyphSize, glyphSize);
}

void ScaleBadge::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 6.0f);
    g.setColour (juce::Colour (0x1affffff));
    // The half-pixel inset puts the one-pixel stroke on whole pixels.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), 6.0f, 1.0f);

    const auto layout = computeLayout();
    const int x0 = layout.blockX, y0 = layout.blockY, t = layout.textColumn;

    g.setColour (juce::Colours::white);
    g.setFont (InterFonts::regular (20.0f));
    // The width of x0 - 16 from x = 12 ends the titles 4 pixels before the glyph.
    g.drawText ("Keyloom", 12, y0, x0 - 16, 16, juce::Justification::centredLeft, true);
    g.setFont (InterFonts::bold (20.0f));
    g.drawText ("Mote Garden", 12, y0 + 16, x0 - 16, 16, juce::Justification::centredLeft, true);

    const int linkX = x0 + t + glyphAndGap;
    g.setFont (detailFont());
    if (synced)
    {
        g.setColour (juce::Colour (0xff2ecc71));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0x25cf) + " Synced",
                    linkX, 0, w - linkX - 12, h, juce::Justification::centredRight, true);
    }
    else
    {
        g.setColour (juce::Colour (0x80ffffff));
        g.drawText ("Not connected", linkX, 0, w - linkX - 12, h, juce::Justification::centredRight, true);
    }

    const float textX = (float) (x0 + textOffset);
    drawMusicText (g, scaleText, scaleFont(), juce::Colours::white,
                   { textX, (float) y0, (float) (t + 4), 16.0f }, juce::Justification::centredLeft);
    drawMusicText (g, chordText, detailFont(), juce::Colour (0xccffffff),
                   { textX, (float) (y0 + 18), (float) (t + 4), 14.0f }, juce::Justification::centredLeft);
}
