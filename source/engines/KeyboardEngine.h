#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engines/SampleVoice.h"
#include "library/HarmonyPitches.h"
#include "library/KeyMapping.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>


// The Keyboard engine's record of one of its voices.
struct KeyboardSlot
{
    enum State : int32_t { idle = 0, held = 1, sustained = 2, released = 3, exiting = 4 };

    KeyboardSlot() { pitchClasses.reserve (12); }

    int32_t state = idle;
    int32_t note = -1;              // the MIDI key that started it
    int64_t serial = 0;             // greater = newer
    double noteOffset = 0.0;        // note - the zone's rootKey
    double tuneOffset = 0.0;        // the zone's root - rootKey
    double refitOffset = 0.0;       // semitones added by a refit while the correction is off
    bool corrected = false;         // plays at correctedPitch
    double correctedPitch = 60.0;   // corrected (possibly fractional) MIDI pitch
    double zoneRoot = 60.0;
    float velocity = 1.0f;
    float velocityGain = 1.0f;
    bool stolen = false;            // being faded out to make room
    std::vector<int> pitchClasses;  // the zone's pitch classes (room for 12 reserved)
};

// One event of the on-screen keyboard.
struct UiNoteEvent
{
    int32_t note = 60;      // 0..127
    float velocity = 1.0f;  // 0..1
    bool noteOn = true;
};

// Plays one sample folder as a multi-sample instrument through its key map: each note is corrected
// against the scale or chord, mapped to a zone by key, velocity layer and round robin, and played on
// one of 96 voices at the pitch that puts the zone's root on the note. Handles velocity sensitivity,
// sustain, pitch bend, a voice limit with stealing, release and one-shot playback, and re-tunes
// sounding notes when the harmony, the note source or the correction changes. MIDI is rendered
// sample-accurately by splitting the block at each event.
//
// Threads:
// - Audio thread: processBlock, and setScale / setChord / refitActiveVoices from the harmony update
//   (also called while processing is stopped, from preparation).
// - Any thread (parameter changes): the settings setters, stored as atomics and taken by the next
//   block. The display and last-played getters read atomics.
// - Message thread: queueUiNote (the one writer of the on-screen note queue), getKeyMap, setKeyMap
//   (under keyMapLock, held fully; the audio thread tries it once per note-on) and
//   flagKeyMapChanged.
// - prepare, reset and stopAllVoices: only while the audio thread does not render (preparation,
//   release, suspension).
class KeyboardEngine
{
public:
    static constexpr int numVoices = 96;
    static constexpr int uiQueueSize = 64;      // at most 63 events wait
    static constexpr int numLayers = 8;
    static constexpr float stealSeconds = 0.005f;
    static constexpr float allSoundOffSeconds = 0.005f;

    // The defaults of the parameters that drive the engine.
    static constexpr float defaultVolume = 0.8f;
    static constexpr float defaultGlideMs = 500.0f;
    static constexpr float defaultReleaseMs = 1000.0f;
    static constexpr float defaultVelocitySensitivity = 0.8f;
    static constexpr float defaultExitSeconds = 0.5f;
    static constexpr float defaultFadeInSeconds = 0.005f;
    static constexpr int defaultMaxVoices = 32;
    static constexpr int defaultBendRange = 2;
    static constexpr int defaultGlideType = glideSCurve;

    KeyboardEngine();

    // Ends every sounding voice at once, silently, before the new rate applies.
    void prepare (double sampleRate, int blockSize);

