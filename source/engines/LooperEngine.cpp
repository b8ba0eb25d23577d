/*
 * Drives a set of pads that each play one sample at a time from a folder, transposed to fit the
 * current scale or chord. Play requests, refit flags, commands and new folder lists are only left
 * behind by the control methods; processBlock picks them up, applies them to state under a
 * try-lock on the library, renders and then publishes what the getters show. Each pad owns two
 * voices, the current one and an outgoing one that fades while its successor sounds. When a sample
 * stops fitting, the pad moves to the next one in its folder that does, or falls silent and waits
 * for a harmony or step change. Setters store atomics that take effect in a later block, while
 * folder changes replace the whole published set.
 */
#include "engines/LooperEngine.h"

#include "library/SampleLibrary.h"

#include <cmath>

namespace
{
// The storage reserved for scale and chord in the constructor; assignHarmony must not exceed it or
// the copy would allocate.
constexpr int harmonyCapacity = 32;
// Gives scratch a length before the first prepare.
constexpr int defaultChunkFrames = 512;

// Copies at most harmonyCapacity pitches into storage reserved for them: no allocation.
void assignHarmony (HarmonyPitches& target, const HarmonyPitches& source)
{
    // A list of 40 pitches keeps its first 32; a shorter one is copied whole.
    const auto count = std::min (source.size(), (size_t) harmonyCapacity);
    target.assign (source.begin(), source.begin() + (std::ptrdiff_t) count);
}
} // namespace

LooperEngine::LooperEngine (SampleLibrary& lib)
    : library (lib)
{
    scale.reserve (harmonyCapacity);
    chord.reserve (harmonyCapacity);

    // Each pad gets an empty folder rather than a null pointer, so readers can dereference any
    // entry without a check.
    auto initial = std::make_unique<PadFolders>();
    for (auto& pad : initial->pads)
        pad = std::make_shared<const PadFolder>();
    folders.publish (std::move (initial));

    // processBlock advances by the length of scratch, so a length of 0 would keep its loop from
    // ever ending.
    scratch.setSize (2, defaultChunkFrames);
}

//==================================================================================================
void LooperEngine::prepare (double newSampleRate, int blockSize)
{
    // The voices end silently; pads that play fade in again at the next block.
    silenceAllVoices();

    sampleRate = newSampleRate;
    for (auto& pair : voices)
        for (auto& voice : pair)
            voice.setSampleRate (newSampleRate);

    // A block size of 0 becomes 1, which keeps the chunk length in processBlock above zero.
    const int frames = juce::jmax (1, blockSize);
    if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != frames)
        scratch.setSize (2, frames);
}

// Leaves nothing behind that a later block could still act on: queued commands, play requests,
// refits and restarts all go. It changes state without taking a lock, so it must not overlap
// processBlock.
void LooperEngine::stopAllPads()
{
    // Takes the commands out of the queue without carrying them out.
    commands.applyAll ([] (const Command&) {});

    for (int pad = 0; pad < numPads; ++pad)
    {
        auto& st = state[(size_t) pad];
        // Recording the new serial as applied makes applyTransport skip this stop. A start
        // requested afterwards gets another serial and is still carried out.
        st.appliedRequest = requestPlaying (pad, false);
        st.playing = st.waiting = st.refitPending = st.restartPending = false;
        shown[(size_t) pad].refitRequested.store (false);
    }

    stopAllVoicesNow();
    publishPadState();
}

// Unlike stopAllPads, this keeps the pads playing. With waiting and refitPending both set,
// refitNow takes its branch for a waiting pad and starts a fresh voice if the sample fits.
void LooperEngine::silenceAllVoices()
{
    stopAllVoicesNow();

    // A pad that still plays sounds again from its first block: it waits for a fit, which its
    // next refit finds.
    for (auto& st : state)
        if (st.playing)
            st.waiting = st.refitPending = true;
    publishPadState();
}

void LooperEngine::stopAllVoicesNow() noexcept
{
    for (auto& pair : voices)
        for (auto& voice : pair)
            voice.stopNow();
}

//==================================================================================================
void LooperEngine::processBlock (juce::AudioBuffer<float>& out)
{
    // One reader serves the whole block, so all its chunks work on the same set of folders.
    const SharedSwap<PadFolders>::Reader lists (folders);

    // The settings come first because the refits below add appliedGlobalTranspose to the
    // transposition they set.
    applySettings();
    applyStepParameters();

    // A block longer than the prepared length is rendered in chunks of it.
    const int total = out.getNumSamples();
    // With 1200 frames and a chunk of 512 the loop renders 512, 512 and 176 frames. An empty
    // buffer still makes one pass, so pad work is done even when there is nothing to render.
    const int chunk = scratch.getNumSamples();
    int done = 0;
    do
    {
        // Running this before each chunk lets a pad whose sample ended in one chunk start its next
        // sample in the following one.
        runPadWork (*lists);
        const int n = juce::jmin (chunk, total - done);
        if (n > 0)
            renderPads (out, done, n);
        done += n;
    } while (done < total);

    publishPadState();
}

