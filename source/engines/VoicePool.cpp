/*
 * Runs a fixed set of voices on the audio thread, while other threads only leave settings and
 * silencing requests in atomics and a queue. Starting, fading the oldest, refitting and rendering
 * each begin by comparing those with what was last applied and passing the differences on to the
 * voices. A start then fills the first idle voice from the applied values, and rendering mixes the
 * active voices into the buffer. Queries look straight at the voices, so their answers hold only
 * for the moment they are made.
 */
#include "engines/VoicePool.h"
#include "library/HarmonyFitting.h"
#include "library/LibrarySample.h"

namespace
{
// Packs the three flags into one integer so that they cross threads in a single atomic store;
// stutter with doppler gives 1 | 4 = 5.
int32_t exitBitsOf (ExitModes m) noexcept
{
    return (m.stutter ? 1 : 0) | (m.filter ? 2 : 0) | (m.doppler ? 4 : 0);
}

bool playsSampleNamed (const SampleVoice& voice, const juce::String& name) noexcept
{
    const auto* s = voice.getSample();
    return s != nullptr && s->name == name;
}
} // namespace

// The vector gets its full size here and is not resized afterwards, so pointers handed out by
// startVoice and fadeOutOldest stay valid as long as the pool.
VoicePool::VoicePool() : voices ((size_t) numVoices)
{
}

VoicePool::~VoicePool() = default;

void VoicePool::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    // A voice carried over a new rate would come back at full gain: every one ends here.
    for (auto& v : voices)
    {
        v.stopNow();
        v.setSampleRate (newSampleRate);
    }
}

// Also runs on the audio thread, when applySilencing finds a posted stopAll.
void VoicePool::stopAllNow() noexcept
{
    for (auto& v : voices)
        v.stopNow();
}

//==============================================================================
SampleVoice* VoicePool::startVoice (const LibrarySample* sample, double semitones, int32_t tag, bool allowDuplicate) noexcept
{
    // Comes first so that a stop or fade posted earlier hits the voices sounding then and not the
    // one about to start.
    applyPendingCommands();

    if (sample == nullptr)
        return nullptr;

    // A negative tag matches voices of any tag: with a sample sounding under tag 5, a start with
    // tag 3 goes ahead and one with tag -1 is refused. A voice that is fading but still active
    // counts as a duplicate too.
    if (! allowDuplicate)
        for (const auto& v : voices)
            if (v.isActive() && (tag < 0 || v.getTag() == tag) && playsSampleNamed (v, sample->name))
                return nullptr;

    for (auto& v : voices)
    {
        if (v.isActive())
            continue;

        // applySettings passes a new gain to active voices only, so an idle voice may still hold
        // an old one until it is set here.
        v.setVolume (appliedGain);
        v.setGlideType (appliedGlideType);
        v.setGlideTime (appliedGlideMs / 1000.0f);
        v.setPitchList (pitchList);
        v.setFadeInTime (appliedFadeIn);
        v.start (sample, appliedGlobalTranspose.load (std::memory_order_relaxed) + semitones, false, tag);
        // The voice may still be inactive after start; the caller then gets null, as with a full
        // pool.
        return v.isActive() ? &v : nullptr;
    }

    return nullptr;
}

SampleVoice* VoicePool::fadeOutOldest() noexcept
{
    applyPendingCommands();

    // A voice already leaving frees itself; fading it again would only restart its fade.
    SampleVoice* oldest = nullptr;
    // The unsigned comparison ranks a serial that has turned negative after all the positive ones,
    // so it still counts as newer.
    for (auto& v : voices)
        if (v.isStaying() && (oldest == nullptr || (uint64_t) v.getStartSerial() < (uint64_t) oldest->getStartSerial()))
            oldest = &v;

    if (oldest != nullptr)
        oldest->fadeOut();
    return oldest;
}

