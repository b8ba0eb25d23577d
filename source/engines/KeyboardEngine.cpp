/*
 * Plays samples polyphonically from MIDI and from a queue of on-screen notes: a note picks a zone
 * of the key map and starts one of a fixed set of voices, whose slot keeps what is needed to
 * release, steal or retune it. Each block first takes changed settings, then drains the on-screen
 * queue, then renders in stretches between MIDI events, and last publishes the slots for display.
 * Settings and display values cross threads one by one through load and store, while the key map
 * sits behind a spin lock that a note only tries. A new scale or chord refits sounding voices
 * without restarting them.
 */
#include "engines/KeyboardEngine.h"

#include "library/HarmonyFitting.h"
#include "library/LibrarySample.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
constexpr int maxHarmonyPitches = VoicePitchList::capacity;

// Copies a harmony list into storage reserved beforehand: no allocation for up to 32 pitches.
void assignList (HarmonyPitches& target, const HarmonyPitches& source) noexcept
{
    // Pitches past the capacity are dropped, since holding more than was reserved would make the
    // list allocate.
    const auto n = std::min (source.size(), (size_t) maxHarmonyPitches);
    target.assign (source.begin(), source.begin() + (std::ptrdiff_t) n);
}

bool hasAudio (const LibrarySample* sample) noexcept
{
    return sample != nullptr && sample->buffer != nullptr
        && sample->buffer->getNumChannels() > 0 && sample->buffer->getNumSamples() > 0;
}

ExitModes exitModesFromBits (int bits) noexcept
{
    // Each of the three lowest bits switches one mode by itself: 5 turns on the first and the
    // third. Higher bits are ignored.
    return { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0 };
}

// What a note-on needs of its zone, copied out while the key map is locked.
struct ChosenZone
{
    const LibrarySample* sample = nullptr;
    double root = 60.0;
    int rootKey = 60;
    std::array<int, 12> pitchClasses {};
    int numPitchClasses = 0;
};
} // namespace

KeyboardEngine::KeyboardEngine()
{
    scale.reserve ((size_t) maxHarmonyPitches);
    chord.reserve ((size_t) maxHarmonyPitches);

    for (int i = 0; i < numVoices; ++i)
    {
        displayKeys[(size_t) i].store (-1);
        displayStates[(size_t) i].store (KeyboardSlot::idle);
        displayPitches[(size_t) i].store (0.0f);
        displayKeyValues[(size_t) i].store (0.0f);
    }
}

void KeyboardEngine::prepare (double newSampleRate, int blockSize)
{
    juce::ignoreUnused (blockSize);

    // A voice carried over a new rate would come back at full gain: every one ends here.
    stopAllVoices();
    for (auto& voice : voices)
        voice.setSampleRate (newSampleRate);
}

//==================================================================================================
double KeyboardEngine::slotPitch (const KeyboardSlot& slot) noexcept
{
    // The transposition in semitones from the sample's own pitch, without the global transpose,
    // which callers add. Corrected, a target of 64 on a root of 60.3 gives 3.7. Uncorrected, key
    // 64 on root key 60 with a tuneOffset of 0.3 gives 4 + 0 - 0.3, the same 3.7.
    return slot.corrected ? slot.correctedPitch - slot.zoneRoot
                          : slot.noteOffset + slot.refitOffset - slot.tuneOffset;
}

float KeyboardEngine::velocityGainFor (float velocity) const noexcept
{
    const float s = current.velocitySensitivity;
    // Blends a squared velocity curve with a constant 1: sensitivity 0 plays every velocity at
    // full gain, and sensitivity 0.5 with velocity 0.5 gives 0.5 x 0.25 + 0.5 = 0.625.
    return s * velocity * velocity + (1.0f - s);
}

const HarmonyPitches& KeyboardEngine::activeList (bool& usesChord) const noexcept
{
    // An empty chord falls back to the scale, so callers must go by usesChord and not by the
    // setting to know which list they got.
    usesChord = current.noteSource == 1 && ! chord.empty();
    return usesChord ? chord : scale;
}

