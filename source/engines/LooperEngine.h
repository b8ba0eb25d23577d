#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engines/EngineCommandQueue.h"
#include "engines/LooperStepInput.h"
#include "engines/PublishedHarmony.h"
#include "engines/SampleVoice.h"
#include "engines/SharedSwap.h"
#include "library/HarmonyFitting.h"
#include "library/HarmonyPitches.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class SampleLibrary;
struct LibrarySample;

// Up to 12 pads, each bound to a sample folder, that loop one of its samples or iterate through
// the folder. Every pad's sample is transposed to fit the scale or chord, moved by the harmony
// steps of the step input; a change of harmony or step glides the sounding sample to its new
// transposition, moves on to another fitting sample, or lets it leave through the exit modes and
// waits for a fit. Switching a pad's sample crossfades its two voices.
//
// Threads:
// - Audio thread: processBlock, setScale / setChord (the harmony update), captureMidiLearn,
//   handleStepMidi, resetStepInput, applyStepParameters. All pad work happens here, under one
//   tryEnter of the library lock per block section; when the lock is busy the work waits for the
//   next block (nothing is dropped).
// - Any thread (parameter listener, pages, the audio thread between blocks): the pad actions reach
//   the audio thread at its next block. Start and stop are one latest-value request per pad and
//   refits (refitPad, setPadNoteSource) one flag per pad, so none is ever lost; selectSample,
//   pickRandomPadSample and advancePadSample are queued (far more room than the program's largest
//   burst, one select per pad on a restore). The settings are atomics; the getters read what the
//   audio thread published.
// - Message thread (any thread but the audio thread): setPadFolder and resetPad build the pad's
//   new sample list, which the audio thread adopts at its next block; getPadFolder and
//   getPadSampleNames copy it.
// - While no block runs (preparation, suspension, release): prepare, stopAllPads,
//   silenceAllVoices; setScale / setChord too.
class LooperEngine
{
public:
    static constexpr int numPads = 12;
    static constexpr int masterSlot = LooperStepInput::masterSlot;
    static constexpr int commandCapacity = 1024;
    static constexpr int lowestStepTransposition = -24;
    static constexpr int highestStepTransposition = 24;

    explicit LooperEngine (SampleLibrary& library);
    ~LooperEngine() = default;

    // Preparation --------------------------------------------------------------------------------
    // Every voice ends at once, silently; pads that play start their sample again (fading in) at
    // the next block.
    void prepare (double sampleRate, int blockSize);
    // Every voice stops at once and no pad plays any more; pending pad actions are dropped.
    void stopAllPads();
    // Every voice stops at once; pads that play start their sample again at the next block.
    void silenceAllVoices();

    // Audio thread -------------------------------------------------------------------------------
    // Adds every pad's voices into `out` at master volume times pad volume.
    void processBlock (juce::AudioBuffer<float>& out);
    // New harmony: the pads that follow it refit at the start of the next block.
    void setScale (const HarmonyPitches& pitches);
    void setChord (const HarmonyPitches& pitches);
    bool captureMidiLearn (const juce::MidiBuffer& input, juce::MidiBuffer& output) noexcept { return stepInput.captureMidiLearn (input, output); }
    void handleStepMidi (const juce::MidiBuffer& midi);
    void resetStepInput();
    void applyStepParameters();

    // Any thread: pad actions, applied at the start of the next block. Pads outside 0..11 are
    // ignored.
    void startPad (int pad);                      // refused for a pad without samples
    void stopPad (int pad);
    void selectSample (int pad, int index);       // only for 0 <= index < the number of names
    void pickRandomPadSample (int pad);
    bool advancePadSample (int pad);              // false when the pad has no samples or the queue is full
    void refitPad (int pad);
    void setPadNoteSource (int pad, int source);  // 0 scale, 1 chord; a playing pad refits

    // Any thread: settings.
    void setPadVolume (int pad, float volume);
    void setPadGlideMs (int pad, float milliseconds);
    void setGlideMs (float milliseconds);         // every pad
    void setPadRepeatMode (int pad, int mode);    // 0 loop the sample, 1 iterate the folder; the
                                                  // sounding sample follows from the next block
    void setMasterVolume (float v) noexcept { masterVolume.store (v); }
    void setSoftenAmount (float amount) noexcept { softenAmount.store (juce::jlimit (0.0f, 1.0f, amount)); }
    void setExitModes (ExitModes modes) noexcept;
    void setExitSeconds (float seconds) noexcept { exitSeconds.store (seconds); }
    void setGracefulStop (bool on) noexcept { gracefulStop.store (on); }
    void setFadeInTime (float seconds) noexcept { fadeInSeconds.store (seconds); }
    void setGlideType (int type) noexcept { glideType.store (type); }
    // Every sounding current voice moves by the difference, and so does every later start.
    void setGlobalTranspose (int semitones) noexcept { globalTranspose.store (semitones); }

