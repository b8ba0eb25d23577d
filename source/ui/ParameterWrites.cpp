/*
 * Writes parameters through one helper that looks up the id and brackets the write with a change
 * gesture. An unknown id returns before the gesture begins, so begin and end stay paired.
 */
#include "ui/ParameterWrites.h"
#include "processor/ORVELAudioProcessor.h"

namespace
{
// Runs write (parameter) between a begin and an end of a change gesture.
template <typename Write>
void inGesture (ORVELAudioProcessor& processor, const juce::String& id, Write&& write)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* parameter = processor.apvts.getParameter (id);
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    write (*parameter);
    parameter->endChangeGesture();
}
} // namespace

void setLooperParameter (ORVELAudioProcessor& processor, const juce::String& id, float plainValue)
{
    inGesture (processor, id, [plainValue] (juce::RangedAudioParameter& parameter)
    {
        // convertTo0to1 snaps to the range's legal values first.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue));
    });
}

void setTransportParameter (ORVELAudioProcessor& processor, const juce::String& id, bool wantedOn)
{
    inGesture (processor, id, [wantedOn] (juce::RangedAudioParameter& parameter)
    {
        const float wanted = wantedOn ? 1.0f : 0.0f;
        // getValue is normalised, so 0.5 separates off from on. If the flag is on and on is
        // wanted, 0 and then 1 are written; if it is off, only 1 is.
        if ((parameter.getValue() > 0.5f) == wantedOn)
            parameter.setValueNotifyingHost (1.0f - wanted);
        parameter.setValueNotifyingHost (wanted);
    });
}
