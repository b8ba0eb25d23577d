#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include "engines/ExitCurves.h"
#include "engines/GlideCurves.h"
#include "engines/GlideSegments.h"
#include "engines/SofteningSchedule.h"
#include "library/HarmonyPitches.h"

#include <array>
#include <atomic>
#include <cstdint>

struct LibrarySample;

// How a sound leaves when it no longer fits the harmony; the exit duration in seconds travels
// beside it. With no flag set a voice simply fades out.
struct ExitModes
{
    bool stutter = false;
    bool filter = false;
    bool doppler = false;

    bool any() const noexcept { return stutter || filter || doppler; }
    bool operator== (const ExitModes& o) const noexcept { return stutter == o.stutter && filter == o.filter && doppler == o.doppler; }
    bool operator!= (const ExitModes& o) const noexcept { return ! (*this == o); }
};

// Envelope states of a voice.
enum VoiceEnvelopeState
{
    envelopeSteady = 0,   // or idle
    envelopeFadingIn = 1,
    envelopeReleasing = 2,
    envelopeExiting = 3
};

// One playing sample: resampled to a transposition, gliding between transpositions along one of
// seven curves, faded in and out by a linear gain ramp, leaving through the exit modes, softened
// at extreme transpositions (Looper only), tagged by its owner.
//
// Threads: every operation that changes the voice runs on the audio thread (other threads hand
// their wishes to the engine's command queue, see EngineCommandQueue.h), except setSampleRate,
// which runs on another thread while the audio thread is not rendering this voice (prepare); the
// setters may also run there then. The getters marked "any thread" read atomics that the audio
// thread publishes; a thread that sees isActive() true also sees the sample, tag and start serial
// of that start.
class SampleVoice
{
public:
    SampleVoice();

    // Audio thread ---------------------------------------------------------------------------
    // Starts the sample from its first frame at `semitones`, fading in from silence to the volume
    // over the fade-in time. Does nothing when the sample is null or holds no audio.
    void start (const LibrarySample* sample, double semitones, bool loop, int32_t tag) noexcept;
    // Ramps from the current gain to 0 over `seconds`; the voice ends when the ramp is done.
    void release (float seconds) noexcept;
    // Ramps to 0 over the ramp length last set (normally the fade-in time). A voice already
    // leaving (releasing or exiting) goes on as it does.
    void fadeOut() noexcept;
    // Leaves through the given modes over `seconds`; with no mode it is fadeOut().
    void startExit (ExitModes modes, float seconds) noexcept;
    // Immediate silence; the voice is free at once.
    void stopNow() noexcept;

    // Glides (or jumps, without a glide time) to `semitones`, starting from the pitch reached now.
    void setTransposition (double semitones) noexcept;
    // Glide time in seconds; a running glide continues at the new speed.
    void setGlideTime (float seconds) noexcept;
    void setGlideType (int32_t type) noexcept
    {
        glideType = type;
        restartGlideSegment();
    }
    void setFadeInTime (float seconds) noexcept { fadeInSeconds = seconds; }
    // The level the gain ramps to; a fading-in or steady voice retargets over its ramp length.
    void setVolume (float v) noexcept;
    // Pitch bend in semitones, smoothed over 5 ms unless immediate.
    void setPitchOffset (double semitones, bool immediate) noexcept;
    // The scale or chord used by the stepped-scale glide (at most 32 pitches are kept).
    void setPitchList (const HarmonyPitches& pitches) noexcept { pitchList.assign (pitches); }
    void setPitchList (const VoicePitchList& pitches) noexcept { pitchList.assign (pitches); }
    // Whether playback wraps at the sample's end, for the rest of this start.
    void setLooping (bool shouldLoop) noexcept { loop = shouldLoop; }
    // Softening of extreme transpositions, 0..1 (the Looper sets it).
    void setSoftenAmount (float amount) noexcept { softenAmount = amount; }

    // Output sample rate; resets the gain ramp to 1, clears the exit filter and takes the
    // softening designs for the rate (see SofteningDesigns.h). Not the audio thread.
    void setSampleRate (double rate) noexcept;

