#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engines/DeferredNoteOns.h"
#include "engines/EngineCommandQueue.h"
#include "engines/PendingNoteOffs.h"
#include "engines/PublishedHarmony.h"
#include "engines/SequencerTrack.h"
#include "engines/VoicePool.h"
#include "library/HarmonyPitches.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

class SampleLibrary;

// A looping timeline of sample tracks on its own clock. Whenever the play position reaches a
// track's start time the track's sample starts through the engine's voice pool at the
// transposition that fits the current scale or chord best and, while MIDI output is on, a note-on
// (velocity 102) and its note-off go out. The clock counts frames, so it keeps time over hours.
//
// Threads:
// - Audio thread: processBlock, flushPendingNoteOffs, and setScale / setChord from the harmony
//   update (also called while processing is stopped, from preparation).
// - Any thread (parameter changes, the pages): start, stop, setLength, setPosition, the settings
//   setters and every getter of a number or flag. Their effects on the clock, the voices and the
//   harmony are handed to the audio thread through the command queue and the pool's settings.
// - Message thread: the track operations, setNoteSource, updateTrackTranspositions, getScale /
//   getChord, saveToVar, loadFromVar, cutAllVoices. The message thread is the only writer of the
//   track list; it writes under trackLock (held fully), so it may read the list without the lock.
//   Pages that change a track's fields hold getTrackLock() while they write.
// - prepare and hardStopAllVoices: only while the audio thread does not render (preparation,
//   suspension).
class SequencerEngine
{
public:
    static constexpr int maxPlayingTracks = 512;      // tracks beyond this stay in the list but never play
    static constexpr int maxLoadedTracks = 4096;      // a saved timeline is read up to this many tracks
    static constexpr double defaultLength = 8.0;
    static constexpr double minimumLength = 1.0;
    static constexpr double maximumLength = 86400.0;
    static constexpr int noteVelocity = 102;
    // The MIDI out buffer is reserved for midiOutReserveBytes; one block writes at most
    // maxMidiEventsPerBlock events into it (each takes well under 16 bytes) and defers the rest,
    // note-offs first, to the next block.
    static constexpr int maxMidiEventsPerBlock = 1024;
    static constexpr int midiOutReserveBytes = 16 * maxMidiEventsPerBlock;

    // The defaults of the parameters that drive the engine, so that a parameter left at its
    // default, which never reaches the engine, agrees with it.
    static constexpr float defaultVolume = 0.8f;        // "seq_volume"
    static constexpr float defaultPortamentoMs = 50.0f; // "seq_portamento"
    static constexpr int defaultGlideType = 5;          // "glide_type": S-Curve
    static constexpr float defaultFadeInSeconds = 0.005f; // "fade_in"
    static constexpr float defaultExitSeconds = 0.5f;   // "exit_duration"

    explicit SequencerEngine (SampleLibrary& library);
    ~SequencerEngine();

    // Ends every sounding voice at once, silently, before the new rate applies.
    void prepare (double sampleRate, int blockSize);

    // Audio thread --------------------------------------------------------------------------
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiOut);
    // Every held note-off goes out at frame 0 as far as the block's room goes, the rest in the
    // next calls; waiting note-ons are dropped (processing is suspended).
    void flushPendingNoteOffs (juce::MidiBuffer& midiOut);
    // A new scale or chord from the harmony update: sounding voices refit to the active list.
    void setScale (const HarmonyPitches& pitches);
    void setChord (const HarmonyPitches& pitches);

    // Any thread: transport and settings -----------------------------------------------------
    void start();
    void stop();
    bool isPlaying() const noexcept { return playing.load(); }
    void setLength (double seconds);
    double getLength() const noexcept { return length.load(); }
    void setPosition (double seconds);
    double getPosition() const noexcept { return position.load(); }
    void setVolume (float v);
    float getVolume() const noexcept { return volume.load(); }
    void setPortamento (float ms)              { pool.setGlideMs (ms); }
    void setFadeInTime (float seconds)         { pool.setFadeInTime (seconds); }
    void setGlideType (int type)               { pool.setGlideType (type); }
    void setExitModes (ExitModes modes)        { pool.setExitModes (modes); }
    void setExitSeconds (float seconds)        { pool.setExitSeconds (seconds); }
    void setGlobalTranspose (int semitones);
    int getGlobalTranspose() const noexcept    { return globalTranspose.load(); }
    void setGracefulStop (bool on) noexcept    { gracefulStop.store (on); }
    bool getGracefulStop() const noexcept      { return gracefulStop.load(); }
    void setMidiOutput (bool on) noexcept      { midiOutput.store (on); }
    bool isMidiOutputOn() const noexcept       { return midiOutput.load(); }
    int getNoteSource() const noexcept         { return noteSource.load(); }
    const VoicePool& getPool() const noexcept  { return pool; }

    // Every sounding voice fades out over its fade-in time (processing is released).
    void releaseAllVoices() { pool.releaseAll(); }

    // Message thread ------------------------------------------------------------------------
    // Returns the new track's index; the track shows its fit to the current harmony at once.
    int addTrack (const SequencerTrack& track);
    void removeTrack (int index);
    void moveTrack (int from, int to);
    void clearTracks();
    const std::vector<SequencerTrack>& getTracks() const noexcept { return tracks; }
    int getNumTracks() const noexcept { return (int) tracks.size(); }
    SequencerTrack* getTrack (int index);
    juce::SpinLock& getTrackLock() noexcept { return trackLock; }

    // 0 scale, 1 chord: voices refit on the audio thread, shown transpositions here.
    void setNoteSource (int source);
    // Recomputes every track's shown transposition when the harmony changed since the last call;
    // returns whether it did. Called by the page's timer and before saving.
    bool updateTrackTranspositions();
    HarmonyPitches getScale() const;
    HarmonyPitches getChord() const;

    juce::var saveToVar();
    void loadFromVar (const juce::var& v);

    // Every voice stops at once (a saved state replaces the timeline while audio may run).
    void cutAllVoices() { pool.stopAll(); }
    // Every voice stops at once; only while the audio thread does not render.
    void hardStopAllVoices() { pool.stopAllNow(); }

