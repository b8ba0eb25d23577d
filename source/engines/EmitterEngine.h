#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engines/EmitterPatterns.h"
#include "engines/EmitterRowClock.h"
#include "engines/SharedSwap.h"
#include "engines/VoicePool.h"
#include "library/HarmonyPitches.h"

#include <array>
#include <atomic>
#include <vector>

class SampleLibrary;

// 88 emitter rows, each bound to a sample folder, that emit sample particles (short voices of the
// engine's pool, transposed to fit the scale or chord) on a rhythm of sixteenth notes of the host
// tempo, with a humanize delay and a particle limit, or when a MIDI note arrives.
//
// Threads:
// - Audio thread: processBlock, setScale and setChord (the harmony update). Every other change
//   reaches the audio thread as an atomic: settings carry their latest value and row requests
//   (restart, stop, refit, a new volume or glide for the sounding particles) are flags of the row,
//   all applied once at the start of the next block. Nothing is queued, so nothing is lost.
// - Any thread, the audio thread between blocks included (parameter changes, pages): the row
//   setters and getters, startRow / stopRow / stopAllRows, setRhythmKnob, the pool settings,
//   releaseAllVoices and cutAllVoices.
// - Message thread: setRowFolder; getRowFolder from any thread but the audio thread.
// - While processBlock does not run (preparation, suspension, release): prepare,
//   hardStopAllVoices, seedRandom; setScale and setChord too.
class EmitterEngine
{
public:
    static constexpr int numRows = 88;
    static_assert (numRows <= VoicePool::maxFadeTags, "a stopped row fades its particles by tag");
    // Emissions one block can hold; further ones in the same block are dropped.
    static constexpr int maxEmissionsPerBlock = 4096;

    explicit EmitterEngine (SampleLibrary& library);
    ~EmitterEngine();

    // Ends every sounding voice at once, silently, before the new rate applies.
    void prepare (double sampleRate, int blockSize);

    // Renders every sounding particle into out (adding) and emits the new ones of this block, each
    // from the frame its step or MIDI note falls on.
    void processBlock (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, double bpm, bool hostIsPlaying);

    // New harmony: the particles of rows that play the scale (setScale; chord rows too while
    // there is no chord) or the chord (setChord) glide to a fitting transposition or leave;
    // particles already leaving go on leaving. A new scale also restarts every row's
    // alphanumeric order.
    void setScale (const HarmonyPitches& pitches);
    void setChord (const HarmonyPitches& pitches);

    // Row transport. startRow refuses a row without a folder.
    void startRow (int row);
    void stopRow (int row);
    void stopAllRows();
    bool isRowPlaying (int row) const noexcept;

    void setRowFolder (int row, const juce::String& folderKey);
    juce::String getRowFolder (int row) const;

    void setRowVolume (int row, float volume);
    void setRowGlide (int row, float milliseconds);
    float getRowGlide (int row) const noexcept;                 // 500 outside 0..87
    void setRowMode (int row, int mode);                        // 0 random, 1 alphanumeric
    void setRowHumanize (int row, float milliseconds);
    void setRowMaxParticles (int row, int count);               // 1..64
    void setRowMidiNote (int row, int note);                    // -1 for none, else 0..127
    void setRowAllowDuplicate (int row, bool allow);
    bool getRowAllowDuplicate (int row) const noexcept;
    void setRowNoteSource (int row, int source);                // 0 scale, 1 chord
    int getRowNoteSource (int row) const noexcept;
    void setRowRhythm (int row, int pulse);                     // 0..3: "1/8", "1/4", "1/2", "1"
    void setRhythmKnob (float x);

    // The row settings as last set; rows outside 0..87 answer the initial values.
    float getRowVolume (int row) const noexcept       { return settingsOf (row).volume.load(); }
    float getRowHumanize (int row) const noexcept     { return settingsOf (row).humanizeMs.load(); }
    int getRowMaxParticles (int row) const noexcept   { return settingsOf (row).maxParticles.load(); }
    int getRowMode (int row) const noexcept           { return settingsOf (row).mode.load(); }
    int getRowMidiNote (int row) const noexcept       { return settingsOf (row).midiNote.load(); }
    // 0..7 a figure of the rhythm knob, 8..11 a row pulse ("1/8" .. "1").
    int getRowPattern (int row) const noexcept        { return settingsOf (row).patternIndex.load(); }