void LooperEngine::setScale (const HarmonyPitches& pitches)
{
    assignHarmony (scale, pitches);
    for (auto& pair : voices)
        for (auto& voice : pair)
            voice.setPitchList (scale);
    // setPadFolder reads this published copy, since scale and chord themselves may change under
    // it.
    publishedHarmony.publish (scale, chord);
    markHarmonyRefits (0);
}

void LooperEngine::setChord (const HarmonyPitches& pitches)
{
    assignHarmony (chord, pitches);
    publishedHarmony.publish (scale, chord);
    markHarmonyRefits (1);
}

// Only marks the pads whose step changed; the refits themselves happen in the next runPadWork,
// where the library lock is held.
void LooperEngine::handleStepMidi (const juce::MidiBuffer& midi)
{
    StepRefits refits;
    stepInput.handleMidi (midi, refits);
    markRefits (refits);
}

void LooperEngine::resetStepInput()
{
    StepRefits refits;
    stepInput.reset (refits);
    markRefits (refits);
}

// Called in each block ahead of the pad work, so a changed step can be heard in the same block if
// the library lock is free.
void LooperEngine::applyStepParameters()
{
    StepRefits refits;
    stepInput.applyParameters (refits);
    markRefits (refits);
}

//==================================================================================================
void LooperEngine::startPad (int pad)
{
    if (! isValidPad (pad))
        return;

    {
        const SharedSwap<PadFolders>::Reader lists (folders);
        // A pad without samples never shows as playing. startNow checks again, because the folder
        // can change before the block runs and a listed name may be absent from the library.
        if (lists->pads[(size_t) pad]->names.isEmpty())
            return;
    }

    requestPlaying (pad, true);
}

void LooperEngine::stopPad (int pad)
{
    if (! isValidPad (pad))
        return;

    requestPlaying (pad, false);
}

void LooperEngine::selectSample (int pad, int index)
{
    if (! isValidPad (pad))
        return;

    // The generation travels with the index as the serial of the command. If another folder is
    // adopted before the command is applied, the numbers differ and apply drops it, since the
    // index would point at an unrelated name.
    uint32_t generation = 0;
    {
        const SharedSwap<PadFolders>::Reader lists (folders);
        const auto& folder = *lists->pads[(size_t) pad];
        if (index < 0 || index >= folder.names.size())
            return;
        generation = folder.generation;
    }

    post (Command::selectIndex, pad, index, generation);
}

void LooperEngine::pickRandomPadSample (int pad)
{
    post (Command::pickRandom, pad);
}

// True means the command was queued, not that the pad moved: if no sample in the folder fits,
// advanceNow leaves it where it is.
bool LooperEngine::advancePadSample (int pad)
{
    if (! isValidPad (pad))
        return false;

    {
        const SharedSwap<PadFolders>::Reader lists (folders);
        if (lists->pads[(size_t) pad]->names.isEmpty())
            return false;
    }

    return post (Command::advance, pad);
}

// Requests made before the next pad work merge into a single refit, because this is a flag and not
// a queue.
void LooperEngine::refitPad (int pad)
{
    if (isValidPad (pad))
        shown[(size_t) pad].refitRequested.store (true);
}

void LooperEngine::setPadNoteSource (int pad, int source)
{
    if (! isValidPad (pad))
        return;

    // Stored before the refit is requested, so the refit already reads the new source.
    settings[(size_t) pad].noteSource.store (source);
    if (isPadPlaying (pad))
        refitPad (pad);
}

// Bad pad numbers stop here, which lets apply index state without checking them again.
bool LooperEngine::post (Command::Type type, int pad, int index, uint32_t serial) noexcept
{
    return isValidPad (pad) && commands.post ({ type, pad, index, serial });
}

// Packs a serial number and the on/off state into one atomic word, the state in the lowest bit, so
// both always change together. Returns the serial of this request, which applyTransport compares
// with appliedRequest.
uint32_t LooperEngine::requestPlaying (int pad, bool on) noexcept
{
    auto& request = shown[(size_t) pad].playRequest;
    uint32_t previous = request.load();
    uint32_t next = 0;
    do
    {
        // From 7 (serial 3, on) a stop gives (3 + 1) << 1 = 8, which is serial 4, off. If another
        // thread changed the word meanwhile, the exchange fails, reloads previous and the value is
        // worked out anew, so no two requests share a result.
        next = (((previous >> 1) + 1) << 1) | (on ? 1u : 0u);
    } while (! request.compare_exchange_weak (previous, next));
    // Taken from the packed word rather than from the sum, so that it equals the stored serial
    // even when the 31 bits wrap to 0.
    return next >> 1;
}

