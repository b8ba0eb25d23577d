#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// Layout maths of the Looper strips (step column, strip controls, the master strip) and of the
// page's controls bar. Pure functions, any thread. Control modes are LooperStepInput's
// (0 Buttons, 1 Keyboard, 2 Bend).

// How a strip's controls are arranged: two rows on a wide or a narrow card, one row on a short
// card, stacked on the master strip.
enum StripLayoutMode
{
    wideStripLayout = 0,
    narrowStripLayout = 1,
    shortStripLayout = 2,
    masterStripLayout = 3
};

struct StripLayout
{
    std::array<juce::Rectangle<int>, 3> modeButtons;
    juce::Rectangle<int> cycleButton, channelButton, neutralLabel, neutralButton, learnButton;
};

StripLayout layoutStrip (int layoutMode, int controlMode, int width, int height);
int stripPreferredHeight (int layoutMode, int controlMode);

// The step read-out at the top, then the buttons of the steps 2, 1, 0, -1, -2.
struct StepColumnLayout
{
    static constexpr int numButtons = 5;
    juce::Rectangle<int> readout;
    std::array<juce::Rectangle<int>, numButtons> buttons;
};

StepColumnLayout layoutStepColumn (int width, int height);

// The master strip, top to bottom: title, step column, strip controls, caption, source button.
struct MasterStripLayout
{
    juce::Rectangle<int> title, stepColumn, stripControls, caption, sourceButton;
};

MasterStripLayout layoutMasterStrip (int width, int height, int stripPreferredHeight);

struct ControlsBarLayout
{
    juce::Rectangle<int> playAll, volumeLabel, volume, glide, padsLabel, pads, midiHere, stepReturn,
                         bendRange, softenLabel, soften;
};

ControlsBarLayout layoutControlsBar (int width, int height);