    // Any thread: step input (slot 12 is the master).
    void setPadStep (int slot, int steps) noexcept { stepInput.setSlotStep (slot, steps); }
    void setMasterStep (int steps) noexcept { stepInput.setSlotStep (masterSlot, steps); }
    void setSlotControl (int slot, int mode) noexcept { stepInput.setSlotControl (slot, mode); }
    void setSlotNeutralNote (int slot, int note) noexcept { stepInput.setSlotNeutralNote (slot, note); }
    void setSlotMidiChannel (int slot, int channel) noexcept { stepInput.setSlotMidiChannel (slot, channel); }
    void setBendRange (int steps) noexcept { stepInput.setBendRange (steps); }
    void setMasterSource (int source) noexcept { stepInput.setMasterSource (source); }
    void setStepReturn (bool on) noexcept { stepInput.setStepReturn (on); }
    void setStepVelGlide (bool on) noexcept { stepInput.setStepVelGlide (on); }
    int toggleLearn (int slot) noexcept { return stepInput.toggleLearn (slot); }
    bool disarmLearn (int slot) noexcept { return stepInput.disarmLearn (slot); }
    LearnedNote getLastLearnedNote() const noexcept { return stepInput.getLastLearnedNote(); }
    const LooperStepInput& getStepInput() const noexcept { return stepInput; }

    // Message thread: pad folders.
    // Stops the pad when it plays, binds it to the folder's samples in the library's order and
    // picks the starting sample: the first that fits the scale and no other playing pad plays,
    // else the first that fits the scale, else the first.
    void setPadFolder (int pad, const juce::String& folderKey);
    // The pad stops and returns to its initial state (no folder, loop, chord, volume 0.7, ...).
    void resetPad (int pad);
    juce::String getPadFolder (int pad) const;
    juce::StringArray getPadSampleNames (int pad) const;

    // Any thread: readers (what the audio thread published at its last block).
    bool isPadPlaying (int pad) const noexcept;
    bool isPadWaitingForFit (int pad) const noexcept;
    int getPadSampleIndex (int pad) const noexcept;
    double getPadTransposition (int pad) const noexcept;  // without the global transposition
    float getPadSoftenDb (int pad) const noexcept;        // the current voice's softening gain
    int getPadRepeatMode (int pad) const noexcept;
    int getPadNoteSource (int pad) const noexcept;
    float getPadVolume (int pad) const noexcept;
    float getPadGlideMs (int pad) const noexcept;
    float getMasterVolume() const noexcept { return masterVolume.load(); }
    float getSoftenAmount() const noexcept { return softenAmount.load(); }
    bool isGracefulStop() const noexcept { return gracefulStop.load(); }
    int getGlobalTranspose() const noexcept { return globalTranspose.load(); }
    ExitModes getExitModes() const noexcept { return currentExitModes(); }
    float getExitSeconds() const noexcept { return exitSeconds.load(); }
    float getFadeInTime() const noexcept { return fadeInSeconds.load(); }
    int getGlideType() const noexcept { return glideType.load(); }
    // The pad's voices, for the pad cards (their any-thread getters); null outside 0..11.
    const SampleVoice* getCurrentVoice (int pad) const noexcept;
    const SampleVoice* getOutgoingVoice (int pad) const noexcept;

private:
    // A pad's folder and sample names with the starting sample chosen for them; immutable once
    // published.
    struct PadFolder
    {
        juce::String folder;
        juce::StringArray names;
        int startIndex = 0;
        std::optional<double> startTransposition;
        uint32_t generation = 0;
    };

    struct PadFolders
    {
        std::array<std::shared_ptr<const PadFolder>, numPads> pads;
    };

    // Settings of a pad, written by any thread.
    struct PadSettings
    {
        std::atomic<float> volume { 0.7f };
        std::atomic<float> glideMs { 50.0f };
        std::atomic<int> repeatMode { 0 };
        std::atomic<int> noteSource { 1 };
    };

    // What the audio thread publishes of a pad. playRequest packs a request serial with the
    // playing flag (bit 0) so that a refused start clears only its own request.
    struct PadShown
    {
        std::atomic<uint32_t> playRequest { 0 };
        std::atomic<bool> waiting { false };
        std::atomic<int> sampleIndex { 0 };
        std::atomic<double> transposition { 0.0 };
        std::atomic<float> softenDb { 0.0f };
        std::atomic<int> currentVoice { 0 };
        std::atomic<bool> refitRequested { false };  // set by any thread, taken by the next block
    };

    // Audio-thread state of a pad.
    struct PadState
    {
        bool playing = false;
        bool waiting = false;
        int sampleIndex = 0;
        double transposition = 0.0;
        uint32_t folderGeneration = 0;
        uint32_t appliedRequest = 0;     // the play request serial last started or stopped
        int currentVoice = 0;            // which of the two voices plays; the other fades out
        bool refitPending = false;
        float refitGlideFactor = 1.0f;
        bool restartPending = false;     // iterate: the sample ended, the next one starts
        bool refitGuard = false;
    };

