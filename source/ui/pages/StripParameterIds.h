#pragma once

#include <juce_core/juce_core.h>

// The four host parameters of one Looper strip with its control slot (0..11 a pad, 12 the
// master). Built on the message thread; moved into the widget built with it.
struct StripParameterIds
{
    int slot = 0;
    juce::String step, control, neutral, channel;
};

// Pad n's strip: "looper_pad" + n + "_step", "_control", "_neutral", "_channel".
StripParameterIds looperStripParameterId (int pad);
// The master strip: slot 12, "looper_step", "looper_masterControl", "looper_masterNeutral",
// "looper_masterChannel".
StripParameterIds looperMasterParameterId();
