/*
 * Turns setting changes and MIDI events into one effective step per slot and records which pads
 * must refit when a step changes. Setters store into atomics from any thread; applyParameters
 * copies them into plain working fields on the audio thread, and handleMidi does that first, so
 * every event in a block meets current settings. Key and bend handlers update only their own step
 * arrays; finishChange then picks the array matching each slot's mode, compares it with the
 * published step and adds differences to the StepRefits. captureMidiLearn works ahead of this
 * path, taking one key out of the block as a neutral note.
 */
#include "engines/LooperStepInput.h"

#include <algorithm>
#include <cmath>

namespace
{
// The learned slot and note packed with the counter, so a reader sees the three together.
uint64_t packLearned (int counter, int slot, int note) noexcept
{
    // The slot is stored plus one so that -1 (none) becomes 0 and fits its eight bits. Counter 3,
    // slot 12, note 60 packs to 0x300000D3C: 3 in the upper half, 0x0D for the slot, 0x3C for the
    // note.
    return ((uint64_t) (uint32_t) counter << 32) | ((uint64_t) (uint32_t) (slot + 1) << 8) | (uint64_t) (uint32_t) note;
}

// The parts of a MIDI event this input reacts to, read from its raw bytes.
struct ChannelEvent
{
    enum Kind { other, noteOn, noteOff, allNotesOff, pitchBend };
    Kind kind = other;
    int channel = 1;
    int data1 = 0, data2 = 0;
};

ChannelEvent readEvent (const juce::MidiMessageMetadata& meta) noexcept
{
    ChannelEvent e;
    // Two-byte messages such as program change stay `other`, and the data bytes below are never
    // read past the end.
    if (meta.numBytes < 3)
        return e;

    const int status = meta.data[0] & 0xf0;
    // Channels run 1..16, so they index the per-channel arrays directly and leave entry 0 for the
    // any-channel view.
    e.channel = (meta.data[0] & 0x0f) + 1;
    e.data1 = meta.data[1] & 0x7f;
    e.data2 = meta.data[2] & 0x7f;

    // A note-on with velocity 0 is a release in MIDI, so it must take the note-off path or the key
    // would stay held.
    if (status == 0x90)
        e.kind = e.data2 > 0 ? ChannelEvent::noteOn : ChannelEvent::noteOff;
    else if (status == 0x80)
        e.kind = ChannelEvent::noteOff;
    else if (status == 0xb0 && e.data1 == 123)
        e.kind = ChannelEvent::allNotesOff;
    else if (status == 0xe0)
        e.kind = ChannelEvent::pitchBend;

    return e;
}
} // namespace

//==================================================================================================
void StepRefits::add (uint32_t changedSlots, float glideFactor) noexcept
{
    // Bits accumulate over several calls, while a pad's glide factor is overwritten by the latest
    // change naming it. The master bit names all pads, so it sets all twelve factors.
    slots |= changedSlots;
    for (int pad = 0; pad < numPads; ++pad)
        if ((changedSlots & masterBit) != 0 || (changedSlots & (1u << pad)) != 0)
            glideFactors[(size_t) pad] = glideFactor;
}

bool StepRefits::includesPad (int pad) const noexcept
{
    // The range test comes first: a negative shift is undefined, and pad 12 would otherwise test
    // the master bit.
    return pad >= 0 && pad < numPads && ((slots & masterBit) != 0 || (slots & (1u << pad)) != 0);
}

//==================================================================================================
void LooperStepInput::NoteStack::push (int note) noexcept
{
    // Removing first keeps each note unique and moves a repeated key to the top. It also frees a
    // place, so repeating a held note on a full stack drops no other note.
    remove (note);
    if (count == stackDepth)
    {
        std::move (notes.begin() + 1, notes.end(), notes.begin());
        --count;
    }
    notes[(size_t) count++] = note;
}

bool LooperStepInput::NoteStack::remove (int note) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (notes[(size_t) i] == note)
        {
            // Closes the gap while keeping press order, so the key held before is on top again.
            // One match is enough because push allows no duplicates.
            std::move (notes.begin() + i + 1, notes.begin() + count, notes.begin() + i);
            --count;
            return true;
        }
    }
    return false;
}

//==================================================================================================
LooperStepInput::LooperStepInput()
    : learnedRecord (packLearned (0, -1, 60))
{
    for (auto& n : neutralNotes)
        n.store (60);
    activeNeutralNotes.fill (60);
    // 8192 is the centre of the 14-bit wheel range, which matches the zero bend steps; a range
    // change before any bend therefore still gives 0.
    lastBendValues.fill (8192);
}

