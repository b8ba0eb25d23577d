#include "processor/ORVELAudioProcessor.h"

namespace
{
// Adds (or copies, for the first contribution) one module's buffer into host frames from offset.
void mixInto (juce::AudioBuffer<float>& host, const juce::AudioBuffer<float>& module, int offset, float gain)
{
    if (module.hasBeenCleared())
        return;

    const bool first = host.hasBeenCleared();
    const int n = module.getNumSamples();
    for (int ch = 0; ch < module.getNumChannels(); ++ch)
    {
        if (first)
            juce::FloatVectorOperations::copyWithMultiply (host.getWritePointer (ch, offset), module.getReadPointer (ch), gain, n);
        else
            juce::FloatVectorOperations::addWithMultiply (host.getWritePointer (ch, offset), module.getReadPointer (ch), gain, n);
    }
}

// The events of `from` within [start, start + length), moved to start at 0, as far as the
// `reservedBytes` that `to` holds without growing go.
void copyChunkEvents (const juce::MidiBuffer& from, juce::MidiBuffer& to, int start, int length, int reservedBytes)
{
    // An event takes its bytes, its position and its size in the buffer.
    constexpr int eventOverhead = (int) (sizeof (int32_t) + sizeof (uint16_t));

    to.clear();
    for (const auto event : from)
    {
        if (event.samplePosition < start)
            continue;
        if (event.samplePosition >= start + length)
            break;
        if (to.data.size() + eventOverhead + event.numBytes > reservedBytes)
            break;
        to.addEvent (event.data, event.numBytes, event.samplePosition - start);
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
    const int target = keyboardTargetValue != nullptr ? juce::roundToInt (keyboardTargetValue->load (std::memory_order_relaxed)) : 0;

    // The learn capture copies the host MIDI, so only a block its copy has room for arms it.
    const juce::MidiBuffer* moduleMidi = &midi;
    if (midi.data.size() <= hostMidiReserveBytes && looperEngine.captureMidiLearn (midi, filteredMidi))
        moduleMidi = &filteredMidi;

    if (target != lastKeyboardTarget)
    {
        if (lastKeyboardTarget == 1)
            looperEngine.resetStepInput();
        lastKeyboardTarget = target;
    }

    // A block longer than prepared renders in chunks of the prepared length, each with its own
    // events; the host buffer is zeroed first so that every chunk adds into it.
    const int chunk = emitterBuffer.getNumSamples();
    if (n <= chunk)
    {
        renderModules (buffer, midi, 0, n, *moduleMidi, target, gain);
    }
    else if (chunk > 0)
    {
        for (int ch = 0; ch < c; ++ch)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (ch), n);

        for (int start = 0; start < n; start += chunk)
        {
            const int length = juce::jmin (chunk, n - start);
            copyChunkEvents (*moduleMidi, chunkMidi, start, length, hostMidiReserveBytes);
            renderModules (buffer, midi, start, length, chunkMidi, target, gain);
        }
    }

    ++blockCount;
}

void ORVELAudioProcessor::renderModules (juce::AudioBuffer<float>& host, juce::MidiBuffer& hostMidi, int offset, int length,
                                         const juce::MidiBuffer& moduleMidi, int target, float gain)
{
    juce::AudioBuffer<float>* scratch[] = { &emitterBuffer, &looperBuffer, &sequencerBuffer, &keyboardBuffer };
    // A host that sends more channels than prepared hears the prepared ones.
    const int channels = juce::jmin (host.getNumChannels(), emitterBuffer.getNumChannels());

    for (auto* b : scratch)
        if (! b->hasBeenCleared())
            for (int ch = 0; ch < channels; ++ch)
                b->clear (ch, 0, length);
    sequencerMidiOut.clear();

    // Views onto the scratch buffers with this stretch's shape; they own no samples.
    juce::AudioBuffer<float> emitterView (emitterBuffer.getArrayOfWritePointers(), channels, length);
    juce::AudioBuffer<float> looperView (looperBuffer.getArrayOfWritePointers(), channels, length);
    juce::AudioBuffer<float> sequencerView (sequencerBuffer.getArrayOfWritePointers(), channels, length);
    juce::AudioBuffer<float> keyboardView (keyboardBuffer.getArrayOfWritePointers(), channels, length);

    emitterEngine.processBlock (emitterView, target == 0 ? moduleMidi : emptyMidi, bpm, hostIsPlaying);

    if (target == 1)
        looperEngine.handleStepMidi (moduleMidi);
    looperEngine.processBlock (looperView);

    sequencerEngine.processBlock (sequencerView, sequencerMidiOut);

    keyboardEngine.processBlock (keyboardView, moduleMidi, target == 2);

    if (length > 0)
        for (auto* view : { &emitterView, &looperView, &sequencerView, &keyboardView })
            mixInto (host, *view, offset, gain);

    // The Sequencer writes notes only while its MIDI output is on, and flushes its note-offs when it
    // goes off, so whatever it wrote belongs in the host's MIDI.
    if (! sequencerMidiOut.isEmpty())
        hostMidi.addEvents (sequencerMidiOut, 0, length, offset);
}