    // Adds the voice into `out` from frame 0 over all its frames; returns whether the voice is
    // still active afterwards.
    bool renderNextBlock (juce::AudioBuffer<float>& out) noexcept;

    // Warms the cache with the sample frames the next block of numFrames will read (the pool
    // calls it one voice ahead).
    void prefetchBlock (int numFrames) const noexcept;

    // Audio thread readers -------------------------------------------------------------------
    double getGlidePitch() const noexcept;
    int32_t getGlideType() const noexcept { return glideType; }
    float getGlideSeconds() const noexcept { return glideSeconds; }
    double getGlideStep() const noexcept { return glideStep; }
    float getFadeInSeconds() const noexcept { return fadeInSeconds; }
    float getVolume() const noexcept { return volume; }
    float getSoftenAmount() const noexcept { return softenAmount; }
    double getSoftenGain() const noexcept { return softening.getGain(); }
    double getPitchOffset() const noexcept { return pitchOffset; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isLooping() const noexcept { return loop; }
    const VoicePitchList& getPitchList() const noexcept { return pitchList; }

    // Any thread -----------------------------------------------------------------------------
    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }
    bool isGateOn() const noexcept { return gate.load (std::memory_order_acquire); }
    int32_t getTag() const noexcept { return tag.load (std::memory_order_relaxed); }
    const LibrarySample* getSample() const noexcept { return sample.load (std::memory_order_acquire); }
    int64_t getStartSerial() const noexcept { return startSerial.load (std::memory_order_relaxed); }
    double getTransposition() const noexcept { return transposition.load (std::memory_order_relaxed); }
    int32_t getEnvelopeState() const noexcept { return envelopeState.load (std::memory_order_relaxed); }
    bool isExiting() const noexcept { return getEnvelopeState() == envelopeExiting; }
    // Sounds and nothing has sent it out yet (fading in or steady, not releasing or exiting).
    bool isStaying() const noexcept
    {
        const auto state = getEnvelopeState();
        return isActive() && (state == envelopeSteady || state == envelopeFadingIn);
    }
    float getExitProgress() const noexcept { return exitProgress.load (std::memory_order_relaxed); }
    // How far through its sample the voice has played, 0..1 (updated once per block).
    float getPlayPositionFraction() const noexcept;
    // The sample's name, empty without a sample. Not for the audio thread (copies a string).
    juce::String getSampleName() const;

private:
    // Linear gain ramp: moves from the current value to a target over a number of frames.
    struct GainRamp
    {
        double current = 0.0, step = 0.0; // double: no drift over long ramps
        float target = 0.0f;
        int countdown = 0, stepsToTarget = 0;

        void reset (int frames, float value) noexcept;
        void rampTo (float newTarget, int frames) noexcept;
        void retarget (float newTarget) noexcept;
        float next() noexcept;
        bool isRamping() const noexcept { return countdown > 0; }
    };

    // What one block renders from and into.
    struct Block
    {
        const float* const* source;
        float* const* dest;
        int length, channels;
        bool monoIntoStereo;
        bool replaces;         // the frames are written into dest, not added
        float rateRatio;       // the sample's rate over the output rate
        bool applyRateRatio;
        double sourceRate;     // the sample's own rate (the output rate when it has none)

        double rateRatioOrOne() const noexcept { return applyRateRatio ? (double) rateRatio : 1.0; }
    };

