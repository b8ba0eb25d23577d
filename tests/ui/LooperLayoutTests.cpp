/*
 * Pins down the integer geometry of the Looper page from the outside in: the page is split into a
 * controls bar, a master strip and a grid of pad cards, each card into its controls, and each
 * strip into buttons. The layout functions need only sizes, counts and modes and return
 * rectangles, so no component is created. Each level has its own origin, and a size found at one
 * level feeds the next: a card's size selects the strip layout, whose preferred height then goes
 * into the card's layout. Divisions round down, which can leave a pixel unused at the far edge.
 */
#include <gtest/gtest.h>

#include "engines/LooperStepInput.h"
#include "ui/pages/LooperPageLayout.h"
#include "ui/pages/LooperStripLayout.h"

using R = juce::Rectangle<int>;

namespace
{
constexpr int buttonsMode = LooperStepInput::buttons;
constexpr int keyboardMode = LooperStepInput::keyboard;
constexpr int bendMode = LooperStepInput::bend;

// The Looper page's size inside the editor's tab.
constexpr int pageWidth = 898, pageHeight = 613;
} // namespace

TEST (LooperPageLayout, FourPadsOnTheEditorsPage)
{
    // Margins and gaps are 8 px. Cards start at x 8 + 64 + 8 = 80, which leaves 898 - 80 - 8 = 810
    // px, so two columns get (810 - 8) / 2 = 401 each. Two rows share 561 px: (561 - 8) / 2 = 276
    // rounded down, so the lower cards end at 604, one pixel above the master strip's end.
    const auto page = layoutLooperPage (pageWidth, pageHeight, 4);
    EXPECT_EQ (page.bar, R (0, 0, 898, 36));
    EXPECT_EQ (page.masterStrip, R (8, 44, 64, 561));
    ASSERT_EQ (page.cards.size(), 4u);
    EXPECT_EQ (page.cards[0], R (80, 44, 401, 276));
    EXPECT_EQ (page.cards[1], R (489, 44, 401, 276));
    EXPECT_EQ (page.cards[2], R (80, 328, 401, 276));
    EXPECT_EQ (page.cards[3], R (489, 328, 401, 276));
}

TEST (LooperPageLayout, GridsAndStripModesByPadCount)
{
    struct Case
    {
        int pads, columns, rows;
        R lastCard;
        int stripMode;
    };
    // Cards fill row by row, so with 5 pads the last is in row 1, column 1: x 80 + 264 + 8 = 352.
    // Cards 401 px or more wide get the wide strip and those of 264 or 196 the narrow one, but at
    // a height of 181 both of these widths get the short one.
    const Case cases[] = {
        { 1, 1, 1, R (80, 44, 810, 561), wideStripLayout },
        { 2, 2, 1, R (489, 44, 401, 561), wideStripLayout },
        { 3, 3, 1, R (624, 44, 264, 561), narrowStripLayout },
        { 5, 3, 2, R (352, 328, 264, 276), narrowStripLayout },
        { 6, 3, 2, R (624, 328, 264, 276), narrowStripLayout },
        { 8, 4, 2, R (692, 328, 196, 276), narrowStripLayout },
        { 9, 3, 3, R (624, 422, 264, 181), shortStripLayout },
        { 10, 4, 3, R (284, 422, 196, 181), shortStripLayout },
        { 12, 4, 3, R (692, 422, 196, 181), shortStripLayout },
    };
    for (const auto& c : cases)
    {
        const auto grid = padGridFor (c.pads);
        EXPECT_EQ (grid.columns, c.columns) << c.pads;
        EXPECT_EQ (grid.rows, c.rows) << c.pads;

        const auto page = layoutLooperPage (pageWidth, pageHeight, c.pads);
        ASSERT_EQ ((int) page.cards.size(), c.pads);
        EXPECT_EQ (page.cards.back(), c.lastCard) << c.pads;
        EXPECT_EQ (stripLayoutModeForCard (c.lastCard.getWidth(), c.lastCard.getHeight()), c.stripMode) << c.pads;
    }
}