//==================================================================================================
void LooperEngine::setPadVolume (int pad, float volume)
{
    if (isValidPad (pad))
        settings[(size_t) pad].volume.store (volume);
}

void LooperEngine::setPadGlideMs (int pad, float milliseconds)
{
    if (isValidPad (pad))
        settings[(size_t) pad].glideMs.store (milliseconds);
}

// Overwrites the glide time of every pad; setPadGlideMs can change a single one again later.
void LooperEngine::setGlideMs (float milliseconds)
{
    for (int pad = 0; pad < numPads; ++pad)
        setPadGlideMs (pad, milliseconds);
}

void LooperEngine::setPadRepeatMode (int pad, int mode)
{
    // Mode 0 loops the sample; mode 1 plays it once and then moves on to another through
    // restartNow.
    if (isValidPad (pad))
        settings[(size_t) pad].repeatMode.store (juce::jlimit (0, 1, mode));
}

void LooperEngine::setExitModes (ExitModes modes) noexcept
{
    // One word holds the three switches, so a reader never sees half of a change. Stutter with
    // doppler gives 1 + 4 = 5, which currentExitModes unpacks.
    exitModeBits.store ((modes.stutter ? 1 : 0) | (modes.filter ? 2 : 0) | (modes.doppler ? 4 : 0));
}

ExitModes LooperEngine::currentExitModes() const noexcept
{
    const int bits = exitModeBits.load();
    ExitModes modes;
    modes.stutter = (bits & 1) != 0;
    modes.filter = (bits & 2) != 0;
    modes.doppler = (bits & 4) != 0;
    return modes;
}

//==================================================================================================
void LooperEngine::setPadFolder (int pad, const juce::String& folderKey)
{
    if (! isValidPad (pad))
        return;

    // Built apart from the published set; readers see the new folder only once publishFolder swaps
    // it in complete.
    auto next = std::make_shared<PadFolder>();
    next->folder = folderKey;
    next->names = library.getSampleNamesInFolder (folderKey);

    // publishFolder copies the whole set and replaces one entry. Without this lock two
    // simultaneous changes could both start from the same old set, and one of them would be lost.
    const std::lock_guard<std::mutex> writer (folderWriters);

    // The new folder does not start by itself: the pad stays off until it is started again.
    if (isPadPlaying (pad))
        stopPad (pad);

    // The starting sample is chosen against the scale, even for a pad that follows the chord;
    // startNow refits it to the pad's own harmony before it sounds.
    HarmonyPitches currentScale, currentChord;
    publishedHarmony.read (currentScale, currentChord);

    {
        const SharedSwap<PadFolders>::Reader lists (folders);
        // Uses the published values, since state belongs to processBlock. isCandidate makes the
        // same check from state itself.
        auto shownView = [this] (int q) { return std::make_pair (isPadPlaying (q), shown[(size_t) q].sampleIndex.load()); };
        TranspositionBuffer buffer;

        // The library lock is entered fully here: this is never the audio thread.
        const juce::SpinLock::ScopedLockType libraryLock (library.lock);
        // A name that is not in the library counts as not fitting.
        auto scaleFit = [&] (int i) -> std::optional<double>
        {
            const auto* sample = library.findSample (next->names.getReference (i));
            return sample != nullptr ? chooseFittingTransposition (sample->pitchClasses, currentScale, buffer) : std::nullopt;
        };

        // Takes the first fitting name in folder order. If there is none, startIndex and
        // startTransposition keep their initial values.
        auto pick = [&] (bool avoidOtherPads)
        {
            for (int i = 0; i < next->names.size(); ++i)
            {
                if (avoidOtherPads && isNameUsedByOtherPad (pad, next->names.getReference (i), *lists, shownView))
                    continue;
                if (const auto t = scaleFit (i))
                {
                    next->startIndex = i;
                    next->startTransposition = t;
                    return true;
                }
            }
            return false;
        };

        // If A and B both fit and A plays on another pad, the first pass takes B. If only A fits,
        // the first pass fails and the second takes A after all.
        if (! pick (true))
            pick (false);
    }

    // Must differ for each published folder: adoptFolders recognises a new folder by it, and
    // selectSample ties its index to it.
    next->generation = ++folderGenerations;
    publishFolder (pad, std::move (next));
}

void LooperEngine::resetPad (int pad)
{
    if (! isValidPad (pad))
        return;

    const std::lock_guard<std::mutex> writer (folderWriters);

    stopPad (pad);
    // A freshly made PadSettings supplies the initial values, so they are not repeated here. They
    // are copied one by one because atomics cannot be assigned as part of a struct.
    const PadSettings initial;
    auto& s = settings[(size_t) pad];
    s.volume.store (initial.volume.load());
    s.glideMs.store (initial.glideMs.load());
    s.repeatMode.store (initial.repeatMode.load());
    s.noteSource.store (initial.noteSource.load());

    auto empty = std::make_shared<PadFolder>();
    // Set explicitly so that adoptFolders overwrites the transposition; an empty optional would
    // leave that of the previous sample in place.
    empty->startTransposition = 0.0;
    empty->generation = ++folderGenerations;
    publishFolder (pad, std::move (empty));
}