//==================================================================================================
void KeyboardEngine::processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool isTarget)
{
    takeSettings();

    // An engine that stops being the target no longer handles MIDI, so the note-offs of its held
    // keys would not arrive; everything sounding is released and the pedal is lifted. The exchange
    // clears the flag as it reads it, so one change releases the notes once.
    if (keyMapChanged.exchange (false) || (wasTarget && ! isTarget))
    {
        releaseAllSounding();
        sustain = false;
    }
    wasTarget = isTarget;

    // On-screen notes play whatever the MIDI target.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The waiting notes may wrap round the end of the ring and then come as two ranges. The loop
    // runs through both with one counter: with size1 = 3, k = 3 reads start2 + 0.
    uiFifo.prepareToRead (uiFifo.getNumReady(), start1, size1, start2, size2);
    for (int k = 0; k < size1 + size2; ++k)
    {
        const auto& event = uiNotes[(size_t) (k < size1 ? start1 + k : start2 + k - size1)];
        if (event.noteOn)
            noteOn (event.note, event.velocity);
        else
            noteOff (event.note);
    }
    // Hands the cells back only after they have been read, so that the writer cannot overwrite a
    // note still in use.
    uiFifo.finishedRead (size1 + size2);

    const int n = buffer.getNumSamples();
    int rendered = 0;

    if (isTarget)
    {
        for (const auto meta : midi)
        {
            // Rendering up to an event before handling it makes the event take effect on its own
            // frame. In a block of 512 frames, events at 100 and 300 give stretches of 100, 200
            // and 212 frames. The clamp keeps a position outside the block from rendering past the
            // buffer.
            const int position = juce::jlimit (0, n, meta.samplePosition);
            if (position > rendered)
            {
                renderVoices (buffer, rendered, position - rendered);
                rendered = position;
            }
            handleMidi (meta.data, meta.numBytes);
        }
    }

    // Runs without MIDI too, so that on-screen notes and voices still fading after the target
    // moved away are heard.
    renderVoices (buffer, rendered, n - rendered);
    updateDisplay();
}

void KeyboardEngine::takeSettings()
{
    const float newGlideMs = glideMs.load();
    const int newGlideType = glideType.load();
    if (newGlideMs != current.glideMs || newGlideType != current.glideType)
    {
        current.glideMs = newGlideMs;
        current.glideType = newGlideType;
        for (auto& voice : voices)
            if (voice.isActive())
            {
                voice.setGlideTime (newGlideMs / 1000.0f);
                voice.setGlideType (newGlideType);
            }
    }

    const float newVolume = volume.load();
    const float newSensitivity = velocitySensitivity.load();
    if (newVolume != current.volume || newSensitivity != current.velocitySensitivity)
    {
        current.volume = newVolume;
        current.velocitySensitivity = newSensitivity;
        for (int i = 0; i < numVoices; ++i)
        {
            auto& slot = slots[(size_t) i];
            // Refreshed for every slot, but only held and sustained voices take the new volume;
            // one that is fading out or exiting is not given a new level.
            slot.velocityGain = velocityGainFor (slot.velocity);
            if (slot.state == KeyboardSlot::held || slot.state == KeyboardSlot::sustained)
                voices[(size_t) i].setVolume (slot.velocityGain * newVolume);
        }
    }

    if (const int transpose = globalTranspose.load(); transpose != current.globalTranspose)
    {
        current.globalTranspose = transpose;
        for (int i = 0; i < numVoices; ++i)
            if (voices[(size_t) i].isActive() && slots[(size_t) i].state != KeyboardSlot::idle)
                voices[(size_t) i].setTransposition (slotPitch (slots[(size_t) i]) + transpose);
    }

    if (const int range = bendRange.load(); range != current.bendRange)
    {
        current.bendRange = range;
        // The raw wheel value is applied again because a wheel held still sends nothing: at 12288,
        // a range going from 2 to 12 moves the bend from 1 to 6 semitones.
        setBend (lastBendValue);
    }

    // These are read when a note starts, ends or exits, so storing them is enough and sounding
    // voices need no update.
    current.releaseMs = releaseMs.load();
    current.maxVoices = maxVoices.load();
    current.oneShot = oneShot.load();
    current.exitBits = exitBits.load();
    current.exitSeconds = exitSeconds.load();
    current.fadeInSeconds = fadeInSeconds.load();

    // The two refits come last because they use the glide time, transpose and exit settings stored
    // above; placed earlier, they would work with the previous block's values.
    if (const int source = noteSource.load(); source != current.noteSource)
    {
        current.noteSource = source;
        refitActiveVoices();
    }

    if (const int mode = juce::jlimit (0, 4, correction.load()); mode != current.correction)
    {
        current.correction = mode;
        refitActiveVoices();
    }
}

