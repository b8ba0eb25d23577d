#pragma once

#include <juce_core/juce_core.h>

class ORVELAudioProcessor;

// A host parameter's current plain value rounded to an int, or `fallback` when the processor has
// no parameter of that id. Message thread (any thread may read the raw values).
int roundedParameterValue (ORVELAudioProcessor& processor, const juce::String& id, int fallback);