// The caller holds folderWriters. The copy shares the folders of the other pads, so only this
// pad's entry is new.
void LooperEngine::publishFolder (int pad, std::shared_ptr<const PadFolder> folder)
{
    std::unique_ptr<PadFolders> next;
    {
        const SharedSwap<PadFolders>::Reader lists (folders);
        next = std::make_unique<PadFolders> (*lists);
    }
    next->pads[(size_t) pad] = std::move (folder);
    folders.publish (std::move (next));
}

juce::String LooperEngine::getPadFolder (int pad) const
{
    if (! isValidPad (pad))
        return {};
    const SharedSwap<PadFolders>::Reader lists (folders);
    return lists->pads[(size_t) pad]->folder;
}

juce::StringArray LooperEngine::getPadSampleNames (int pad) const
{
    if (! isValidPad (pad))
        return {};
    const SharedSwap<PadFolders>::Reader lists (folders);
    return lists->pads[(size_t) pad]->names;
}

//==================================================================================================
bool LooperEngine::isPadPlaying (int pad) const noexcept
{
    // Reads the latest request, not what the audio is doing: it turns true as soon as startPad
    // returns and goes back to false if startNow refuses the start.
    return isValidPad (pad) && (shown[(size_t) pad].playRequest.load() & 1u) != 0;
}

bool LooperEngine::isPadWaitingForFit (int pad) const noexcept
{
    return isValidPad (pad) && shown[(size_t) pad].waiting.load();
}

int LooperEngine::getPadSampleIndex (int pad) const noexcept
{
    return isValidPad (pad) ? shown[(size_t) pad].sampleIndex.load() : 0;
}

double LooperEngine::getPadTransposition (int pad) const noexcept
{
    return isValidPad (pad) ? shown[(size_t) pad].transposition.load() : 0.0;
}

float LooperEngine::getPadSoftenDb (int pad) const noexcept
{
    return isValidPad (pad) ? shown[(size_t) pad].softenDb.load() : 0.0f;
}

int LooperEngine::getPadRepeatMode (int pad) const noexcept
{
    return isValidPad (pad) ? settings[(size_t) pad].repeatMode.load() : 0;
}

int LooperEngine::getPadNoteSource (int pad) const noexcept
{
    return isValidPad (pad) ? settings[(size_t) pad].noteSource.load() : 1;
}

float LooperEngine::getPadVolume (int pad) const noexcept
{
    return isValidPad (pad) ? settings[(size_t) pad].volume.load() : 0.0f;
}

float LooperEngine::getPadGlideMs (int pad) const noexcept
{
    return isValidPad (pad) ? settings[(size_t) pad].glideMs.load() : 0.0f;
}

const SampleVoice* LooperEngine::getCurrentVoice (int pad) const noexcept
{
    return isValidPad (pad) ? &voices[(size_t) pad][(size_t) shown[(size_t) pad].currentVoice.load()] : nullptr;
}

const SampleVoice* LooperEngine::getOutgoingVoice (int pad) const noexcept
{
    // Each pair holds voices 0 and 1, so 1 minus the current index is the other one.
    return isValidPad (pad) ? &voices[(size_t) pad][(size_t) (1 - shown[(size_t) pad].currentVoice.load())] : nullptr;
}

//==================================================================================================
void LooperEngine::applySettings() noexcept
{
    // Each value is read once, so all voices get the same one even if a setter runs in the middle
    // of the loop.
    const float fadeIn = fadeInSeconds.load();
    const int curve = glideType.load();
    const float soften = softenAmount.load();

    for (auto& pair : voices)
    {
        for (auto& voice : pair)
        {
            if (fadeIn != appliedFadeIn)
                voice.setFadeInTime (fadeIn);
            if (curve != appliedGlideType)
                voice.setGlideType (curve);
            voice.setSoftenAmount (soften);
        }
    }
    appliedFadeIn = fadeIn;
    appliedGlideType = curve;

    const int transpose = globalTranspose.load();
    if (transpose != appliedGlobalTranspose)
    {
        // Going from 2 to 5 semitones adds 3 to the current voice, so one at 4 is set to 7.
        // Outgoing voices keep their pitch, and voices started later add appliedGlobalTranspose
        // themselves.
        const int difference = transpose - appliedGlobalTranspose;
        appliedGlobalTranspose = transpose;
        for (int pad = 0; pad < numPads; ++pad)
            if (auto& voice = currentVoice (pad); voice.isActive())
                voice.setTransposition (voice.getTransposition() + difference);
    }
}