    struct Command
    {
        enum Type : int32_t { selectIndex, pickRandom, advance };
        Type type = selectIndex;
        int32_t pad = 0;
        int32_t index = 0;
        uint32_t serial = 0;             // select: the folder generation
    };

    static bool isValidPad (int pad) noexcept { return pad >= 0 && pad < numPads; }

    // Any thread.
    uint32_t requestPlaying (int pad, bool on) noexcept;
    bool post (Command::Type type, int pad, int index = 0, uint32_t serial = 0) noexcept;
    void publishFolder (int pad, std::shared_ptr<const PadFolder> folder);
    std::shared_ptr<const PadFolder> folderOf (int pad) const;

    // Audio thread; `lists` is pinned for the block and the library lock is held where the
    // sample is looked up.
    void stopAllVoicesNow() noexcept;
    void applySettings() noexcept;
    void runPadWork (const PadFolders& lists) noexcept;
    void adoptFolders (const PadFolders& lists) noexcept;
    void applyTransport (const PadFolders& lists) noexcept;
    void apply (const Command& c, const PadFolders& lists) noexcept;
    void markRefits (const StepRefits& refits) noexcept;
    void markHarmonyRefits (int noteSource) noexcept;
    void renderPads (juce::AudioBuffer<float>& out, int offset, int numFrames) noexcept;
    void renderVoice (SampleVoice& voice, juce::AudioBuffer<float>& out, int offset, int numFrames, float gain) noexcept;
    void publishPadState() noexcept;

    void startNow (int pad, uint32_t serial, const PadFolders& lists) noexcept;
    void stopNow (int pad) noexcept;
    void refitNow (int pad, float glideFactor, const PadFolders& lists) noexcept;
    bool advanceNow (int pad, const PadFolders& lists) noexcept;
    void pickRandomNow (int pad, const PadFolders& lists) noexcept;
    void selectNow (int pad, int index, const PadFolders& lists) noexcept;
    void restartNow (int pad, const PadFolders& lists) noexcept;
    // Stores the index on a stopped pad, or switches a playing pad to it.
    void moveTo (int pad, int index, const PadFolders& lists) noexcept;
    // The pad's current voice starts the sample at the pad's transposition; a voice that still
    // sounds moves to the outgoing place and fades out (the one fading there stops).
    void startFreshVoice (int pad, const LibrarySample& sample) noexcept;
    void leave (SampleVoice& voice, bool throughExits) noexcept;

    const LibrarySample* sampleAt (int pad, int index, const PadFolders& lists) const noexcept;
    bool isCandidate (int pad, int index, const PadFolders& lists) noexcept;
    std::optional<double> computePadTransposition (int pad, const LibrarySample& sample) const noexcept;
    const HarmonyPitches& padHarmony (int pad) const noexcept;
    const HarmonyPitches* masterHarmony() const noexcept;
    bool masterMovesEveryPad() const noexcept;
    ExitModes currentExitModes() const noexcept;
    SampleVoice& currentVoice (int pad) noexcept { return voices[(size_t) pad][(size_t) state[(size_t) pad].currentVoice]; }
    SampleVoice& outgoingVoice (int pad) noexcept { return voices[(size_t) pad][(size_t) (1 - state[(size_t) pad].currentVoice)]; }

    // True when another pad that plays and has names has `name` at its current index; `padView`
    // gives (playing, index) of a pad as the calling thread knows them.
    template <typename PadView>
    static bool isNameUsedByOtherPad (int pad, const juce::String& name, const PadFolders& lists, PadView padView);

    SampleLibrary& library;
    LooperStepInput stepInput;

    std::array<std::array<SampleVoice, 2>, numPads> voices;
    std::array<PadSettings, numPads> settings;
    std::array<PadShown, numPads> shown;
    std::array<PadState, numPads> state;

    SharedSwap<PadFolders> folders;
    std::mutex folderWriters;
    std::atomic<uint32_t> folderGenerations { 0 };
    EngineCommandQueue<Command, commandCapacity> commands;

    // Settings written by any thread; they start at their parameters' defaults.
    std::atomic<float> masterVolume { 0.8f };
    std::atomic<float> softenAmount { 1.0f };
    std::atomic<int> exitModeBits { 0 };
    std::atomic<float> exitSeconds { 0.5f };
    std::atomic<bool> gracefulStop { true };
    std::atomic<float> fadeInSeconds { 0.005f };
    std::atomic<int> glideType { glideSCurve };
    std::atomic<int> globalTranspose { 0 };

    // Audio thread.
    HarmonyPitches scale, chord;
    PublishedHarmony publishedHarmony;
    float appliedFadeIn = -1.0f;
    int appliedGlideType = -1;
    int appliedGlobalTranspose = 0;
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> scratch;    // one stereo chunk; blocks longer than it render in chunks
    TranspositionBuffer candidates {};
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE (LooperEngine)
};
