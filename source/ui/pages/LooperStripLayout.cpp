/*
 * Works out the rectangles of the strip controls, the step column, the master strip and the
 * controls bar. Each function starts from the full area and cuts pieces off its edges, so the
 * order of the cuts decides who gets space first. A cut never takes more than is left, which makes
 * late pieces shrink to nothing when space runs out. Pieces that a mode does not use stay empty
 * rectangles.
 */
#include "ui/pages/LooperStripLayout.h"
#include "engines/LooperStepInput.h"

namespace
{
constexpr int rowHeight = 22;
constexpr int rowGap = 3;

int atLeastZero (int v) noexcept { return juce::jmax (0, v); }

// Three pieces: a third of the length, half of what is left, the rest.
template <typename Cut>
std::array<juce::Rectangle<int>, 3> thirds (juce::Rectangle<int> area, int length, Cut cut)
{
    // Taking the last piece as the remainder loses no pixel to rounding: a length of 100 gives 33,
    // (100 - 33) / 2 = 33 and 34.
    std::array<juce::Rectangle<int>, 3> pieces;
    pieces[0] = cut (area, length / 3);
    pieces[1] = cut (area, (length - length / 3) / 2);
    pieces[2] = area;
    return pieces;
}

std::array<juce::Rectangle<int>, 3> thirdsAcross (juce::Rectangle<int> area)
{
    return thirds (area, area.getWidth(), [] (juce::Rectangle<int>& a, int n) { return a.removeFromLeft (n); });
}

std::array<juce::Rectangle<int>, 3> thirdsDown (juce::Rectangle<int> area)
{
    return thirds (area, area.getHeight(), [] (juce::Rectangle<int>& a, int n) { return a.removeFromTop (n); });
}
} // namespace

// A control that does not belong to the arrangement keeps its default empty rectangle, so callers
// can tell it is not placed.
StripLayout layoutStrip (int layoutMode, int controlMode, int width, int height)
{
    StripLayout l;
    juce::Rectangle<int> area (0, 0, atLeastZero (width), atLeastZero (height));
    const bool keyboard = controlMode == LooperStepInput::keyboard;
    const bool buttons = controlMode == LooperStepInput::buttons;

    if (layoutMode == masterStripLayout)
    {
        // The stack is cut in full for every control mode. The height from stripPreferredHeight
        // does the selecting: at 72 only the mode buttons fit, at 97 the channel button too, and
        // the rows below come out with no height.
        l.modeButtons = thirdsDown (area.removeFromTop (66));
        area.removeFromTop (6);
        l.channelButton = area.removeFromTop (rowHeight);
        area.removeFromTop (rowGap);
        l.neutralLabel = area.removeFromTop (12);
        l.neutralButton = area.removeFromTop (rowHeight);
        area.removeFromTop (rowGap);
        l.learnButton = area.removeFromTop (rowHeight);
        return l;
    }

    auto first = area.removeFromTop (rowHeight);

    if (layoutMode == shortStripLayout)
    {
        // One row has no room for three mode buttons, so a single cycle button replaces them. The
        // neutral button takes what the others leave: on Keyboard at a width of 200 that is x 92
        // to 153, 61 px.
        l.cycleButton = first.removeFromLeft (40);
        first.removeFromLeft (rowGap);
        if (keyboard)
        {
            l.learnButton = first.removeFromRight (44);
            first.removeFromRight (rowGap);
        }
        if (! buttons)
        {
            l.channelButton = first.removeFromLeft (46);
            first.removeFromLeft (rowGap);
        }
        l.neutralButton = first;
        return l;
    }

    const bool wide = layoutMode == wideStripLayout;
    if (! buttons)
    {
        // Cut from the right before the mode buttons share the rest, so with Buttons, where there
        // is no channel button, they span the whole row.
        l.channelButton = first.removeFromRight (wide ? 64 : 50);
        first.removeFromRight (rowGap);
    }
    l.modeButtons = thirdsAcross (first);

    area.removeFromTop (rowGap);
    // Has no height when the strip is only one row high, as stripPreferredHeight asks for outside
    // Keyboard mode.
    auto second = area.removeFromTop (rowHeight);
    l.learnButton = second.removeFromRight (wide ? 80 : 50);
    second.removeFromRight (rowGap);
    if (wide)
    {
        l.neutralLabel = second.removeFromRight (48);
        second.removeFromRight (rowGap);
    }
    l.neutralButton = second;
    return l;
}