void LooperStepInput::setSlotStep (int slot, int steps) noexcept
{
    if (! isValidSlot (slot))
        return;
    stepValues[(size_t) slot].store (clampStep (steps), std::memory_order_relaxed);
    // The value is stored before the counter rises with release order. applyParameters loads the
    // counter with acquire, so once it sees the new count it also sees this step or a later one.
    stepChangeCounters[(size_t) slot].fetch_add (1, std::memory_order_release);
}

void LooperStepInput::setSlotControl (int slot, int mode) noexcept
{
    if (isValidSlot (slot))
        controlModes[(size_t) slot].store (mode);
}

void LooperStepInput::setSlotNeutralNote (int slot, int note) noexcept
{
    if (isValidSlot (slot))
        neutralNotes[(size_t) slot].store (juce::jlimit (0, 127, note));
}

void LooperStepInput::setSlotMidiChannel (int slot, int channel) noexcept
{
    if (isValidSlot (slot))
        midiChannels[(size_t) slot].store (juce::jlimit (0, 16, channel));
}

void LooperStepInput::setBendRange (int steps) noexcept
{
    bendRange.store (juce::jlimit (1, 12, steps));
}

void LooperStepInput::setMasterSource (int source) noexcept
{
    masterSource.store (juce::jlimit (0, 2, source));
}

int LooperStepInput::toggleLearn (int slot) noexcept
{
    if (! isValidSlot (slot))
        return learnSlot.load();

    int previous = learnSlot.load();
    // A failed exchange reloads `previous`, so the choice between arming and disarming is made
    // again from the current state. With slot 3 armed, toggling 3 gives -1 and toggling 5 gives 5;
    // both return 3.
    while (! learnSlot.compare_exchange_weak (previous, previous == slot ? -1 : slot))
    {
    }
    return previous;
}

bool LooperStepInput::disarmLearn (int slot) noexcept
{
    if (! isValidSlot (slot))
        return false;

    int expected = slot;
    return learnSlot.compare_exchange_strong (expected, -1);
}

LearnedNote LooperStepInput::getLastLearnedNote() const noexcept
{
    // One atomic load yields all three fields from the same learn, which separate atomics could
    // not promise.
    const auto packed = learnedRecord.load (std::memory_order_acquire);
    return { (int) (uint32_t) (packed >> 32), (int) ((packed >> 8) & 0xff) - 1, (int) (packed & 0xff) };
}

int LooperStepInput::getSlotStep (int slot) const noexcept
{
    return isValidSlot (slot) ? stepValues[(size_t) slot].load() : 0;
}

int LooperStepInput::getSlotControl (int slot) const noexcept
{
    return isValidSlot (slot) ? controlModes[(size_t) slot].load() : 0;
}

int LooperStepInput::getSlotNeutralNote (int slot) const noexcept
{
    return isValidSlot (slot) ? neutralNotes[(size_t) slot].load() : 0;
}

int LooperStepInput::getSlotMidiChannel (int slot) const noexcept
{
    return isValidSlot (slot) ? midiChannels[(size_t) slot].load() : 0;
}

int LooperStepInput::getEffectiveStep (int slot) const noexcept
{
    return isValidSlot (slot) ? effectiveSteps[(size_t) slot].load (std::memory_order_relaxed) : 0;
}

int LooperStepInput::getDisplayControlMode (int slot) const noexcept
{
    return isValidSlot (slot) ? displayControlModes[(size_t) slot].load (std::memory_order_relaxed) : 0;
}

int LooperStepInput::getDisplayButtonStep (int slot) const noexcept
{
    return isValidSlot (slot) ? displayButtonSteps[(size_t) slot].load (std::memory_order_relaxed) : 0;
}

int LooperStepInput::bendStepsFor (int value, int range) noexcept
{
    // The lowest value, 0, gives exactly -1, while the highest, 16383, falls just short of 1 and
    // relies on rounding. At range 2, 16383 gives 1.9998 and so 2 steps, and 10240 gives 0.5 and
    // so 1 step.
    const double fraction = juce::jlimit (-1.0, 1.0, (value - 8192) / 8192.0);
    return clampStep ((int) std::round (fraction * range));
}