void LooperEngine::markRefits (const StepRefits& refits) noexcept
{
    if (refits.slots == 0)
        return;

    for (int pad = 0; pad < numPads; ++pad)
    {
        auto& st = state[(size_t) pad];
        // Stopped pads are left out because startNow refits them anyway. When a pad is marked more
        // than once before the refit, the last glide factor counts.
        if (st.playing && refits.includesPad (pad))
        {
            st.refitPending = true;
            st.refitGlideFactor = refits.glideFactors[(size_t) pad];
        }
    }
}

void LooperEngine::markHarmonyRefits (int noteSource) noexcept
{
    // With a master list in use and its step not 0, a new scale or chord can move pads that do not
    // follow that list themselves, so all playing pads are refitted.
    const bool everyPad = masterMovesEveryPad();

    for (int pad = 0; pad < numPads; ++pad)
    {
        auto& st = state[(size_t) pad];
        if (! st.playing)
            continue;

        // A chord pad plays the scale while there is no chord.
        const int source = settings[(size_t) pad].noteSource.load() == 1 && ! chord.empty() ? 1 : 0;
        if (everyPad || source == noteSource)
        {
            st.refitPending = true;
            st.refitGlideFactor = 1.0f;
        }
    }
}

void LooperEngine::runPadWork (const PadFolders& lists) noexcept
{
    // Looks only at flags and serials first, so the library lock is not touched in blocks that
    // have nothing to do.
    bool work = ! commands.isEmpty();
    for (int pad = 0; pad < numPads && ! work; ++pad)
    {
        const auto& st = state[(size_t) pad];
        const auto& s = shown[(size_t) pad];
        work = st.refitPending || st.restartPending || lists.pads[(size_t) pad]->generation != st.folderGeneration
            || (s.playRequest.load() >> 1) != st.appliedRequest || s.refitRequested.load();
    }
    if (! work)
        return;

    // Everything below may look samples up; with the lock busy it all waits for the next block.
    const juce::SpinLock::ScopedTryLockType libraryLock (library.lock);
    if (! libraryLock.isLocked())
        return;

    // The order matters. Folders come first so that later indices refer to the new names, then
    // starts and stops, then commands, which act differently on playing and stopped pads. Refits
    // precede restarts, and a restart does nothing if one of them has already started a voice.
    adoptFolders (lists);
    applyTransport (lists);
    commands.applyAll ([this, &lists] (const Command& c) { apply (c, lists); });

    for (int pad = 0; pad < numPads; ++pad)
    {
        // Reads and clears the flag in one step, so a request arriving just after it is kept for
        // the next pass.
        if (shown[(size_t) pad].refitRequested.exchange (false))
        {
            auto& st = state[(size_t) pad];
            st.refitPending = true;
            st.refitGlideFactor = 1.0f;
        }
    }

    for (int pad = 0; pad < numPads; ++pad)
    {
        auto& st = state[(size_t) pad];
        if (st.refitPending)
        {
            st.refitPending = false;
            refitNow (pad, st.refitGlideFactor, lists);
        }
    }

    for (int pad = 0; pad < numPads; ++pad)
    {
        auto& st = state[(size_t) pad];
        if (st.restartPending)
        {
            st.restartPending = false;
            restartNow (pad, lists);
        }
    }
}

void LooperEngine::applyTransport (const PadFolders& lists) noexcept
{
    // The latest request of each pad wins; one that is already applied does nothing.
    for (int pad = 0; pad < numPads; ++pad)
    {
        // Start, stop and start again between two passes leave only the last start to carry out.
        // Reading the word once keeps its serial and its on/off bit together.
        const uint32_t request = shown[(size_t) pad].playRequest.load();
        auto& st = state[(size_t) pad];
        if ((request >> 1) == st.appliedRequest)
            continue;

        st.appliedRequest = request >> 1;
        if ((request & 1u) != 0)
            startNow (pad, request >> 1, lists);
        else
            stopNow (pad);
    }
}

void LooperEngine::adoptFolders (const PadFolders& lists) noexcept
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto& folder = *lists.pads[(size_t) pad];
        auto& st = state[(size_t) pad];
        if (folder.generation == st.folderGeneration)
            continue;

        st.folderGeneration = folder.generation;
        // The old index would point at some other name in the new list.
        st.sampleIndex = folder.startIndex;
        if (folder.startTransposition)
            st.transposition = *folder.startTransposition;
    }
}

void LooperEngine::apply (const Command& c, const PadFolders& lists) noexcept
{
    switch (c.type)
    {
        case Command::pickRandom: pickRandomNow (c.pad, lists); break;
        case Command::advance:    advanceNow (c.pad, lists); break;
        case Command::selectIndex:
            // An index chosen from a list the pad no longer has is dropped.
            if (c.serial == state[(size_t) c.pad].folderGeneration && c.index < lists.pads[(size_t) c.pad]->names.size())
                moveTo (c.pad, c.index, lists);
            break;
    }
}