// Must agree with the cuts in layoutStrip. On the master strip 72 is 66 + 6, 97 adds a 22 px row
// and its 3 px gap, and 159 adds the 12 px label and two more rows with gaps. On the two-row cards
// 47 is 22 + 3 + 22.
int stripPreferredHeight (int layoutMode, int controlMode)
{
    const bool keyboard = controlMode == LooperStepInput::keyboard;
    switch (layoutMode)
    {
        case masterStripLayout: return keyboard ? 159 : controlMode == LooperStepInput::bend ? 97 : 72;
        case shortStripLayout:  return rowHeight;
        default:                return keyboard ? 47 : rowHeight;
    }
}

StepColumnLayout layoutStepColumn (int width, int height)
{
    StepColumnLayout l;
    juce::Rectangle<int> area (0, 0, atLeastZero (width), atLeastZero (height));
    l.readout = area.removeFromTop (16);

    // The 8 px are the four 2 px gaps between five buttons. A height of 150 leaves 134 below the
    // read-out, so each button gets 126 / 5 = 25 and 1 px stays free at the bottom.
    const int buttonHeight = atLeastZero ((area.getHeight() - 8) / StepColumnLayout::numButtons);
    for (size_t i = 0; i < l.buttons.size(); ++i)
    {
        if (i > 0)
            area.removeFromTop (2);
        l.buttons[i] = area.removeFromTop (buttonHeight);
    }
    return l;
}

MasterStripLayout layoutMasterStrip (int width, int height, int stripHeight)
{
    MasterStripLayout l;
    juce::Rectangle<int> area (0, 0, atLeastZero (width), atLeastZero (height));
    l.title = area.removeFromTop (14);
    // The fixed parts are cut from the bottom up and the step column gets the remainder, so it is
    // the part that stretches, and the first to vanish. At a height of 600 with strip controls of
    // 72 it is 600 - 14 - 24 - 14 - 72 - 8 = 468.
    l.sourceButton = area.removeFromBottom (24);
    l.caption = area.removeFromBottom (14);
    l.stripControls = area.removeFromBottom (atLeastZero (stripHeight));
    area.removeFromBottom (8);
    l.stepColumn = area;
    return l;
}

ControlsBarLayout layoutControlsBar (int width, int height)
{
    ControlsBarLayout l;
    juce::Rectangle<int> area (4, 4, atLeastZero (width - 8), atLeastZero (height - 8));
    constexpr int groupGap = 5;

    // A group of the given width: the label, 2 px, and the control less 4 px.
    const auto labelled = [&area] (int groupWidth, int labelWidth, juce::Rectangle<int>& label, juce::Rectangle<int>& control)
    {
        auto group = area.removeFromLeft (groupWidth);
        label = group.removeFromLeft (labelWidth);
        group.removeFromLeft (2);
        // A 100 px group with a 28 px label leaves 70 px, so the control is 66 wide. The jmin
        // keeps the trim within what is left of a squeezed group.
        control = group.withTrimmedRight (juce::jmin (4, group.getWidth()));
        area.removeFromLeft (groupGap);
    };
    const auto single = [&area] (int groupWidth)
    {
        auto piece = area.removeFromLeft (groupWidth);
        area.removeFromLeft (groupGap);
        return piece;
    };

    // Groups have fixed widths and are cut from left to right. With the gaps between them they
    // need 792 px, 800 with the margins; a narrower bar squeezes the soften group first.
    l.playAll = single (55);
    labelled (100, 28, l.volumeLabel, l.volume);
    auto glideGroup = single (140);
    glideGroup.removeFromLeft (2);
    l.glide = glideGroup.removeFromLeft (136);
    labelled (100, 35, l.padsLabel, l.pads);
    l.midiHere = single (80);
    l.stepReturn = single (70);
    l.bendRange = single (92);
    labelled (120, 44, l.softenLabel, l.soften);
    return l;
}