//==================================================================================================
bool LooperStepInput::captureMidiLearn (const juce::MidiBuffer& input, juce::MidiBuffer& output) noexcept
{
    const int armed = learnSlot.load();
    if (armed < 0)
        return false;

    output.clear();
    bool taken = false;

    for (const auto meta : input)
    {
        if (! taken)
        {
            const auto e = readEvent (meta);
            if (e.kind == ChannelEvent::noteOn)
            {
                int expected = armed;
                // Another thread may disarm or move the learn slot after the load above. The
                // exchange then fails and no note is taken; the false result tells the caller not
                // to use the partly filled `output`.
                if (! learnSlot.compare_exchange_strong (expected, -1))
                    return false;

                const int note = e.data1;
                neutralNotes[(size_t) armed].store (note);
                activeNeutralNotes[(size_t) armed] = note;
                // A plain read, add and store is enough here because only this method writes the
                // record after construction.
                const int counter = getLastLearnedNote().counter + 1;
                learnedRecord.store (packLearned (counter, armed, note), std::memory_order_release);
                taken = true;
                continue;
            }
        }

        output.addEvent (meta.data, meta.numBytes, meta.samplePosition);
    }

    return taken;
}

int LooperStepInput::keyboardStepFor (int slot, const NoteStack& stack) const noexcept
{
    // The stack must not be empty, since top() would return -1 and count as a note. With neutral
    // note 60, key 64 gives 4 and key 100 gives 40, clamped to 36.
    return clampStep (stack.top() - activeNeutralNotes[(size_t) slot]);
}

void LooperStepInput::applyParameters (StepRefits& refits) noexcept
{
    for (size_t i = 0; i < (size_t) numSlots; ++i)
    {
        // A new neutral note does not move a keyboard step already in force; it counts the next
        // time that step is worked out.
        activeNeutralNotes[i] = neutralNotes[i].load();

        const int mode = juce::jlimit (0, 2, controlModes[i].load());
        if (mode != activeControlModes[i])
        {
            activeControlModes[i] = mode;
            // Entering keyboard mode picks up a key that is already held, because the key handlers
            // skip slots in other modes.
            if (mode == keyboard)
            {
                const auto& stack = heldNotes[(size_t) slotChannels[i]];
                keyboardSteps[i] = stack.isEmpty() ? 0 : keyboardStepFor ((int) i, stack);
            }
        }

        const int counter = stepChangeCounters[i].load (std::memory_order_acquire);
        if (counter != lastSeenStepCounters[i])
        {
            lastSeenStepCounters[i] = counter;
            buttonSteps[i] = clampStep (stepValues[i].load (std::memory_order_relaxed));
            displayButtonSteps[i].store (buttonSteps[i], std::memory_order_relaxed);
        }

        displayControlModes[i].store (activeControlModes[i], std::memory_order_relaxed);
    }

    for (size_t i = 0; i < (size_t) numSlots; ++i)
        slotChannels[i] = juce::jlimit (0, 16, midiChannels[i].load());

    const int range = juce::jlimit (1, 12, bendRange.load());
    // Stored raw wheel values let a new range act at once, without waiting for the wheel to move.
    // A wheel at 16383 goes from 2 steps to 12 when the range changes from 2 to 12.
    if (range != appliedBendRange)
    {
        appliedBendRange = range;
        // The channel bent last goes last, so the any-channel entry ends with its value.
        auto rescale = [this] (int channel)
        {
            bendSteps[(size_t) channel] = bendStepsFor (lastBendValues[(size_t) channel], appliedBendRange);
            bendSteps[0] = bendSteps[(size_t) channel];
        };
        for (int channel = 1; channel <= 16; ++channel)
            if (channel != lastBendChannel)
                rescale (channel);
        rescale (lastBendChannel);
    }

    uint32_t extra = 0;
    const int source = juce::jlimit (0, 2, masterSource.load());
    if (source != appliedMasterSource)
    {
        appliedMasterSource = source;
        // The source can change while every step stays equal, so the master bit is passed
        // explicitly to make all pads refit.
        extra = StepRefits::masterBit;
    }

    finishChange (refits, extra, 1.0f);
}

void LooperStepInput::handleMidi (const juce::MidiBuffer& midi, StepRefits& refits) noexcept
{
    applyParameters (refits);

    for (const auto meta : midi)
    {
        const auto e = readEvent (meta);
        switch (e.kind)
        {
            case ChannelEvent::noteOn:
            {
                // A hard key glides faster, a soft one slower (velocity 127 halves the glide).
                const float glide = stepVelGlide.load() ? std::pow (2.0f, 1.0f - 2.0f * (float) e.data2 / 127.0f) : 1.0f;
                // The key is applied before finishChange, which runs after each event rather than
                // once per block. Each change thus carries its own glide factor, and a step that
                // moves and returns within one block is still reported.
                noteOn (e.data1, e.channel);
                finishChange (refits, 0, glide);
                break;
            }
            case ChannelEvent::noteOff:
                noteOff (e.data1, e.channel);
                finishChange (refits, 0, 1.0f);
                break;
            case ChannelEvent::allNotesOff:
                allNotesOff();
                finishChange (refits, 0, 1.0f);
                break;
            case ChannelEvent::pitchBend:
                // The second data byte holds the upper seven bits: 64 and 0 make 64 * 128 + 0 =
                // 8192, the centre.
                pitchBend (e.data2 * 128 + e.data1, e.channel);
                finishChange (refits, 0, 1.0f);
                break;
            case ChannelEvent::other:
                break;
        }
    }
}