    // Audio thread --------------------------------------------------------------------------
    void processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool isTarget);
    void setScale (const HarmonyPitches& pitches);
    void setChord (const HarmonyPitches& pitches);
    // Sounding notes follow the active list: corrected again, or moved by a fitting transposition
    // (correction off), or sent out through the exit modes when nothing fits.
    void refitActiveVoices();

    // Preparation, release, suspension ------------------------------------------------------
    // Every voice stops at once; every slot, the display and the sustain are cleared.
    void reset();
    // Every voice stops at once and every slot becomes idle.
    void stopAllVoices();

    // Any thread: settings, clamped here ------------------------------------------------------
    void setVolume (float v) noexcept                { volume.store (juce::jlimit (0.0f, 1.0f, v)); }
    void setGlideMs (float ms) noexcept              { glideMs.store (juce::jmax (0.0f, ms)); }
    void setReleaseMs (float ms) noexcept            { releaseMs.store (juce::jmax (0.0f, ms)); }
    void setVelocitySensitivity (float s) noexcept   { velocitySensitivity.store (juce::jlimit (0.0f, 1.0f, s)); }
    void setExitSeconds (float seconds) noexcept     { exitSeconds.store (juce::jmax (0.001f, seconds)); }
    void setFadeInTime (float seconds) noexcept      { fadeInSeconds.store (juce::jmax (0.0f, seconds)); }
    void setNoteSource (int source) noexcept         { noteSource.store (source == 1 ? 1 : 0); }
    void setMaxVoices (int limit) noexcept           { maxVoices.store (juce::jlimit (1, 64, limit)); }
    void setBendRange (int semitones) noexcept       { bendRange.store (juce::jlimit (0, 24, semitones)); }
    void setGlobalTranspose (int semitones) noexcept { globalTranspose.store (semitones); }
    void setGlideType (int type) noexcept            { glideType.store (type); }
    void setExitModes (ExitModes modes) noexcept     { exitBits.store ((modes.stutter ? 1 : 0) + (modes.filter ? 2 : 0) + (modes.doppler ? 4 : 0)); }
    void setOneShot (bool on) noexcept               { oneShot.store (on); }
    void setCorrection (int mode) noexcept           { correction.store (juce::jlimit (0, 4, mode)); }

    float getVolume() const noexcept                 { return volume.load(); }
    float getGlideMs() const noexcept                { return glideMs.load(); }
    float getReleaseMs() const noexcept              { return releaseMs.load(); }
    float getVelocitySensitivity() const noexcept    { return velocitySensitivity.load(); }
    float getExitSeconds() const noexcept            { return exitSeconds.load(); }
    float getFadeInTime() const noexcept             { return fadeInSeconds.load(); }
    int getNoteSource() const noexcept               { return noteSource.load(); }
    int getMaxVoices() const noexcept                { return maxVoices.load(); }
    int getBendRange() const noexcept                { return bendRange.load(); }
    int getGlobalTranspose() const noexcept          { return globalTranspose.load(); }
    int getGlideType() const noexcept                { return glideType.load(); }
    int getExitBits() const noexcept                 { return exitBits.load(); }
    bool isOneShot() const noexcept                  { return oneShot.load(); }
    int getCorrection() const noexcept               { return correction.load(); }

    // Message thread --------------------------------------------------------------------------
    // Queues an on-screen note (note clamped 0..127, velocity 0..1); false (dropped) when the queue
    // is full. uiQueueFreeSpace: the events that fit now (more may fit once a block has run).
    bool queueUiNote (int note, float velocity, bool noteOn);
    int uiQueueFreeSpace() const noexcept { return uiFifo.getFreeSpace(); }
    std::shared_ptr<const KeyMapping::KeyMap> getKeyMap() const;
    // Swaps the map in; the old one is released after unlocking (never on the audio thread).
    void setKeyMap (std::shared_ptr<const KeyMapping::KeyMap> map);
    // The next block releases every held or sustained note and lifts the sustain.
    void flagKeyMapChanged() noexcept { keyMapChanged.store (true); }

    // Any thread: what the on-screen piano and the Keyboard page show --------------------------
    int getDisplayKey (int slot) const noexcept          { return inRange (slot) ? displayKeys[(size_t) slot].load() : -1; }
    int getDisplayState (int slot) const noexcept        { return inRange (slot) ? displayStates[(size_t) slot].load() : 0; }
    float getDisplayPitch (int slot) const noexcept      { return inRange (slot) ? displayPitches[(size_t) slot].load() : 0.0f; }
    float getDisplayKeyValue (int slot) const noexcept   { return inRange (slot) ? displayKeyValues[(size_t) slot].load() : 0.0f; }
    // The map of the last played note, compared by identity only (never dereference it).
    const KeyMapping::KeyMap* getLastPlayedMap() const noexcept { return lastPlayedMap.load(); }
    int getLastPlayedZone() const noexcept               { return lastPlayedZone.load(); }
    int getLastPlayedVelocity() const noexcept           { return lastPlayedVelocity.load(); }
    int getLastPlayedCount() const noexcept              { return lastPlayedCount.load(); }

    // Audio thread, or while it does not render: one voice (tests, benchmarks).
    const SampleVoice& getVoice (int index) const noexcept { return voices[(size_t) index]; }