void KeyboardEngine::renderVoices (juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    if (length <= 0)
        return;

    // Refers to the block's own channel data from `start` on, so what the voices write lands in
    // the block without copying samples.
    juce::AudioBuffer<float> segment (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
    for (auto& voice : voices)
        if (voice.isActive())
            voice.renderNextBlock (segment);
}

void KeyboardEngine::handleMidi (const juce::uint8* data, int numBytes)
{
    // The messages handled below all have a status byte and two data bytes, so anything shorter is
    // skipped before data[2] is read, as are system messages.
    if (numBytes < 3 || data[0] >= 0xf0)
        return;

    const int type = data[0] & 0xf0;
    const int first = data[1] & 0x7f;
    const int second = data[2] & 0x7f;

    // By MIDI convention a note-on with velocity 0 is a note-off, so it falls through to the next
    // branch. The channel bits were masked off above, so all channels play alike.
    if (type == 0x90 && second > 0)
        noteOn (first, (float) second / 127.0f);
    else if (type == 0x80 || type == 0x90)
        noteOff (first);
    else if (type == 0xe0)
        setBend (first | (second << 7));
    else if (type == 0xb0 && first == 64)
    {
        // Values from 64 up mean that the pedal is down. Lifting it releases the notes whose keys
        // went up in the meantime.
        sustain = second >= 64;
        if (! sustain)
            releaseSustained();
    }
    else if (type == 0xb0 && first == 123)
        releaseAllSounding();
    else if (type == 0xb0 && first == 120)
        allSoundOff();
}

void KeyboardEngine::updateDisplay()
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto& slot = slots[(size_t) i];
        const auto& voice = voices[(size_t) i];

        // A voice can end during rendering without its slot knowing, so the slot is set idle here.
        // Until then its state is out of date, which is why allocating, stealing and refitting
        // also ask isActive.
        if (! voice.isActive() && slot.state != KeyboardSlot::idle)
        {
            slot.state = KeyboardSlot::idle;
            slot.stolen = false;
        }

        displayStates[(size_t) i].store (slot.state);
        // An idle slot leaves its last key and pitch published, so a reader has to check the state
        // before using them.
        if (slot.state != KeyboardSlot::idle)
        {
            displayKeys[(size_t) i].store (slot.note);
            displayPitches[(size_t) i].store ((float) (voice.getPitchOffset() + voice.getGlidePitch() + slot.zoneRoot));
            displayKeyValues[(size_t) i].store ((float) slot.note);
        }
    }
}