TEST (LooperPageLayout, CountsOutsideTheRangeAndTinyPagesStayInBounds)
{
    // Pad counts are clamped to 1..12, so the page has at least one card.
    EXPECT_EQ (layoutLooperPage (pageWidth, pageHeight, 0).cards.size(), 1u);
    EXPECT_EQ (layoutLooperPage (pageWidth, pageHeight, 13).cards.size(), 12u);

    for (const auto& [w, h] : { std::pair { 0, 0 }, std::pair { 10, 20 }, std::pair { 70, 40 } })
    {
        const auto page = layoutLooperPage (w, h, 12);
        EXPECT_GE (page.masterStrip.getWidth(), 0);
        EXPECT_GE (page.masterStrip.getHeight(), 0);
        for (const auto& card : page.cards)
        {
            EXPECT_GE (card.getWidth(), 0) << w << "x" << h;
            EXPECT_GE (card.getHeight(), 0) << w << "x" << h;
        }
    }
}

TEST (LooperPageLayout, CardInButtonsMode)
{
    // The strip's 22 px sit 4 px above the card's bottom, at 276 - 4 - 22 = 250, and the step
    // column and play button both end 4 px above that, at 246. The play button takes the height
    // left over: 246 - 156 = 90.
    const auto card = layoutPadCard (401, 276, stripPreferredHeight (wideStripLayout, buttonsMode));
    EXPECT_EQ (card.folderButton, R (4, 4, 393, 20));
    EXPECT_EQ (card.stepColumn, R (4, 28, 30, 218));
    EXPECT_EQ (card.infoLine, R (34, 28, 363, 18));
    EXPECT_EQ (card.waveformBox, R (34, 46, 367, 60));
    EXPECT_EQ (card.nextButton, R (38, 108, 26, 22));
    EXPECT_EQ (card.randomButton, R (67, 108, 26, 22));
    EXPECT_EQ (card.modeButton, R (96, 108, 26, 22));
    EXPECT_EQ (card.noteSourceBox, R (126, 108, 271, 22));
    EXPECT_EQ (card.volumeSlider, R (38, 134, 359, 18));
    EXPECT_EQ (card.playButton, R (38, 156, 359, 90));
    EXPECT_EQ (card.stripControls, R (4, 250, 393, 22));
}

TEST (LooperPageLayout, CardWaveformHeightFollowsTheRoomLeft)
{
    // The room below the info line decides the waveform's height: 14 up to 89 px, then the room
    // less 76, and 60 from 137 px on.
    struct Case
    {
        int cardHeight, room, waveHeight;
    };
    for (const auto& c : { Case { 276, 200, 60 }, Case { 240, 164, 60 }, Case { 200, 124, 48 }, Case { 181, 105, 29 },
                           Case { 170, 94, 18 }, Case { 160, 84, 14 }, Case { 80, 4, 4 }, Case { 40, 0, 0 } })
    {
        // The strip is 22 px high in these cases, so the fixed parts take 4 + 20 + 4 + 18 + 4 + 22
        // + 4 = 76 px and the room is the card's height less 76: 200 - 76 = 124, which gives a
        // waveform of 124 - 76 = 48. With less than 14 px of room the waveform gets just what
        // there is, down to 0.
        const int preferred = stripPreferredHeight (stripLayoutModeForCard (401, c.cardHeight), buttonsMode);
        const auto card = layoutPadCard (401, c.cardHeight, preferred);
        EXPECT_EQ (card.stepColumn.getHeight() - card.infoLine.getHeight(), c.room) << c.cardHeight;
        EXPECT_EQ (card.waveformBox.getHeight(), c.waveHeight) << c.cardHeight;
        EXPECT_GE (card.playButton.getHeight(), 0) << c.cardHeight;
        EXPECT_LE (card.stripControls.getBottom(), c.cardHeight) << c.cardHeight;
    }
}