//==================================================================================================
void LooperEngine::startNow (int pad, uint32_t serial, const PadFolders& lists) noexcept
{
    auto& st = state[(size_t) pad];
    auto refuse = [this, pad, serial]
    {
        // Only this start's own request goes off; a later one stands.
        uint32_t expected = (serial << 1) | 1u;
        // For serial 5 the word must still be 11 (on) to become 10 (off). The serial stays the
        // same, so applyTransport does not take the change for a new request.
        shown[(size_t) pad].playRequest.compare_exchange_strong (expected, serial << 1);
    };

    if (sampleAt (pad, st.sampleIndex, lists) == nullptr)
    {
        refuse();
        return;
    }

    // This may move sampleIndex to another sample that fits, which is why the sample is looked up
    // again below.
    refitNow (pad, 1.0f, lists);

    const auto* sample = sampleAt (pad, st.sampleIndex, lists);
    if (sample == nullptr)
    {
        refuse();
        return;
    }

    st.playing = true;
    if (const auto x = computePadTransposition (pad, *sample))
    {
        st.transposition = *x;
        st.waiting = false;
        startFreshVoice (pad, *sample);
    }
    else
    {
        // The pad counts as playing but is silent; refitNow starts its voice once a transposition
        // is found.
        st.waiting = true;
    }
}

void LooperEngine::stopNow (int pad) noexcept
{
    auto& st = state[(size_t) pad];
    // The voice is not cut: it goes on rendering until its exit or fade ends. The index stays, so
    // the next start returns to the same sample.
    leave (currentVoice (pad), gracefulStop.load());
    st.playing = st.waiting = st.refitPending = st.restartPending = false;
}

// Has three outcomes: the sample still fits and is moved to its new transposition, another sample
// takes over, or the voice leaves and the pad waits.
void LooperEngine::refitNow (int pad, float glideFactor, const PadFolders& lists) noexcept
{
    auto& st = state[(size_t) pad];
    // advanceNow can come back here through moveTo; the guard ends that recursion after one level.
    if (st.refitGuard)
        return;

    const auto* sample = sampleAt (pad, st.sampleIndex, lists);
    if (sample == nullptr)
        return;

    st.refitGuard = true;

    if (const auto x = computePadTransposition (pad, *sample))
    {
        const bool wasWaiting = st.waiting;
        st.transposition = *x;
        st.waiting = false;

        auto& voice = currentVoice (pad);
        if (voice.isActive() && voice.isGateOn())
        {
            // Milliseconds become seconds here: 500 ms with a factor of 0.5 gives a glide of 0.25
            // s. A voice that is already leaving is not touched by this branch.
            voice.setGlideTime (settings[(size_t) pad].glideMs.load() / 1000.0f * glideFactor);
            voice.setTransposition (appliedGlobalTranspose + *x);
        }
        else if (wasWaiting && st.playing)
        {
            startFreshVoice (pad, *sample);
        }
    }
    else if (advanceNow (pad, lists))
    {
        st.waiting = false;
    }
    else
    {
        // The pad keeps its playing flag, so a later harmony or step change can bring it back.
        leave (currentVoice (pad), true);
        st.waiting = true;
    }

    st.refitGuard = false;
}

bool LooperEngine::advanceNow (int pad, const PadFolders& lists) noexcept
{
    const int n = lists.pads[(size_t) pad]->names.size();
    if (n == 0)
        return false;

    // The next one first, wrapping round, the current one last.
    const int current = juce::jlimit (0, n - 1, state[(size_t) pad].sampleIndex);
    // With four names and index 2 the order is 3, 0, 1, 2. The current sample is tried too, so a
    // folder with a single fitting sample still returns true.
    for (int i = 0; i < n; ++i)
    {
        const int candidate = ((current + 1) % n + i) % n;
        if (isCandidate (pad, candidate, lists))
        {
            moveTo (pad, candidate, lists);
            return true;
        }
    }
    return false;
}

void LooperEngine::pickRandomNow (int pad, const PadFolders& lists) noexcept
{
    const int n = lists.pads[(size_t) pad]->names.size();
    const int current = state[(size_t) pad].sampleIndex;

    // The candidates are counted first and then walked again to the chosen one, which avoids
    // storing a list of them.
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (i != current && isCandidate (pad, i, lists))
            ++count;

    // If no other sample fits, the current one stays. nextInt also needs a bound above 0.
    if (count == 0)
        return;

    // With candidates 1, 4 and 6 and a draw of 1, index 1 only counts chosen down to 0 and index 4
    // is taken.
    int chosen = random.nextInt (count);
    for (int i = 0; i < n; ++i)
    {
        if (i != current && isCandidate (pad, i, lists) && chosen-- == 0)
        {
            moveTo (pad, i, lists);
            return;
        }
    }
}

