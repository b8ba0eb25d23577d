#include "processor/ORVELAudioProcessor.h"

namespace
{
// Adds (or copies, for the first contribution) one module's buffer into the host buffer.
void mixInto (juce::AudioBuffer<float>& host, const juce::AudioBuffer<float>& module, int channels, int n, float gain)
{
    if (module.hasBeenCleared())
        return;

    const bool first = host.hasBeenCleared();
    for (int ch = 0; ch < channels; ++ch)
    {
        if (first)
            juce::FloatVectorOperations::copyWithMultiply (host.getWritePointer (ch), module.getReadPointer (ch), gain, n);
        else
            juce::FloatVectorOperations::addWithMultiply (host.getWritePointer (ch), module.getReadPointer (ch), gain, n);
    }
}
} // namespace

void ORVELAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    buffer.clear();

    if (suspended.load())
    {
        // Whatever the Sequencer still owes a receiver goes out now.
        sequencerMidiOut.clear();
        sequencerEngine.flushPendingNoteOffs (sequencerMidiOut);
        if (! sequencerMidiOut.isEmpty())
            midi.addEvents (sequencerMidiOut, 0, -1, 0);
        ++blockCount;
        return;
    }

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();

    if (auto* head = getPlayHead())
    {
        if (auto position = head->getPosition())
        {
            if (auto hostBpm = position->getBpm())
                bpm = *hostBpm;
            hostIsPlaying = position->getIsPlaying();
        }
    }

    if (syncEnabled.load (std::memory_order_relaxed))
        pollHarmonyLink();

    static_assert (std::atomic<float>::is_always_lock_free);
    const float gain = masterVolumeValue != nullptr ? masterVolumeValue->load (std::memory_order_relaxed) : 0.8f;

    juce::AudioBuffer<float>* scratch[] = { &emitterBuffer, &looperBuffer, &sequencerBuffer, &keyboardBuffer };

    if (n > emitterBuffer.getNumSamples() || c > emitterBuffer.getNumChannels())
        for (auto* b : scratch)
            if (b->getNumChannels() != c || b->getNumSamples() != n)
                b->setSize (c, n, false, false, true);

    for (auto* b : scratch)
        if (! b->hasBeenCleared())
            for (int ch = 0; ch < c; ++ch)
                b->clear (ch, 0, n);
    sequencerMidiOut.clear();

    // Views onto the scratch buffers with the host block's shape; they own no samples.
    juce::AudioBuffer<float> emitterView (emitterBuffer.getArrayOfWritePointers(), c, n);
    juce::AudioBuffer<float> looperView (looperBuffer.getArrayOfWritePointers(), c, n);
    juce::AudioBuffer<float> sequencerView (sequencerBuffer.getArrayOfWritePointers(), c, n);
    juce::AudioBuffer<float> keyboardView (keyboardBuffer.getArrayOfWritePointers(), c, n);

    const int target = keyboardTargetValue != nullptr ? juce::roundToInt (keyboardTargetValue->load (std::memory_order_relaxed)) : 0;

    const juce::MidiBuffer* moduleMidi = &midi;
    if (looperEngine.captureMidiLearn (midi, filteredMidi))
        moduleMidi = &filteredMidi;

    if (target != lastKeyboardTarget)
    {
        if (lastKeyboardTarget == 1)
            looperEngine.resetStepInput();
        lastKeyboardTarget = target;
    }

    emitterEngine.processBlock (emitterView, target == 0 ? *moduleMidi : emptyMidi, bpm, hostIsPlaying);

    if (target == 1)
        looperEngine.handleStepMidi (*moduleMidi);
    looperEngine.processBlock (looperView);

    sequencerEngine.processBlock (sequencerView, sequencerMidiOut);

    keyboardEngine.processBlock (keyboardView, *moduleMidi, target == 2);

    if (n > 0)
        for (auto* view : { &emitterView, &looperView, &sequencerView, &keyboardView })
            mixInto (buffer, *view, c, n, gain);

    // The Sequencer writes notes only while its MIDI output is on, and flushes its note-offs when it
    // goes off, so whatever it wrote belongs in the host's MIDI.
    if (! sequencerMidiOut.isEmpty())
        midi.addEvents (sequencerMidiOut, 0, n, 0);

    ++blockCount;
}