    void setAutoAssign (bool on) noexcept { autoAssign.store (on); }
    bool isAutoAssign() const noexcept { return autoAssign.load(); }
    void setGracefulStop (bool on) noexcept { gracefulStop.store (on); }
    bool isGracefulStop() const noexcept { return gracefulStop.load(); }

    void setFadeInTime (float seconds) { pool.setFadeInTime (seconds); }
    void setGlideType (int type) { pool.setGlideType (type); }
    void setExitModes (ExitModes modes);
    void setExitSeconds (float seconds);
    void setGlobalTranspose (int semitones) { pool.setGlobalTranspose (semitones); }

    // Every particle fades out / stops at the start of the next block.
    void releaseAllVoices() { pool.releaseAll(); }
    void cutAllVoices() { pool.stopAll(); }
    // Every particle stops now (no block may be running).
    void hardStopAllVoices() { pool.stopAllNow(); }

    void seedRandom (juce::int64 seed) { random.setSeed (seed); }

    // The particles, for the particle view (read through the voices' any-thread getters).
    const VoicePool& getPool() const noexcept { return pool; }

private:
    struct RowSettings
    {
        std::atomic<float> volume { 0.7f };
        std::atomic<float> humanizeMs { 0.0f };
        std::atomic<int> maxParticles { 8 };
        std::atomic<int> mode { 1 };
        std::atomic<bool> playing { false };
        std::atomic<int> noteSource { 1 };
        std::atomic<float> glideMs { 1000.0f };
        std::atomic<int> midiNote { -1 };
        std::atomic<bool> allowDuplicate { false };
        std::atomic<int> patternIndex { EmitterPatterns::numFigures };   // the first pulse, "1/8"
        std::atomic<uint32_t> requests { 0 }; // RowRequest bits, taken by the next block
    };

    // What a row asks of the audio thread.
    enum RowRequest : uint32_t
    {
        restartClock = 1 << 0,
        resetCursor = 1 << 1,
        restartPattern = 1 << 2,
        refitRow = 1 << 3,
        retargetVolume = 1 << 4,
        retargetGlide = 1 << 5
    };

    const RowSettings& settingsOf (int row) const noexcept;

    // Audio-thread state of a row.
    struct RowState
    {
        EmitterRowClock clock;
        int cursor = 0; // next folder index of the alphanumeric order
    };

    struct Emission
    {
        int offset;   // block frame
        int order;    // arrival order, for emissions on the same frame
        int row;
        float velocity;
    };

    static bool isValidRow (int row) noexcept { return row >= 0 && row < numRows; }

    void request (int row, uint32_t bits) noexcept { rows[(size_t) row].requests.fetch_or (bits); }
    void applyRowRequests();
    void updateTempo (double bpm);
    void collectMidiEmissions (const juce::MidiBuffer& midi, int numFrames);
    void collectRhythmEmissions (int numFrames);
    void addEmission (int offset, int row, float velocity);
    void emit (int row, float velocity, juce::AudioBuffer<float>& out, int offset);
    // Counts the sounding particles of each row and the free voices, once per block.
    void countParticles() noexcept;
    const HarmonyPitches& harmonyFor (int noteSource) const noexcept;
    // Refits every sounding particle of the rows that `follows` accepts to `pitches`; one that no
    // longer fits leaves through the exit modes (useExitModes) or fades out.
    template <typename RowFilter>
    void refitParticles (const HarmonyPitches& pitches, RowFilter follows, bool useExitModes);

    SampleLibrary& library;
    VoicePool pool;
    std::atomic<int> exitModeBits { 0 };
    std::atomic<float> exitSeconds { 0.5f };
    std::array<RowSettings, numRows> rows;
    std::array<RowState, numRows> rowStates;
    std::array<SharedSwap<juce::String>, numRows> rowFolders;
    std::atomic<bool> autoAssign { false };
    const EmitterPatterns patterns;
    double sampleRate = 44100.0;
    double framesPerSixteenth = 0.0;
    HarmonyPitches scale, chord;
    VoicePitchList scalePitchList;
    juce::Random random;
    std::atomic<bool> gracefulStop { true };

    // The velocity each pool voice's particle started with: its volume is the row's times this.
    std::array<float, VoicePool::numVoices> particleVelocities {};
    std::vector<Emission> emissions;
    // This block's emissions keep these up to date after countParticles.
    std::array<int, numRows> rowParticles {};
    int freeVoices = 0;
    bool fadedForRoom = false;

    JUCE_DECLARE_NON_COPYABLE (EmitterEngine)
};