void VoicePool::refitToPitchSet (const HarmonyPitches& pitches) noexcept
{
    applyPendingCommands();

    // The pool keeps its own copy because startVoice hands it to voices that start later.
    pitchList.assign (pitches);
    for (auto& v : voices)
        v.setPitchList (pitchList);

    const auto modes = getExitModes();
    const auto seconds = getExitSeconds();
    const auto transpose = appliedGlobalTranspose.load (std::memory_order_relaxed);
    TranspositionBuffer scratch;

    for (auto& v : voices)
    {
        // Samples without pitch classes play on untouched by a new pitch set.
        const auto* s = v.getSample();
        if (! v.isActive() || s == nullptr || s->pitchClasses.empty())
            continue;

        if (const auto t = chooseFittingTransposition (s->pitchClasses, pitches, scratch))
        {
            // Set before the transposition so that this move already uses it. A voice with a tag
            // of 0 or more keeps the glide time it has.
            if (v.getTag() < 0)
                v.setGlideTime (appliedGlideMs / 1000.0f);
            // The fitting transposition leaves out the global one, so it is added here: global 2
            // and a fit of -3 give -1.
            v.setTransposition (transpose + *t);
        }
        else if (v.isStaying())
        {
            // A voice already on its way out keeps leaving as it does.
            if (modes.any())
                v.startExit (modes, seconds);
            else
                v.fadeOut();
        }
    }
}

void VoicePool::renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    applyPendingCommands();

    // Each voice's frames are fetched from memory while the voice before it renders.
    const int numFrames = buffer.getNumSamples();
    // Rendering lags one active voice behind prefetching: with A, B and C active the order is
    // prefetch A, prefetch B, render A, prefetch C, render B.
    SampleVoice* previous = nullptr;

    for (auto& v : voices)
    {
        if (! v.isActive())
            continue;
        v.prefetchBlock (numFrames);
        if (previous != nullptr)
            previous->renderNextBlock (buffer);
        previous = &v;
    }

    // The loop leaves the last active voice prefetched but not yet rendered.
    if (previous != nullptr)
        previous->renderNextBlock (buffer);
}

//==============================================================================
void VoicePool::applyPendingCommands() noexcept
{
    applySettings();
    applySilencing();
}

void VoicePool::applySettings() noexcept
{
    const auto transpose = globalTranspose.load (std::memory_order_relaxed);
    const auto oldTranspose = appliedGlobalTranspose.load (std::memory_order_relaxed);
    if (transpose != oldTranspose)
    {
        appliedGlobalTranspose.store (transpose, std::memory_order_relaxed);
        // Moving by the difference keeps each voice's own shift: when the global value goes from 2
        // to 4, a voice at 7 goes to 9. Doubles keep the subtraction from overflowing.
        const double d = (double) transpose - (double) oldTranspose;
        for (auto& v : voices)
            if (v.isActive())
                v.setTransposition (v.getTransposition() + d);
    }

    const auto newGain = gain.load (std::memory_order_relaxed);
    // With the gain unchanged nothing is written, so a volume that a caller gave a single voice
    // lasts until the next gain change.
    if (newGain != appliedGain)
    {
        appliedGain = newGain;
        for (auto& v : voices)
            if (v.isActive())
                v.setVolume (newGain);
    }

    const auto ms = glideMs.load (std::memory_order_relaxed);
    if (ms != appliedGlideMs)
    {
        appliedGlideMs = ms;
        for (auto& v : voices)
            v.setGlideTime (ms / 1000.0f);
    }

    const auto type = glideType.load (std::memory_order_relaxed);
    if (type != appliedGlideType)
    {
        appliedGlideType = type;
        for (auto& v : voices)
            v.setGlideType (type);
    }

    const auto fadeIn = fadeInSeconds.load (std::memory_order_relaxed);
    if (fadeIn != appliedFadeIn)
    {
        appliedFadeIn = fadeIn;
        for (auto& v : voices)
            v.setFadeInTime (fadeIn);
    }
}