//==================================================================================================
void KeyboardEngine::noteOn (int note, float velocity)
{
    if (note < 0 || note > 127)
        return;
    velocity = juce::jlimit (0.0f, 1.0f, velocity);

    double pitch = note;
    bool usesChord = false;
    const auto& list = activeList (usesChord);
    if (current.correction != correctionOff && ! list.empty())
    {
        // No result means that this mode has no pitch for the key; the note then stays silent
        // instead of sounding uncorrected.
        const auto corrected = quantiseNoteToPitches (note, current.correction, list, usesChord);
        if (! corrected)
            return;
        pitch = *corrected;
    }

    // Back to the 0..127 scale of the zones' velocity ranges. Rounding matters because 100 / 127
    // times 127 may land just under 100, and truncating would then choose by 99.
    const int velocity127 = juce::jlimit (0, 127, (int) std::nearbyint ((double) velocity * 127.0));
    ChosenZone zone;

    {
        // One try; the map is only looked at through a raw pointer, and what the slot needs is
        // copied out before unlocking, so the audio thread never owns (or frees) a map.
        const juce::SpinLock::ScopedTryLockType lock (keyMapLock);
        // While another thread holds the lock, as in setKeyMap, the note is dropped so that the
        // audio thread does not wait.
        if (! lock.isLocked())
            return;

        const auto* map = keyMap.get();
        if (map == nullptr)
            return;

        // Mode 2 looks up the key struck; other modes look up the corrected pitch at its nearest
        // key, halves going up, so 61.5 uses key 62. The clamp covers a correction that leaves the
        // key range.
        const int key = map->mode == 2 ? note : juce::jlimit (0, 127, (int) std::floor (pitch + 0.5));
        const auto& keyList = map->keyZones[(size_t) key];
        const auto isCandidate = [&] (uint16_t index)
        {
            if (index >= map->zones.size())
                return false;
            const auto& z = map->zones[index];
            return z.loVel <= velocity127 && velocity127 <= z.hiVel;
        };

        // Goes over the key's zones twice, first counting those that match the velocity and then
        // stopping at the one whose turn it is, so no list has to be built on the audio thread.
        int count = 0, firstCandidate = -1;
        for (const auto index : keyList)
            if (isCandidate (index))
            {
                if (count++ == 0)
                    firstCandidate = index;
            }

        if (count == 0)
            return;

        const int layer = juce::jlimit (0, numLayers - 1, map->zones[(size_t) firstCandidate].layerIndex);
        // Each key and layer takes turns on its own, the layer being that of the first candidate.
        // Three candidates give ranks 0, 1, 2, 0. The count can differ between velocities, so the
        // modulo also brings a counter left by a larger count into range: 4 with two candidates
        // gives rank 0.
        auto& counter = roundRobinCounters[(size_t) key][(size_t) layer];
        const int rank = counter % count;
        counter = (rank + 1) % count;

        int chosen = firstCandidate;
        int seen = 0;
        // The short circuit moves `seen` only for candidates, so the rank counts the same zones as
        // the first pass.
        for (const auto index : keyList)
            if (isCandidate (index) && seen++ == rank)
            {
                chosen = index;
                break;
            }

        const auto& z = map->zones[(size_t) chosen];
        zone.sample = z.sample;
        zone.root = z.root;
        zone.rootKey = z.rootKey;
        // Cut to what the fixed array holds, so the copy below can neither overrun it nor
        // allocate.
        zone.numPitchClasses = (int) std::min (z.pitchClasses.size(), zone.pitchClasses.size());
        std::copy (z.pitchClasses.begin(), z.pitchClasses.begin() + zone.numPitchClasses, zone.pitchClasses.begin());

        lastPlayedMap.store (map);
        lastPlayedZone.store (chosen);
        lastPlayedVelocity.store (velocity127);
        // Raised after the other three stores, so a thread that sees the count move finds values
        // from this note or a later one.
        lastPlayedCount.fetch_add (1);
    }

    // Checked before any slot is touched, so a zone without audio neither steals a voice nor cuts
    // off an earlier strike of the key.
    if (! hasAudio (zone.sample))
        return;

    // A key struck again lets go of its earlier voice, which matters most in one-shot mode, where
    // note-offs do nothing. Doing this before allocateSlot puts that voice in the group that is
    // stolen first.
    for (int i = 0; i < numVoices; ++i)
        if (slots[(size_t) i].note == note
            && (slots[(size_t) i].state == KeyboardSlot::held || slots[(size_t) i].state == KeyboardSlot::sustained))
            releaseSlot (i);

    const int index = allocateSlot();
    if (index < 0)
        return;

    auto& slot = slots[(size_t) index];
    slot.note = note;
    slot.serial = ++serialCounter;
    slot.state = KeyboardSlot::held;
    slot.stolen = false;
    slot.noteOffset = note - zone.rootKey;
    slot.tuneOffset = zone.root - zone.rootKey;
    slot.refitOffset = 0.0;
    slot.zoneRoot = zone.root;
    slot.pitchClasses.assign (zone.pitchClasses.begin(), zone.pitchClasses.begin() + zone.numPitchClasses);
    slot.velocity = velocity;
    slot.velocityGain = velocityGainFor (velocity);
    // A zone without pitch classes plays at the plain key distance even with correction on; the
    // corrected pitch at most chose the zone. refitActiveVoices passes over such slots as well.
    slot.corrected = current.correction != correctionOff && zone.numPitchClasses > 0;
    if (slot.corrected)
        slot.correctedPitch = pitch;

    auto& voice = voices[(size_t) index];
    voice.setFadeInTime (current.fadeInSeconds);
    voice.setGlideType (current.glideType);
    voice.setGlideTime (current.glideMs / 1000.0f);
    voice.setVolume (slot.velocityGain * current.volume);
    voice.start (zone.sample, slotPitch (slot) + current.globalTranspose, false, -1);
    // A wheel resting off centre sends no event for the new note, so the current bend has to be
    // handed over here.
    voice.setPitchOffset (bendAmount, true);
}