TEST (LooperStripLayout, WideKeyboardStrip)
{
    // The channel button and a 3 px gap leave 326 px for three mode buttons. Their edges are
    // thirds rounded down, 0, 108, 217 and 326, so the widths differ by a pixel but leave no gap
    // between them.
    const auto strip = layoutStrip (wideStripLayout, keyboardMode, 393, 47);
    EXPECT_EQ (strip.modeButtons[0], R (0, 0, 108, 22));
    EXPECT_EQ (strip.modeButtons[1], R (108, 0, 109, 22));
    EXPECT_EQ (strip.modeButtons[2], R (217, 0, 109, 22));
    EXPECT_EQ (strip.channelButton, R (329, 0, 64, 22));
    EXPECT_EQ (strip.neutralButton, R (0, 25, 259, 22));
    EXPECT_EQ (strip.neutralLabel, R (262, 25, 48, 22));
    EXPECT_EQ (strip.learnButton, R (313, 25, 80, 22));
}

TEST (LooperStripLayout, RowsByLayoutAndMode)
{
    // Buttons mode has no channel button: the mode buttons share the whole row.
    const auto wideButtons = layoutStrip (wideStripLayout, buttonsMode, 393, 22);
    EXPECT_EQ (wideButtons.modeButtons[2].getRight(), 393);
    EXPECT_TRUE (wideButtons.channelButton.isEmpty());

    const auto narrowBend = layoutStrip (narrowStripLayout, bendMode, 256, 22);
    EXPECT_EQ (narrowBend.channelButton, R (206, 0, 50, 22));
    EXPECT_EQ (narrowBend.modeButtons[2].getRight(), 203);
    const auto narrowKeys = layoutStrip (narrowStripLayout, keyboardMode, 256, 47);
    EXPECT_EQ (narrowKeys.learnButton, R (206, 25, 50, 22));
    EXPECT_EQ (narrowKeys.neutralButton, R (0, 25, 203, 22));
    EXPECT_TRUE (narrowKeys.neutralLabel.isEmpty());

    // The short layout keeps to one row with a single cycle button in place of the three mode
    // buttons; the neutral button takes the width between its neighbours, 188 - 92 - 3 - 44 = 49.
    const auto shortKeys = layoutStrip (shortStripLayout, keyboardMode, 188, 22);
    EXPECT_EQ (shortKeys.cycleButton, R (0, 0, 40, 22));
    EXPECT_EQ (shortKeys.channelButton, R (43, 0, 46, 22));
    EXPECT_EQ (shortKeys.learnButton, R (144, 0, 44, 22));
    EXPECT_EQ (shortKeys.neutralButton, R (92, 0, 49, 22));
    const auto shortButtons = layoutStrip (shortStripLayout, buttonsMode, 188, 22);
    EXPECT_EQ (shortButtons.neutralButton, R (43, 0, 145, 22));

    // The master strip stacks its controls: three rows of 22 end at 66, and a gap of 6 puts the
    // channel button at 72.
    const auto master = layoutStrip (masterStripLayout, keyboardMode, 64, 159);
    EXPECT_EQ (master.modeButtons[0], R (0, 0, 64, 22));
    EXPECT_EQ (master.modeButtons[1], R (0, 22, 64, 22));
    EXPECT_EQ (master.modeButtons[2], R (0, 44, 64, 22));
    EXPECT_EQ (master.channelButton, R (0, 72, 64, 22));
    EXPECT_EQ (master.neutralLabel, R (0, 97, 64, 12));
    EXPECT_EQ (master.neutralButton, R (0, 109, 64, 22));
    EXPECT_EQ (master.learnButton, R (0, 134, 64, 22));
}

