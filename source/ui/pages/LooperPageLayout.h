#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Layout maths of the Looper page and its pad cards. Pure functions, any thread.

// Columns and rows of the pad grid for 1..12 pads (counts outside are clamped).
struct PadGrid
{
    int columns = 1, rows = 1;
};

PadGrid padGridFor (int padCount);

// The page: controls bar at the top, master strip at the left, one cell per pad card.
struct LooperPageLayout
{
    juce::Rectangle<int> bar, masterStrip;
    std::vector<juce::Rectangle<int>> cards;
};

LooperPageLayout layoutLooperPage (int width, int height, int padCount);

// The strip layout a card of this size gives its strip controls: 0 wide, 1 narrow, 2 short.
int stripLayoutModeForCard (int width, int height);

// The children of a pad card, for a card of the given size whose strip controls prefer the given
// height.
struct PadCardLayout
{
    juce::Rectangle<int> folderButton, stepColumn, stripControls;
    juce::Rectangle<int> infoLine, waveformBox;
    juce::Rectangle<int> nextButton, randomButton, modeButton, noteSourceBox;
    juce::Rectangle<int> volumeSlider, playButton;
    int rightColumnX = 0, rightColumnWidth = 0;
};

PadCardLayout layoutPadCard (int width, int height, int stripPreferredHeight);