void KeyboardEngine::noteOff (int note)
{
    // One-shot notes ignore the key going up and play on until something else ends them, such as a
    // new strike of the same key.
    if (current.oneShot)
        return;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& slot = slots[(size_t) i];
        // A sustained slot has already had its note-off, and a released one would start its
        // release over, so only held slots react.
        if (slot.note != note || slot.state != KeyboardSlot::held)
            continue;

        if (sustain)
            slot.state = KeyboardSlot::sustained;
        else
            releaseSlot (i);
    }
}

void KeyboardEngine::releaseSlot (int index)
{
    voices[(size_t) index].release (current.releaseMs / 1000.0f);
    // From here on the slot ignores note-offs and is among the first to be stolen, but it can
    // still be refitted while it fades.
    slots[(size_t) index].state = KeyboardSlot::released;
}

void KeyboardEngine::releaseAllSounding()
{
    // Passes over the pedal and the one-shot setting: sustained notes end too, with the normal
    // release time.
    for (int i = 0; i < numVoices; ++i)
        if (slots[(size_t) i].state == KeyboardSlot::held || slots[(size_t) i].state == KeyboardSlot::sustained)
            releaseSlot (i);
}

void KeyboardEngine::releaseSustained()
{
    for (int i = 0; i < numVoices; ++i)
        if (slots[(size_t) i].state == KeyboardSlot::sustained)
            releaseSlot (i);
}

void KeyboardEngine::allSoundOff()
{
    // Unlike releaseAllSounding, this reaches every active voice, those already fading or exiting
    // included, and ignores the release setting.
    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t) i].isActive())
        {
            voices[(size_t) i].release (allSoundOffSeconds);
            slots[(size_t) i].state = KeyboardSlot::released;
        }
}

void KeyboardEngine::setBend (int value14Bit)
{
    lastBendValue = value14Bit;
    // The wheel runs from 0 to 16383 with its centre at 8192, so 12288 with a range of 2 gives 0.5
    // x 2 = 1 semitone. The value is kept for notes that start later.
    bendAmount = (value14Bit - 8192) / 8192.0 * current.bendRange;
    for (auto& voice : voices)
        if (voice.isActive())
            voice.setPitchOffset (bendAmount, false);
}