private:
    struct Command
    {
        enum Type : int32_t { startPlaying, stopPlaying, seek, noteSource };
        static constexpr int numTypes = 4;
        Type type = startPlaying;
        double value = 0.0;
    };

    void post (const Command& c) noexcept;
    void applyCommands (juce::MidiBuffer& midiOut);

    // One stretch of a block that lies within one pass of the loop.
    struct Segment
    {
        int64_t firstFrame = 0, endFrame = 0;   // loop frames [first, end)
        int64_t pass = 0;
        int blockOffset = 0;
    };
    static constexpr int maxSegments = 8;       // a block spanning more loops triggers the first ones

    // What every trigger of one block shares.
    struct BlockContext
    {
        int numFrames;
        int64_t loopFrames;
        bool midiOn;
        float volume;
        juce::MidiBuffer* midiOut;
    };

    void applyCommand (const Command& c, juce::MidiBuffer& midiOut);
    void sendNoteOn (const DeferredNoteOns::Note& n, juce::MidiBuffer& midiOut, int blockOffset);
    void clearTriggerMemory() noexcept;
    int64_t loopFrames() const noexcept;
    void triggerTracks (const Segment* segments, int numSegments, const BlockContext& block);
    void triggerTrack (int index, const SequencerTrack& track, int64_t startFrame, int64_t trackPass,
                       int blockOffset, const BlockContext& block);
    const HarmonyPitches& activeList() const noexcept;
    void showTranspositions (const HarmonyPitches& list, bool zeroWhenNothingFits);
    // Every track's shown transposition under the harmony the audio thread last published.
    void showCurrentFits();
    static std::optional<double> shownTransposition (const std::vector<int>& pitchClasses, const HarmonyPitches& list);

    SampleLibrary& library;
    VoicePool pool;
    juce::SpinLock trackLock;
    std::vector<SequencerTrack> tracks;
    EngineCommandQueue<Command, 256> commands;   // the program posts a few per action at most
    std::atomic<uint32_t> overflowTypes { 0 };
    std::array<std::atomic<double>, Command::numTypes> overflowValues {};

    // Shared with other threads.
    std::atomic<double> length { defaultLength };
    std::atomic<double> position { 0.0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> midiOutput { false };
    std::atomic<bool> gracefulStop { true };
    std::atomic<float> volume { defaultVolume };
    std::atomic<int> globalTranspose { 0 };
    std::atomic<int> noteSource { 1 };
    std::atomic<uint32_t> harmonyChanges { 0 };   // raised when the tracks' shown values are due
    PublishedHarmony publishedHarmony;

    // Audio thread (and preparation) only.
    double sampleRate = 44100.0;
    int64_t frame = 0;            // position within the loop
    int64_t pass = 0;             // loops completed since the last seek
    int64_t renderedFrames = 0;   // the running clock of the pending note-offs
    bool midiWasOn = false;
    int playingNoteSource = 1;
    HarmonyPitches scale, chord;
    std::array<int64_t, maxPlayingTracks> lastTriggerPass {};
    std::array<int64_t, maxPlayingTracks> lastTriggerFrame {};
    PendingNoteOffs pendingNoteOffs;
    DeferredNoteOns deferredNoteOns;
    int midiRoom = 0;             // events this block may still write
    int roomKeptForNoteOffs = 0;  // of it, set aside for the note-offs of this block's note-ons

    // Message thread only.
    uint32_t harmonyChangesShown = 0;

    JUCE_DECLARE_NON_COPYABLE (SequencerEngine)
};