void LooperEngine::moveTo (int pad, int index, const PadFolders& lists) noexcept
{
    if (state[(size_t) pad].playing)
    {
        selectNow (pad, index, lists);
    }
    else
    {
        // A stopped pad only remembers the index; the refit updates the transposition it shows and
        // may move on to a sample that fits.
        state[(size_t) pad].sampleIndex = index;
        refitNow (pad, 1.0f, lists);
    }
}

void LooperEngine::selectNow (int pad, int index, const PadFolders& lists) noexcept
{
    auto& st = state[(size_t) pad];
    st.sampleIndex = index;

    const auto* sample = sampleAt (pad, index, lists);
    if (sample == nullptr)
    {
        // A name missing from the library ends the voice with a plain fade, without the exit
        // modes.
        leave (currentVoice (pad), false);
        return;
    }

    if (const auto x = computePadTransposition (pad, *sample))
    {
        st.transposition = *x;
        st.waiting = false;
        startFreshVoice (pad, *sample);
        return;
    }

    // The chosen sample does not fit: the next fitting one plays instead (one level deep only).
    const bool nested = st.refitGuard;
    // While the guard is set, a selectNow reached again through advanceNow does not advance any
    // further.
    st.refitGuard = true;
    const bool moved = ! nested && advanceNow (pad, lists);
    // Put back rather than cleared, because a refitNow further up the call chain may still depend
    // on it.
    st.refitGuard = nested;

    if (! moved)
    {
        leave (currentVoice (pad), true);
        st.waiting = true;
    }
}

void LooperEngine::restartNow (int pad, const PadFolders& lists) noexcept
{
    // A pad waiting for a fit stays silent until a harmony or step change gives it one.
    auto& st = state[(size_t) pad];
    // Checked again because a stop, a change of mode or a new voice may have come in since
    // renderPads asked for the restart.
    if (! st.playing || st.waiting || settings[(size_t) pad].repeatMode.load() != 1 || currentVoice (pad).isActive())
        return;

    if (advanceNow (pad, lists))
        return;

    // Nothing else fits (or every other sample is taken): the same sample plays again where it
    // fits, else the pad waits.
    const auto* sample = sampleAt (pad, st.sampleIndex, lists);
    if (sample == nullptr)
        return;

    if (const auto x = computePadTransposition (pad, *sample))
    {
        st.transposition = *x;
        startFreshVoice (pad, *sample);
    }
    else
    {
        st.waiting = true;
    }
}

void LooperEngine::startFreshVoice (int pad, const LibrarySample& sample) noexcept
{
    auto& st = state[(size_t) pad];
    auto& sounding = currentVoice (pad);

    if (sounding.isActive())
    {
        // The pad's second voice is needed for the new sample, so whatever still fades there is
        // cut off.
        outgoingVoice (pad).stopNow();
        // A voice that is already leaving keeps the exit it is in instead of starting a new fade.
        if (sounding.isGateOn())
            sounding.fadeOut();
        // Swaps the roles, so the voice that was sounding fades on as the outgoing one. If the
        // current voice was idle there is no swap, and an outgoing fade carries on undisturbed.
        st.currentVoice = 1 - st.currentVoice;
    }

    const auto& padSettings = settings[(size_t) pad];
    auto& voice = currentVoice (pad);
    voice.setGlideTime (padSettings.glideMs.load() / 1000.0f);
    voice.start (&sample, appliedGlobalTranspose + st.transposition, padSettings.repeatMode.load() == 0, -1);
}

void LooperEngine::leave (SampleVoice& voice, bool throughExits) noexcept
{
    // A voice whose gate is off is already on its way out; a second call must not restart its
    // exit.
    if (! voice.isActive() || ! voice.isGateOn())
        return;

    if (throughExits)
        voice.startExit (currentExitModes(), exitSeconds.load());
    else
        voice.fadeOut();
}

//==================================================================================================
const LibrarySample* LooperEngine::sampleAt (int pad, int index, const PadFolders& lists) const noexcept
{
    // Callers hold the library lock. Null stands both for an index outside the list and for a name
    // the library does not find.
    const auto& names = lists.pads[(size_t) pad]->names;
    if (index < 0 || index >= names.size())
        return nullptr;
    return library.findSample (names.getReference (index));
}

bool LooperEngine::isCandidate (int pad, int index, const PadFolders& lists) noexcept
{
    const auto& name = lists.pads[(size_t) pad]->names.getReference (index);
    // Reads state, which moveTo changes at once, so two playing pads that advance in the same pass
    // do not pick the same sample.
    auto audioView = [this] (int q) { return std::make_pair (state[(size_t) q].playing, state[(size_t) q].sampleIndex); };
    if (isNameUsedByOtherPad (pad, name, lists, audioView))
        return false;

    const auto* sample = library.findSample (name);
    return sample != nullptr && chooseFittingTransposition (sample->pitchClasses, padHarmony (pad), candidates).has_value();
}

