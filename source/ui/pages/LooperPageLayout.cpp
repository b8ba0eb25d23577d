/*
 * Turns pixel sizes into the rectangles of the Looper page and of a single pad card. The page
 * takes the bar off the top and the master strip off the left, then divides what is left by the
 * grid that padGridFor picks. A card reserves its header at the top and its strip controls at the
 * bottom, then stacks the other parts in the room between. Parts that run out of space shrink
 * towards zero.
 */
#include "ui/pages/LooperPageLayout.h"
#include "engines/LooperEngine.h"

namespace
{
constexpr int maxPads = LooperEngine::numPads;
constexpr int gridGap = 8;

int atLeastZero (int v) noexcept { return juce::jmax (0, v); }
} // namespace

// The count is clamped first, so 0 gives 1 x 1 and 20 gives 4 x 3. Counts that do not fill their
// grid leave the last cells empty: 5 pads on 3 x 2 leave one.
PadGrid padGridFor (int padCount)
{
    switch (juce::jlimit (1, maxPads, padCount))
    {
        case 1:  return { 1, 1 };
        case 2:  return { 2, 1 };
        case 3:  return { 3, 1 };
        case 4:  return { 2, 2 };
        case 5:
        case 6:  return { 3, 2 };
        case 7:
        case 8:  return { 4, 2 };
        case 9:  return { 3, 3 };
        default: return { 4, 3 };
    }
}

LooperPageLayout layoutLooperPage (int width, int height, int padCount)
{
    LooperPageLayout layout;

    const int barHeight = juce::jmin (height, 36);
    layout.bar = { 0, 0, width, barHeight };

    const int inner = atLeastZero (width - 16);
    const int stripWidth = juce::jmin (inner, 64);
    const int areaHeight = atLeastZero (height - barHeight - 16);
    const int top = barHeight + 8;
    layout.masterStrip = { 8, top, stripWidth, areaHeight };

    // The gap gives way before the card area could go negative: with an inner width of 68 the
    // strip takes 64, the gap 4 and the cards 0.
    const int gap = juce::jmin (8, inner - stripWidth);
    const int areaX = 8 + stripWidth + gap;
    const int areaWidth = inner - stripWidth - gap;

    const auto grid = padGridFor (padCount);
    // n columns have n - 1 gaps, hence the one gap added back. A page 900 wide leaves 812 for the
    // cards, so 4 columns are (812 - 32 + 8) / 4 = 197 px each; pixels lost to the integer
    // division stay free at the right edge.
    const int cellWidth = (areaWidth - gridGap * grid.columns + gridGap) / grid.columns;
    const int cellHeight = (areaHeight - gridGap * grid.rows + gridGap) / grid.rows;

    const int count = juce::jlimit (1, maxPads, padCount);
    for (int i = 0; i < count; ++i)
    {
        // Cells fill row by row: on 3 columns, index 4 lands in column 1 of row 1.
        const int column = i % grid.columns, row = i / grid.columns;
        layout.cards.emplace_back (areaX + column * (cellWidth + gridGap), top + row * (cellHeight + gridGap),
                                   atLeastZero (cellWidth), atLeastZero (cellHeight));
    }
    return layout;
}

int stripLayoutModeForCard (int width, int height)
{
    // Height is tested first, so a short card gets mode 2 however wide it is.
    if (height <= 229)
        return 2;
    return width >= 330 ? 0 : 1;
}

PadCardLayout layoutPadCard (int width, int height, int stripPreferredHeight)
{
    PadCardLayout l;

    const int inner = atLeastZero (width - 8);
    const int header = juce::jmin (height, 28);
    l.folderButton = { 4, 4, inner, atLeastZero (header - 8) };

    // The strip's preferred height plus 4 px above and below is reserved before the parts in
    // between, which share only the room left over. A card 300 high with a preferred height of 47
    // reserves 55 and leaves 300 - 28 - 55 = 217.
    const int stripHeight = atLeastZero (juce::jmin (height - header, stripPreferredHeight + 8));
    const int room = atLeastZero (height - header - stripHeight);
    l.stripControls = { 4, header + 4 + room, inner, atLeastZero (stripHeight - 8) };

    const int stepWidth = juce::jmin (inner, 30);
    l.stepColumn = { 4, header, stepWidth, room };
    const int x0 = stepWidth + juce::jmin (inner - stepWidth, 4);
    const int rightWidth = atLeastZero (inner - x0);
    l.rightColumnX = x0;
    l.rightColumnWidth = rightWidth;

    const int infoHeight = juce::jmin (room, 18);
    l.infoLine = { x0, header, rightWidth + 4, infoHeight };
    const int below = room - infoHeight;

    // The three ranges join without a jump: 14 px up to 89, then 14 at 90 rising to 60 at 136,
    // then constant. The 76 px held back in the middle range are the 26 px button row, the 22 px
    // slider and 28 px for the play button.
    const int wantedWave = below <= 89 ? 14 : below <= 136 ? below - 76 : 60;
    const int waveHeight = atLeastZero (juce::jmin (below, wantedWave));
    l.waveformBox = { x0, header + infoHeight, rightWidth + 8, waveHeight };

    const int rowHeight = atLeastZero (juce::jmin (below - waveHeight, 26));
    const int rowTop = header + infoHeight + waveHeight + 2;
    juce::Rectangle<int> row (x0 + 4, rowTop, rightWidth, atLeastZero (rowHeight - 4));
    // Each cut shortens the row and stops at its end, so on a narrow card the note source box is
    // the first to lose its width.
    l.nextButton = row.removeFromLeft (26);
    row.removeFromLeft (3);
    l.randomButton = row.removeFromLeft (26);
    row.removeFromLeft (3);
    l.modeButton = row.removeFromLeft (26);
    row.removeFromLeft (4);
    l.noteSourceBox = row;

    const int rest = atLeastZero (below - waveHeight - rowHeight);
    const int sliderRoom = juce::jmin (rest, 22);
    const int sliderTop = header + infoHeight + waveHeight + rowHeight + 2;
    l.volumeSlider = { x0 + 4, sliderTop, rightWidth, atLeastZero (sliderRoom - 4) };
    l.playButton = { x0 + 4, sliderTop + sliderRoom, rightWidth, atLeastZero (rest - sliderRoom - 2) };
    return l;
}