private:
    // The audio thread's copies of the settings.
    struct Settings
    {
        float volume = defaultVolume;
        float glideMs = defaultGlideMs;
        float releaseMs = defaultReleaseMs;
        float velocitySensitivity = defaultVelocitySensitivity;
        float exitSeconds = defaultExitSeconds;
        float fadeInSeconds = defaultFadeInSeconds;
        int noteSource = 0;
        int maxVoices = defaultMaxVoices;
        int bendRange = defaultBendRange;
        int globalTranspose = 0;
        int glideType = defaultGlideType;
        int exitBits = 0;
        bool oneShot = false;
        int correction = 0;
    };

    static bool inRange (int slot) noexcept { return slot >= 0 && slot < numVoices; }
    static double slotPitch (const KeyboardSlot& slot) noexcept;

    void takeSettings();
    void renderVoices (juce::AudioBuffer<float>& buffer, int start, int length) noexcept;
    void handleMidi (const juce::uint8* data, int numBytes);
    void noteOn (int note, float velocity);
    void noteOff (int note);
    void releaseSlot (int index);
    void releaseAllSounding();
    void releaseSustained();
    void allSoundOff();
    void setBend (int value14Bit);
    int allocateSlot();
    int chooseVictim() const noexcept;
    const HarmonyPitches& activeList (bool& usesChord) const noexcept;
    float velocityGainFor (float velocity) const noexcept;
    void updateDisplay();

    std::array<SampleVoice, numVoices> voices;
    std::array<KeyboardSlot, numVoices> slots;
    HarmonyPitches scale, chord;

    // Settings written by any thread.
    std::atomic<float> volume { defaultVolume };
    std::atomic<float> glideMs { defaultGlideMs };
    std::atomic<float> releaseMs { defaultReleaseMs };
    std::atomic<float> velocitySensitivity { defaultVelocitySensitivity };
    std::atomic<float> exitSeconds { defaultExitSeconds };
    std::atomic<float> fadeInSeconds { defaultFadeInSeconds };
    std::atomic<int> noteSource { 0 };
    std::atomic<int> maxVoices { defaultMaxVoices };
    std::atomic<int> bendRange { defaultBendRange };
    std::atomic<int> globalTranspose { 0 };
    std::atomic<int> glideType { defaultGlideType };
    std::atomic<int> exitBits { 0 };
    std::atomic<bool> oneShot { false };
    std::atomic<int> correction { 0 };
    Settings current;

    std::shared_ptr<const KeyMapping::KeyMap> keyMap;
    mutable juce::SpinLock keyMapLock;

    juce::AbstractFifo uiFifo { uiQueueSize };
    std::array<UiNoteEvent, (size_t) uiQueueSize> uiNotes {};

    std::array<std::atomic<int32_t>, numVoices> displayKeys;
    std::array<std::atomic<int32_t>, numVoices> displayStates;
    std::array<std::atomic<float>, numVoices> displayPitches;
    std::array<std::atomic<float>, numVoices> displayKeyValues;

    std::atomic<bool> keyMapChanged { false };
    std::atomic<const KeyMapping::KeyMap*> lastPlayedMap { nullptr };
    std::atomic<int32_t> lastPlayedZone { -1 };
    std::atomic<int32_t> lastPlayedVelocity { 0 };
    std::atomic<int32_t> lastPlayedCount { 0 };

    // Audio thread only.
    bool sustain = false;
    double bendAmount = 0.0;
    int32_t lastBendValue = 8192;
    int64_t serialCounter = 0;
    // Next round-robin rank per key and layer, kept below the number of candidates.
    std::array<std::array<int32_t, numLayers>, 128> roundRobinCounters {};
    bool wasTarget = false;

    JUCE_DECLARE_NON_COPYABLE (KeyboardEngine)
};