// padView returns whether a pad plays and its sample index, which lets setPadFolder and
// isCandidate share the check with different sources. Stopped pads do not reserve their sample.
template <typename PadView>
bool LooperEngine::isNameUsedByOtherPad (int pad, const juce::String& name, const PadFolders& lists, PadView padView)
{
    for (int other = 0; other < numPads; ++other)
    {
        if (other == pad)
            continue;

        // The index may belong to a different folder than the one in lists, as the two are
        // published separately, so its range is checked before use.
        const auto [playing, index] = padView (other);
        const auto& names = lists.pads[(size_t) other]->names;
        if (playing && index >= 0 && index < names.size() && names.getReference (index) == name)
            return true;
    }
    return false;
}

std::optional<double> LooperEngine::computePadTransposition (int pad, const LibrarySample& sample) const noexcept
{
    // Combines the pad's own list and step with those of the master. The result leaves out the
    // global transpose, which callers add when they pass it to a voice; it is empty when nothing
    // fits.
    return stepTransposition (sample.pitchClasses, padHarmony (pad), stepInput.getEffectiveStep (pad),
                              masterHarmony(), stepInput.getEffectiveStep (masterSlot),
                              lowestStepTransposition, highestStepTransposition);
}

const HarmonyPitches& LooperEngine::padHarmony (int pad) const noexcept
{
    return settings[(size_t) pad].noteSource.load() == 1 && ! chord.empty() ? chord : scale;
}

const HarmonyPitches* LooperEngine::masterHarmony() const noexcept
{
    // Null means that no master list applies and each pad goes by its own harmony.
    switch (stepInput.getAppliedMasterSource())
    {
        case LooperStepInput::masterScale: return &scale;
        case LooperStepInput::masterChord: return chord.empty() ? &scale : &chord;
        default:                           return nullptr;
    }
}

bool LooperEngine::masterMovesEveryPad() const noexcept
{
    return stepInput.getAppliedMasterSource() != LooperStepInput::eachPadsOwn && stepInput.getEffectiveStep (masterSlot) != 0;
}

//==================================================================================================
void LooperEngine::renderPads (juce::AudioBuffer<float>& out, int offset, int numFrames) noexcept
{
    const float master = masterVolume.load();

    for (int pad = 0; pad < numPads; ++pad)
    {
        auto& st = state[(size_t) pad];
        const auto& padSettings = settings[(size_t) pad];
        const float gain = master * padSettings.volume.load();

        auto& voice = currentVoice (pad);
        if (voice.isActive())
        {
            // A change of mode reaches the sounding sample: a loop pad loops what it plays.
            voice.setLooping (padSettings.repeatMode.load() == 0);
            renderVoice (voice, out, offset, numFrames, gain);

            const double softenGain = voice.getSoftenGain();
            // A gain of 0.5 shows as about -6 dB. The logarithm of 0 is minus infinity, so -100
            // stands in for silence. While no voice is active the last value remains.
            shown[(size_t) pad].softenDb.store (softenGain > 0.0 ? (float) (20.0 * std::log10 (softenGain)) : -100.0f);

            // A sample played once has just ended. Only the flag is set here, because choosing the
            // next sample needs the library lock that runPadWork takes.
            if (! voice.isActive() && st.playing && padSettings.repeatMode.load() == 1)
                st.restartPending = true;
        }

        // The fading voice gets the same gain as the current one, so a pad's volume applies to
        // both halves of a change.
        if (auto& fading = outgoingVoice (pad); fading.isActive())
            renderVoice (fading, out, offset, numFrames, gain);
    }
}

void LooperEngine::renderVoice (SampleVoice& voice, juce::AudioBuffer<float>& out, int offset, int numFrames, float gain) noexcept
{
    // Refers to the memory of scratch and allocates nothing. numFrames may not exceed the length
    // of scratch, which the chunks in processBlock ensure.
    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), 2, numFrames);
    // The voices share scratch one after another; clearing it keeps the previous voice out of this
    // one's sound.
    view.clear();
    voice.renderNextBlock (view);

    // A mono output receives only the first channel of the voice; channels beyond the second are
    // left as they are.
    for (int ch = 0; ch < juce::jmin (2, out.getNumChannels()); ++ch)
        out.addFrom (ch, offset, view, ch, 0, numFrames, gain);
}

void LooperEngine::publishPadState() noexcept
{
    // The fields are stored one by one, so a getter running meanwhile can see a new index beside
    // an old transposition.
    for (int pad = 0; pad < numPads; ++pad)
    {
        const auto& st = state[(size_t) pad];
        auto& s = shown[(size_t) pad];
        s.waiting.store (st.waiting);
        s.sampleIndex.store (st.sampleIndex);
        s.transposition.store (st.transposition);
        s.currentVoice.store (st.currentVoice);
    }
}