//==================================================================================================
int KeyboardEngine::chooseVictim() const noexcept
{
    // The order in which voices may be taken: those already on their way out, then those held by
    // the pedal alone, then those whose key is down. Within a group the lowest serial, the oldest
    // note, goes first. A group of one state names it twice to fill the pair.
    static constexpr std::array<std::array<int32_t, 2>, 3> groups { { { KeyboardSlot::released, KeyboardSlot::exiting },
                                                                      { KeyboardSlot::sustained, KeyboardSlot::sustained },
                                                                      { KeyboardSlot::held, KeyboardSlot::held } } };
    for (const auto& group : groups)
    {
        int victim = -1;
        for (int i = 0; i < numVoices; ++i)
        {
            const auto& slot = slots[(size_t) i];
            // A stolen voice is already making room, so picking it again would gain nothing.
            if (! voices[(size_t) i].isActive() || slot.stolen || (slot.state != group[0] && slot.state != group[1]))
                continue;
            if (victim < 0 || slot.serial < slots[(size_t) victim].serial)
                victim = i;
        }
        if (victim >= 0)
            return victim;
    }
    return -1;
}

int KeyboardEngine::allocateSlot()
{
    int sounding = 0;
    for (int i = 0; i < numVoices; ++i)
        if (voices[(size_t) i].isActive() && slots[(size_t) i].state != KeyboardSlot::idle && ! slots[(size_t) i].stolen)
            ++sounding;

    // Makes room for the note about to start: with 8 sounding and a limit of 8, one voice goes. A
    // limit lowered to 4 takes effect here, at the next note, when five go and three remain.
    for (; sounding >= current.maxVoices; --sounding)
    {
        const int victim = chooseVictim();
        if (victim < 0)
            break;
        voices[(size_t) victim].release (stealSeconds);
        slots[(size_t) victim].stolen = true;
        slots[(size_t) victim].state = KeyboardSlot::released;
    }

    // The voices stolen above are still fading, so the note goes to a silent one if there is any
    // and their fades can finish.
    for (int i = 0; i < numVoices; ++i)
        if (! voices[(size_t) i].isActive())
            return i;

    // With no silent voice left, a playing one has to be reused. Stolen voices come first because
    // they were ending anyway; otherwise it is the oldest of all.
    const bool anyStolen = std::any_of (slots.begin(), slots.end(), [] (const KeyboardSlot& s) { return s.stolen; });
    int oldest = -1;
    for (int i = 0; i < numVoices; ++i)
        if ((! anyStolen || slots[(size_t) i].stolen) && (oldest < 0 || slots[(size_t) i].serial < slots[(size_t) oldest].serial))
            oldest = i;
    return oldest;
}

//==================================================================================================
void KeyboardEngine::setScale (const HarmonyPitches& pitches)
{
    assignList (scale, pitches);
    for (auto& voice : voices)
        voice.setPitchList (pitches);

    // Sounding notes follow the scale only while it is the active list, so under a chosen,
    // non-empty chord it is stored without moving them.
    if (current.noteSource == 0 || chord.empty())
        refitActiveVoices();
}

void KeyboardEngine::setChord (const HarmonyPitches& pitches)
{
    assignList (chord, pitches);

    // An empty chord refits nothing: sounding notes keep their pitch, while new notes already fall
    // back to the scale.
    if (current.noteSource == 1 && ! pitches.empty())
        refitActiveVoices();
}