    bool isPlain() const noexcept;
    static bool wrapReadIndex (double& pos, int length, bool mayWrap, int& i0) noexcept;
    // Frames from firstFrame of a plain voice (see isPlain). Returns the first frame not
    // rendered (the frame where the voice ended, when it did).
    int renderPlain (const Block& block, int firstFrame, int numFrames) noexcept;
    // Frames 0..numFrames-1 without softening; returns the frames rendered (fewer when the voice
    // ended).
    int renderFrames (const Block& block, int numFrames) noexcept;
    void renderSoftened (const Block& block, int numFrames) noexcept;
    enum PlainLayout { plainStereo, plainMonoIntoStereo, plainGeneric };
    template <int layout, bool gainRamps, bool glides>
    int renderPlainLayout (const Block& block, int firstFrame, int numFrames) noexcept;
    // Calls render (std::integral_constant<int, layout>) for the block's layout.
    template <typename Render>
    static int inLayout (const Block& block, Render&& render) noexcept;
    // A run of `count` frames from block frame `first` through the fixed-point loops (see
    // InterpolatedRun.h); returns the position after it.
    template <int layout, typename Steps, typename Gains, typename Filter>
    static double addRun (const Block& block, int first, int count, double from, Steps& steps, Gains& gains, Filter& filter) noexcept;
    // An exiting voice whose pitch offset holds goes in runs along its exit's curves (see
    // ExitCurves.h); returns the first frame not rendered (where the voice ended, when it did).
    bool isOnExitRoad() const noexcept;
    int renderExit (const Block& block, int firstFrame, int numFrames) noexcept;
    template <int layout>
    int renderExitLayout (const Block& block, int firstFrame, int numFrames) noexcept;
    void beginDopplerSegment (const Block& block) noexcept;
    double stutterTravelled (int length) const noexcept;
    // The glide as it runs now (a view of its fields).
    GlidePath glidePath() const noexcept { return { glideType, glideFrom, glideTo, glideStep, pitchList }; }
    void beginGlideSegment (const Block& block) noexcept;
    // The next frame starts a fresh segment, from the curve.
    void restartGlideSegment() noexcept
    {
        glideSegments.restart();
        dopplerSegments.restart();
    }
    float rateForPitch (double pitch, const Block& block) noexcept;
    // The stages of a full frame (see renderFrames).
    void smoothPitchOffset() noexcept;
    bool stepExit (const Block& block) noexcept;
    bool stepEnvelope (int32_t state) noexcept;
    void addFrame (const Block& block, int frame, int i0, float g, bool exitFilterOn) noexcept;
    void finish() noexcept;
    void setEnvelopeState (int32_t state) noexcept { envelopeState.store (state, std::memory_order_relaxed); }
    int framesFor (double seconds) const noexcept;

    // Published to other threads.
    std::atomic<const LibrarySample*> sample { nullptr };
    std::atomic<bool> gate { false };
    std::atomic<bool> active { false };
    std::atomic<int32_t> tag { -1 };
    std::atomic<int64_t> startSerial { 0 };
    std::atomic<double> transposition { 0.0 };
    std::atomic<int32_t> envelopeState { envelopeSteady };
    std::atomic<float> exitProgress { 0.0f };
    std::atomic<double> shownPosition { 0.0 };

    // Audio thread only.
    bool loop = false;
    double position = 0.0;
    double sampleRate = 44100.0;
    int32_t glideType = glideLinear;
    float glideSeconds = 0.5f;
    double glideFrom = 0.0, glideTo = 0.0, glideProgress = 1.0, glideStep = 0.0;
    // Smooth glides run in segments drawn up ahead (see GlideSegments.h).
    GlideSegments glideSegments;
    VoicePitchList pitchList;
    double pitchOffset = 0.0, pitchOffsetTarget = 0.0, pitchOffsetCoefficient = 1.0;
    GainRamp gain;
    float volume = 1.0f;
    float fadeInSeconds = 0.1f;

    ExitModes exitModes;
    float exitSeconds = 0.5f;
    int64_t exitFramesElapsed = 0, exitFramesTotal = 0;
    int32_t stutterStage = 0;
    int64_t nextStutterStageFrame = 0;
    double stutterStart = 0.0, stutterLength = 0.0;
    float exitFilterCoefficient = 1.0f;
    std::array<float, 2> exitFilterState {};
    exitcurves::FilterLine exitFilterLine;
    // A doppler exit's rate runs in segments of its own (the glide's serve the softening).
    GlideSegments dopplerSegments;

    float softenAmount = 0.0f;
    SofteningSchedule softening { sampleRate };

    // Rate cache: the pitch the cached rate was computed for.
    double cachedRatePitch = 0.0;
    float cachedRate = 1.0f;
    bool rateCacheValid = false;

    JUCE_DECLARE_NON_COPYABLE (SampleVoice)
};