TEST (LooperStripLayout, PreferredHeights)
{
    struct Case
    {
        int layout, mode, height;
    };
    // Two rows and their gap make 22 + 3 + 22 = 47. A master height includes the gap after its
    // last control: 66 + 6 = 72 for buttons, 72 + 22 + 3 = 97 for bend.
    for (const auto& c : { Case { wideStripLayout, keyboardMode, 47 }, Case { wideStripLayout, buttonsMode, 22 },
                           Case { narrowStripLayout, keyboardMode, 47 }, Case { narrowStripLayout, bendMode, 22 },
                           Case { shortStripLayout, keyboardMode, 22 }, Case { shortStripLayout, bendMode, 22 },
                           Case { masterStripLayout, keyboardMode, 159 }, Case { masterStripLayout, bendMode, 97 },
                           Case { masterStripLayout, buttonsMode, 72 } })
        EXPECT_EQ (stripPreferredHeight (c.layout, c.mode), c.height) << c.layout << " " << c.mode;
}

TEST (LooperStripLayout, StepColumnAndMasterStrip)
{
    const auto column = layoutStepColumn (30, 218);
    EXPECT_EQ (column.readout, R (0, 0, 30, 16));
    EXPECT_EQ (column.buttons[0], R (0, 16, 30, 38));
    // The buttons are 38 px high and 40 apart, so the fifth starts at 16 + 4 * 40 = 176.
    EXPECT_EQ (column.buttons[4], R (0, 176, 30, 38));

    // Built up from the bottom: source button at 561 - 24 = 537, caption at 523, strip at 523 - 72
    // = 451. The step column gets the rest below the title, less an 8 px gap: 451 - 8 - 14 = 429.
    const auto master = layoutMasterStrip (64, 561, 72);
    EXPECT_EQ (master.title, R (0, 0, 64, 14));
    EXPECT_EQ (master.sourceButton, R (0, 537, 64, 24));
    EXPECT_EQ (master.caption, R (0, 523, 64, 14));
    EXPECT_EQ (master.stripControls, R (0, 451, 64, 72));
    EXPECT_EQ (master.stepColumn, R (0, 14, 64, 429));

    // A strip taller than the room takes what is left.
    const auto low = layoutMasterStrip (64, 100, 159);
    // Title, caption and source button keep their heights, so 100 - 14 - 14 - 24 = 48 px remain
    // for the strip and none for the step column.
    EXPECT_EQ (low.stripControls, R (0, 14, 64, 48));
    EXPECT_EQ (low.stepColumn.getHeight(), 0);
}

TEST (LooperStripLayout, ControlsBar)
{
    const auto bar = layoutControlsBar (898, 36);
    EXPECT_EQ (bar.playAll, R (4, 4, 55, 28));
    EXPECT_EQ (bar.volumeLabel, R (64, 4, 28, 28));
    EXPECT_EQ (bar.volume, R (94, 4, 66, 28));
    EXPECT_EQ (bar.glide, R (171, 4, 136, 28));
    EXPECT_EQ (bar.padsLabel, R (314, 4, 35, 28));
    EXPECT_EQ (bar.pads, R (351, 4, 59, 28));
    EXPECT_EQ (bar.midiHere, R (419, 4, 80, 28));
    EXPECT_EQ (bar.stepReturn, R (504, 4, 70, 28));
    EXPECT_EQ (bar.bendRange, R (579, 4, 92, 28));
    EXPECT_EQ (bar.softenLabel, R (676, 4, 44, 28));
    EXPECT_EQ (bar.soften, R (722, 4, 70, 28));

    // A narrow bar gives the last groups what is left.
    const auto narrow = layoutControlsBar (300, 36);
    // The usable width ends at 300 - 4 = 296, before the pads group's usual start at 314, so its
    // box shrinks to zero width rather than a negative one.
    EXPECT_EQ (narrow.pads.getWidth(), 0);
    EXPECT_EQ (narrow.soften.getWidth(), 0);
    EXPECT_LE (narrow.glide.getRight(), 296);
}