void KeyboardEngine::refitActiveVoices()
{
    bool usesChord = false;
    const auto& list = activeList (usesChord);
    if (list.empty())
        return;

    TranspositionBuffer candidates;

    for (int i = 0; i < numVoices; ++i)
    {
        auto& slot = slots[(size_t) i];
        auto& voice = voices[(size_t) i];

        // States are compared by number, so this depends on the order in which KeyboardSlot
        // declares them; moving or adding one can change which voices are refitted.
        if (! voice.isActive() || slot.stolen || slot.pitchClasses.empty()
            || slot.state < KeyboardSlot::held || slot.state > KeyboardSlot::released)
            continue;

        bool changed = false;

        if (current.correction == correctionOff)
        {
            const int count = collectTranspositions (slot.pitchClasses, list, slot.noteOffset,
                                                     lowestStandardTransposition, highestStandardTransposition, candidates);
            // Kept because a slot leaving correction has to be retuned even if the fit equals its
            // old refitOffset: until now its pitch came from correctedPitch.
            const bool wasCorrected = slot.corrected;
            slot.corrected = false;

            if (count <= 0)
            {
                // Nothing fits the list, so the voice leaves by the chosen exit modes. The exiting
                // state keeps later refits away from it.
                voice.startExit (exitModesFromBits (current.exitBits), current.exitSeconds);
                slot.state = KeyboardSlot::exiting;
                continue;
            }

            const double fit = candidates[(size_t) indexOfPreferredTransposition (candidates.data(), count)];
            // A difference of up to 0.005 semitones counts as no change, so a list that leaves the
            // note where it was does not retune the voice.
            if (wasCorrected || std::abs (fit - slot.refitOffset) > 0.005)
            {
                slot.refitOffset = fit;
                changed = true;
            }
        }
        else
        {
            // Starts from the key struck and not from the present pitch, so that a row of list
            // changes cannot make the note drift.
            auto target = quantiseNoteToPitches (slot.note, current.correction, list, usesChord);
            // A new note may be refused by its mode, but this one is already sounding, so it tries
            // the corrective mode next and keeps its pitch if that finds nothing either.
            if (! target)
                target = quantiseNoteToPitches (slot.note, correctionCorrective, list, usesChord);
            if (! target)
                continue;

            if (! slot.corrected || std::abs (*target - slot.correctedPitch) > 0.005)
            {
                slot.correctedPitch = *target;
                slot.corrected = true;
                changed = true;
            }
        }

        if (changed)
        {
            // Set before the transposition, so that the move uses the current glide time.
            voice.setGlideTime (current.glideMs / 1000.0f);
            voice.setTransposition (slotPitch (slot) + current.globalTranspose);
        }
    }
}

//==================================================================================================
void KeyboardEngine::reset()
{
    // Voices stop at once, without a release. The settings, the bend and the round-robin counters
    // stay as they are.
    for (auto& voice : voices)
        voice.stopNow();

    for (auto& slot : slots)
    {
        slot.state = KeyboardSlot::idle;
        slot.note = -1;
        slot.stolen = false;
    }

    // Published here because the old keys would otherwise stay on display until the next block.
    for (int i = 0; i < numVoices; ++i)
    {
        displayStates[(size_t) i].store (KeyboardSlot::idle);
        displayKeys[(size_t) i].store (-1);
    }

    sustain = false;
}

void KeyboardEngine::stopAllVoices()
{
    // Leaves the pedal and the display alone, unlike reset; the next block publishes the idle
    // states.
    for (auto& voice : voices)
        voice.stopNow();
    for (auto& slot : slots)
        slot.state = KeyboardSlot::idle;
}

//==================================================================================================
bool KeyboardEngine::queueUiNote (int note, float velocity, bool noteOn)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The FIFO is made for one writer and one reader, so calls must not overlap. When it is full
    // the note is not queued and the caller gets false.
    uiFifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return false;

    uiNotes[(size_t) (size1 > 0 ? start1 : start2)] = { juce::jlimit (0, 127, note), juce::jlimit (0.0f, 1.0f, velocity), noteOn };
    // Shows the note to the audio thread only once it is fully written.
    uiFifo.finishedWrite (1);
    return true;
}

std::shared_ptr<const KeyMapping::KeyMap> KeyboardEngine::getKeyMap() const
{
    const juce::SpinLock::ScopedLockType lock (keyMapLock);
    // The returned pointer shares ownership, so the caller's map stays alive after a later swap.
    return keyMap;
}

void KeyboardEngine::setKeyMap (std::shared_ptr<const KeyMapping::KeyMap> map)
{
    {
        const juce::SpinLock::ScopedLockType lock (keyMapLock);
        // Only pointers change hands under the lock, which keeps it short and a dropped note
        // unlikely.
        std::swap (keyMap, map);
    }
    // `map` now holds the old map and lets it go here, outside the lock.
}
