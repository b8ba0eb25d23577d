/*
 * Helpers shared by the processor tests: they set a parameter by its plain value, build a buffer
 * with one note-on and compare two MIDI buffers event by event.
 */
#pragma once

#include "processor/ORVELAudioProcessor.h"

namespace processortest
{
inline void setParameter (ORVELAudioProcessor& p, const juce::String& id, float plainValue)
{
    // An id without a parameter is skipped without a failure.
    if (auto* param = p.apvts.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

inline juce::MidiBuffer noteOn (int channel, int note, float velocity, int position)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, velocity), position);
    return midi;
}

inline bool sameEvents (const juce::MidiBuffer& a, const juce::MidiBuffer& b)
{
    if (a.getNumEvents() != b.getNumEvents())
        return false;

    // The equal counts checked above keep this iterator within b.
    auto ib = b.begin();
    for (const auto meta : a)
    {
        const auto other = *ib++;
        if (meta.samplePosition != other.samplePosition || meta.getMessage().getDescription() != other.getMessage().getDescription())
            return false;
    }
    return true;
}
} // namespace processortest