void VoicePool::applySilencing() noexcept
{
    // Several requests between two calls end in one stop. Testing for a difference, not for a
    // larger count, stays right when the counter wraps.
    if (const auto stops = stopAllRequests.load (std::memory_order_acquire); stops != appliedStopAll)
    {
        appliedStopAll = stops;
        stopAllNow();
    }

    if (const auto releases = releaseAllRequests.load (std::memory_order_acquire); releases != appliedReleaseAll)
    {
        appliedReleaseAll = releases;
        for (auto& v : voices)
            v.fadeOut();
    }

    std::array<uint64_t, maxFadeTags / 64> fades {};
    bool anyFade = false;
    for (size_t i = 0; i < fades.size(); ++i)
    {
        // The plain load spares the costlier exchange when no tag is waiting. A bit set after a
        // zero load stays for the next call.
        fades[i] = tagFades[i].load (std::memory_order_relaxed) != 0 ? tagFades[i].exchange (0, std::memory_order_acq_rel) : 0;
        anyFade = anyFade || fades[i] != 0;
    }

    // All waiting tags are served in one pass over the voices; tag 70 is bit 6 of word 1.
    if (anyFade)
        for (auto& v : voices)
            if (const auto tag = v.getTag(); v.isActive() && tag >= 0 && tag < maxFadeTags
                                              && (fades[(size_t) tag / 64] & (uint64_t { 1 } << (tag % 64))) != 0)
                v.fadeOut();

    sampleReleases.applyAll ([this] (int64_t nameHash)
    {
        // Only hashes cross the queue, so no string is shared between threads; samples whose names
        // hash alike fade together.
        for (auto& v : voices)
            if (const auto* s = v.getSample(); v.isActive() && s != nullptr && s->name.hashCode64() == nameHash)
                v.fadeOut();
    });
}

//==============================================================================
void VoicePool::setGain (float v) noexcept                { gain.store (v, std::memory_order_relaxed); }
void VoicePool::setGlideMs (float ms) noexcept            { glideMs.store (ms, std::memory_order_relaxed); }
void VoicePool::setGlideType (int32_t type) noexcept      { glideType.store (type, std::memory_order_relaxed); }
void VoicePool::setFadeInTime (float seconds) noexcept    { fadeInSeconds.store (seconds, std::memory_order_relaxed); }
void VoicePool::setExitModes (ExitModes modes) noexcept   { exitModeBits.store (exitBitsOf (modes), std::memory_order_relaxed); }
void VoicePool::setExitSeconds (float seconds) noexcept   { exitSeconds.store (seconds, std::memory_order_relaxed); }
void VoicePool::setGlobalTranspose (int32_t t) noexcept   { globalTranspose.store (t, std::memory_order_relaxed); }

// One load yields all three flags, so they come from the same setExitModes call.
ExitModes VoicePool::getExitModes() const noexcept
{
    const auto bits = exitModeBits.load (std::memory_order_relaxed);
    return { (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0 };
}

void VoicePool::releaseAll() noexcept { releaseAllRequests.fetch_add (1, std::memory_order_acq_rel); }
void VoicePool::stopAll() noexcept    { stopAllRequests.fetch_add (1, std::memory_order_acq_rel); }

// Tags outside 0 to 127 have no bit and are ignored, so voices with a negative tag can't be faded
// this way.
void VoicePool::fadeOutTag (int32_t tag) noexcept
{
    if (tag >= 0 && tag < maxFadeTags)
        tagFades[(size_t) tag / 64].fetch_or (uint64_t { 1 } << (tag % 64), std::memory_order_acq_rel);
}

void VoicePool::releaseVoicesOfTrack (const juce::String& sampleName) noexcept
{
    // With the queue full the release still happens, for every voice.
    if (! sampleReleases.post (sampleName.hashCode64()))
        releaseAll();
}

//==============================================================================
bool VoicePool::isPlaying (const juce::String& sampleName, int32_t tag) const noexcept
{
    // The tag must match exactly here; -1 finds only voices tagged -1, unlike the duplicate test
    // in startVoice.
    for (const auto& v : voices)
        if (v.isActive() && v.getTag() == tag && playsSampleNamed (v, sampleName))
            return true;
    return false;
}

// Voices that are fading out count until they become inactive.
int VoicePool::countVoicesWithTag (int32_t tag) const noexcept
{
    int count = 0;
    for (const auto& v : voices)
        if (v.isActive() && v.getTag() == tag)
            ++count;
    return count;
}

bool VoicePool::hasFreeVoice() const noexcept
{
    for (const auto& v : voices)
        if (! v.isActive())
            return true;
    return false;
}
