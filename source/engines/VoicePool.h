#pragma once

#include "engines/SampleVoice.h"
#include "engines/EngineCommandQueue.h"

#include <array>
#include <vector>

// 512 voices with the settings they share: gain, glide time and curve, fade-in, exit modes, the
// current pitch list and the global transposition. A start takes the first free voice and never
// takes a sounding one. The Sequencer and the Emitter own one each.
//
// Threads:
// - Audio thread: startVoice, fadeOutOldest, refitToPitchSet, renderNextBlock, applyPendingCommands
//   and the voices themselves (getVoice). Each of these first applies whatever other threads
//   posted, so a posted change is never overtaken by a later audio-thread action.
// - Any thread (message, parameter or the audio thread between blocks): the setters and the
//   silencing requests (releaseAll, fadeOutTag, releaseVoicesOfTrack, stopAll). They never touch
//   a voice: settings are stored in atomics (the latest value wins) and requests are flags or a
//   queue of sample names; the audio thread applies both at its next pool call. No request is
//   ever lost: a sample release that finds its queue full fades every voice instead.
// - Any thread: isPlaying, countVoicesWithTag, hasFreeVoice and the voices' "any thread" getters
//   (the pages and the particle view read voices that way).
// - While the audio thread does not render this pool (preparation, suspension, destruction):
//   prepare and stopAllNow.
//
// Example, an engine's block:
//     pool.applyPendingCommands();             // optional: every audio-thread call does it
//     if (auto* v = pool.startVoice (sample, t, row, false)) v->setVolume (rowVolume);
//     pool.renderNextBlock (buffer);
class VoicePool
{
public:
    static constexpr int numVoices = 512;

    VoicePool();
    ~VoicePool();

    // Ends every voice at once, silently, then takes the new rate.
    void prepare (double sampleRate, int blockSize);
    void stopAllNow() noexcept;

    // Audio thread -------------------------------------------------------------------------
    // The first free voice plays `sample` at globalTranspose + semitones, never looping. Null for
    // a null sample, a refused duplicate (same sample name sounding with this tag, or anywhere
    // when tag < 0) or a full pool.
    SampleVoice* startVoice (const LibrarySample* sample, double semitones, int32_t tag, bool allowDuplicate) noexcept;
    // Fades out the voice started longest ago among those not already leaving (releasing or
    // exiting) and returns it; null when every sounding voice is already leaving.
    SampleVoice* fadeOutOldest() noexcept;
    // A new scale or chord: every sounding pitched voice glides to its preferred fitting
    // transposition, or leaves (exit modes, else a fade) when none fits.
    void refitToPitchSet (const HarmonyPitches& pitches) noexcept;
    // Every active voice adds itself into the buffer.
    void renderNextBlock (juce::AudioBuffer<float>& buffer) noexcept;
    // Applies the settings and actions other threads posted.
    void applyPendingCommands() noexcept;

    SampleVoice& getVoice (int index) noexcept { return voices[(size_t) index]; }
    // The index of one of this pool's voices (getVoice (indexOf (v)) is v).
    int indexOf (const SampleVoice& voice) const noexcept { return (int) (&voice - voices.data()); }
    const VoicePitchList& getPitchList() const noexcept { return pitchList; }

    // Any thread: settings (the latest value wins) -----------------------------------------
    void setGain (float v) noexcept;
    void setGlideMs (float ms) noexcept;
    void setGlideType (int32_t type) noexcept;
    void setFadeInTime (float seconds) noexcept;
    void setExitModes (ExitModes modes) noexcept;
    void setExitSeconds (float seconds) noexcept;
    // Every sounding voice moves by the difference (gliding when it has a glide time), and so
    // does every later start.
    void setGlobalTranspose (int32_t t) noexcept;

    // Any thread: silencing requests, applied at the next audio-thread call ------------------
    static constexpr int maxFadeTags = 128;                  // tags fadeOutTag takes: 0..127
    void releaseAll() noexcept;                              // every active voice fades out
    void fadeOutTag (int32_t tag) noexcept;                  // every active voice with the tag fades out
    void releaseVoicesOfTrack (const juce::String& sampleName) noexcept; // every voice of that sample fades out
    void stopAll() noexcept;                                 // every voice stops at once

    // Any thread: readers -----------------------------------------------------------------
    const SampleVoice& getVoice (int index) const noexcept { return voices[(size_t) index]; }
    bool isPlaying (const juce::String& sampleName, int32_t tag) const noexcept;
    int countVoicesWithTag (int32_t tag) const noexcept;
    bool hasFreeVoice() const noexcept;
    // The values the voices carry (applied by the audio thread).
    int32_t getGlobalTranspose() const noexcept { return appliedGlobalTranspose.load (std::memory_order_relaxed); }
    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }
    float getGlideMs() const noexcept { return glideMs.load (std::memory_order_relaxed); }
    int32_t getGlideType() const noexcept { return glideType.load (std::memory_order_relaxed); }
    float getFadeInTime() const noexcept { return fadeInSeconds.load (std::memory_order_relaxed); }
    ExitModes getExitModes() const noexcept;
    float getExitSeconds() const noexcept { return exitSeconds.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    void applySettings() noexcept;
    void applySilencing() noexcept;

    std::vector<SampleVoice> voices;
    VoicePitchList pitchList;
    double sampleRate = 44100.0;
    int blockSize = 512;

    // Requested by any thread.
    std::atomic<int32_t> globalTranspose { 0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<float> glideMs { 0.0f };
    std::atomic<int32_t> glideType { glideLinear };
    std::atomic<float> fadeInSeconds { 0.005f };
    std::atomic<int32_t> exitModeBits { 0 };
    std::atomic<float> exitSeconds { 0.5f };
    // What the audio thread last applied to the voices.
    std::atomic<int32_t> appliedGlobalTranspose { 0 };
    float appliedGain = 1.0f, appliedGlideMs = 0.0f, appliedFadeIn = 0.005f;
    int32_t appliedGlideType = glideLinear;

    // Silencing requests: counters and tag bits that the audio thread compares with what it
    // applied, and the names of released tracks (each a hash of the sample name).
    std::atomic<uint32_t> releaseAllRequests { 0 }, stopAllRequests { 0 };
    uint32_t appliedReleaseAll = 0, appliedStopAll = 0;
    std::array<std::atomic<uint64_t>, maxFadeTags / 64> tagFades {};
    EngineCommandQueue<int64_t, 1024> sampleReleases;

    JUCE_DECLARE_NON_COPYABLE (VoicePool)
};
