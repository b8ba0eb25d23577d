/*
 * Reads a parameter's atomic raw value and rounds it, so 2.6 gives 3.
 */
#include "ui/ParameterReads.h"
#include "processor/ORVELAudioProcessor.h"

int roundedParameterValue (ORVELAudioProcessor& processor, const juce::String& id, int fallback)
{
    if (const auto* raw = processor.apvts.getRawParameterValue (id))
        return juce::roundToInt (raw->load());
    return fallback;
}