void LooperStepInput::noteOn (int note, int channel) noexcept
{
    heldNotes[0].push (note);
    heldNotes[(size_t) channel].push (note);

    for (size_t i = 0; i < (size_t) numSlots; ++i)
        if (activeControlModes[i] == keyboard && (slotChannels[i] == 0 || slotChannels[i] == channel))
            keyboardSteps[i] = clampStep (note - activeNeutralNotes[i]);
}

void LooperStepInput::noteOff (int note, int channel) noexcept
{
    // The tops from before the removal show whether the sounding key was released and whether
    // anything was held at all. A stray note-off, such as the release of a learned key, then
    // changes no step.
    std::array<int, numChannelStacks> topsBefore {};
    for (size_t k = 0; k < topsBefore.size(); ++k)
        topsBefore[k] = heldNotes[k].top();

    heldNotes[0].remove (note);
    heldNotes[(size_t) channel].remove (note);

    for (size_t i = 0; i < (size_t) numSlots; ++i)
    {
        const int q = slotChannels[i];
        if (activeControlModes[i] != keyboard || (q != 0 && q != channel))
            continue;

        const auto& stack = heldNotes[(size_t) q];
        if (! stack.isEmpty())
        {
            // With neutral note 60 and keys 64 then 67 held, the step is 7. Releasing 67 falls
            // back to 4, while releasing 64 instead leaves the top, and the step, as they were.
            if (stack.top() != topsBefore[(size_t) q])
                keyboardSteps[i] = keyboardStepFor ((int) i, stack);
        }
        else if (topsBefore[(size_t) q] >= 0 && stepReturn.load())
        {
            keyboardSteps[i] = 0;
        }
    }
}

void LooperStepInput::allNotesOff() noexcept
{
    // The event's channel plays no part: the stacks of all channels are emptied. Without step
    // return, keyboard slots keep their last step.
    for (auto& stack : heldNotes)
        stack.count = 0;

    if (stepReturn.load())
        for (size_t i = 0; i < (size_t) numSlots; ++i)
            if (activeControlModes[i] == keyboard)
                keyboardSteps[i] = 0;
}

void LooperStepInput::pitchBend (int value, int channel) noexcept
{
    lastBendValues[(size_t) channel] = value;
    lastBendChannel = channel;
    // Entry 0 follows whichever channel bent last, which is what slots listening to any channel
    // read.
    bendSteps[0] = bendSteps[(size_t) channel] = bendStepsFor (value, appliedBendRange);
}

void LooperStepInput::reset (StepRefits& refits) noexcept
{
    for (auto& stack : heldNotes)
        stack.count = 0;
    // Raw values are centred together with the steps; otherwise a later range change would bring
    // the old bend back.
    lastBendValues.fill (8192);
    bendSteps.fill (0);
    finishChange (refits, 0, 1.0f);
}

void LooperStepInput::finishChange (StepRefits& refits, uint32_t extraSlots, float glideFactor) noexcept
{
    uint32_t changed = extraSlots;

    for (size_t i = 0; i < (size_t) numSlots; ++i)
    {
        int step = buttonSteps[i];
        if (activeControlModes[i] == keyboard)
            step = keyboardSteps[i];
        else if (activeControlModes[i] == bend)
            step = bendSteps[(size_t) slotChannels[i]];

        if (step != effectiveSteps[i].load (std::memory_order_relaxed))
        {
            effectiveSteps[i].store (step, std::memory_order_relaxed);
            // Slot 12's bit equals StepRefits::masterBit, so a changed master step asks every pad
            // to refit.
            changed |= 1u << i;
        }
    }

    displayBendStep.store (bendSteps[0], std::memory_order_relaxed);

    // Without a change the refits stay untouched, so a later event that moves nothing cannot
    // replace the glide factor of an earlier one.
    if (changed != 0)
        refits.add (changed, glideFactor);
}
