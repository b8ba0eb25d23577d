#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

// Which pads a change of effective steps asks to refit, and with which glide factor (the factor
// of the last change that named the pad). Bit i is slot i; bit 12, the master, names every pad.
struct StepRefits
{
    static constexpr int numPads = 12;
    static constexpr uint32_t masterBit = 1u << 12;

    uint32_t slots = 0;
    std::array<float, numPads> glideFactors { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    void add (uint32_t changedSlots, float glideFactor) noexcept;
    bool includesPad (int pad) const noexcept;
};

// The last note taken by MIDI learn: the learn counter with the slot and note it published.
struct LearnedNote
{
    int counter = 0;
    int slot = -1;
    int note = 60;
};

// Step input of the Looper's 13 control slots (pads 0..11, the master 12): each slot takes its
// step from buttons (a step parameter), the MIDI keyboard (the held key's distance from the slot's
// neutral note) or the pitch-bend wheel (scaled to a number of steps), listening to one MIDI
// channel or to all; a slot's neutral note can be learned from the next key pressed.
//
// Threads:
// - Any thread (parameter listener, pages): the setters, toggleLearn, disarmLearn and every
//   getter. Settings are atomics that the audio thread takes at its next applyParameters.
// - Audio thread: captureMidiLearn, applyParameters, handleMidi, reset. They report through
//   StepRefits which pads must refit; the owner does the refitting.
class LooperStepInput
{
public:
    static constexpr int numSlots = 13;
    static constexpr int masterSlot = 12;
    static constexpr int minStep = -36;
    static constexpr int maxStep = 36;
    static constexpr int numChannelStacks = 17; // 0: any channel, 1..16
    static constexpr int stackDepth = 16;

    enum ControlMode { buttons = 0, keyboard = 1, bend = 2 };
    enum MasterSource { eachPadsOwn = 0, masterScale = 1, masterChord = 2 };

    LooperStepInput();

    // Any thread: settings. Slots outside 0..12 are ignored.
    void setSlotStep (int slot, int steps) noexcept;             // clamped to -36..36; raises the slot's change counter
    void setSlotControl (int slot, int mode) noexcept;           // stored as given, clamped when applied
    void setSlotNeutralNote (int slot, int note) noexcept;       // 0..127
    void setSlotMidiChannel (int slot, int channel) noexcept;    // 0 (any) or 1..16
    void setBendRange (int steps) noexcept;                      // 1..12
    void setMasterSource (int source) noexcept;                  // 0..2
    void setStepReturn (bool on) noexcept { stepReturn.store (on); }
    void setStepVelGlide (bool on) noexcept { stepVelGlide.store (on); }

    // Arms `slot` for learning, or disarms it when it is armed already; returns the previous
    // armed slot (-1 for none). Out-of-range slots change nothing.
    int toggleLearn (int slot) noexcept;
    // Disarms `slot` only while it is the armed one (a compare-and-swap to -1); true when it did.
    // Never arms anything, so a slot the audio thread has just disarmed stays disarmed.
    bool disarmLearn (int slot) noexcept;

    // Any thread: readers (0 outside 0..12).
    int getLearnSlot() const noexcept { return learnSlot.load(); }
    // The counter, slot and note of the last learned note, published together.
    LearnedNote getLastLearnedNote() const noexcept;
    int getSlotStep (int slot) const noexcept;
    int getSlotControl (int slot) const noexcept;
    int getSlotNeutralNote (int slot) const noexcept;
    int getSlotMidiChannel (int slot) const noexcept;
    int getBendRange() const noexcept { return bendRange.load(); }
    int getMasterSource() const noexcept { return masterSource.load(); }
    bool getStepReturn() const noexcept { return stepReturn.load(); }
    bool getStepVelGlide() const noexcept { return stepVelGlide.load(); }
    int getEffectiveStep (int slot) const noexcept;
    int getDisplayControlMode (int slot) const noexcept;
    int getDisplayButtonStep (int slot) const noexcept;
    int getDisplayBendStep() const noexcept { return displayBendStep.load (std::memory_order_relaxed); }

    // Audio thread -----------------------------------------------------------------------------
    // While a slot is armed: takes the first note-on (velocity > 0) of `input` as its neutral note
    // and copies every other event into `output`; true when a note was taken (the modules then
    // get `output`). Unarmed: false at once, `output` untouched.
    bool captureMidiLearn (const juce::MidiBuffer& input, juce::MidiBuffer& output) noexcept;
    // Takes the changed settings (step values, modes, neutral notes, channels, bend range, master
    // source).
    void applyParameters (StepRefits& refits) noexcept;
    // applyParameters, then every note, all-notes-off and pitch-bend event in order.
    void handleMidi (const juce::MidiBuffer& midi, StepRefits& refits) noexcept;
    // Held notes and bends are forgotten (the keyboard target went elsewhere); keyboard steps stay.
    void reset (StepRefits& refits) noexcept;
    // The master source as last applied.
    int getAppliedMasterSource() const noexcept { return appliedMasterSource; }

    // The step of a 14-bit pitch-bend value at a range: the bend fraction times the range,
    // rounded half away from zero, within -36..36.
    static int bendStepsFor (int value, int range) noexcept;

private:
    // Up to 16 held notes, the most recent on top; a push first removes the same note, and a full
    // stack drops its oldest note.
    struct NoteStack
    {
        std::array<int, stackDepth> notes {};
        int count = 0;

        void push (int note) noexcept;
        bool remove (int note) noexcept;
        bool isEmpty() const noexcept { return count == 0; }
        int top() const noexcept { return count > 0 ? notes[(size_t) count - 1] : -1; }
    };

    static bool isValidSlot (int slot) noexcept { return slot >= 0 && slot < numSlots; }
    static int clampStep (int steps) noexcept { return juce::jlimit (minStep, maxStep, steps); }

    int keyboardStepFor (int slot, const NoteStack& stack) const noexcept;
    void noteOn (int note, int channel) noexcept;
    void noteOff (int note, int channel) noexcept;
    void allNotesOff() noexcept;
    void pitchBend (int value, int channel) noexcept;
    // Recomputes the effective steps and reports the slots whose step changed (plus extraSlots).
    void finishChange (StepRefits& refits, uint32_t extraSlots, float glideFactor) noexcept;

    // Settings, written by any thread.
    std::array<std::atomic<int>, numSlots> stepValues {};
    std::array<std::atomic<int>, numSlots> stepChangeCounters {};
    std::array<std::atomic<int>, numSlots> controlModes {};
    std::array<std::atomic<int>, numSlots> neutralNotes {};
    std::array<std::atomic<int>, numSlots> midiChannels {};
    std::atomic<bool> stepReturn { false }, stepVelGlide { false };
    std::atomic<int> masterSource { eachPadsOwn };
    std::atomic<int> bendRange { 2 };

    // Learning: the armed slot, and the last learned note packed with its counter.
    std::atomic<int> learnSlot { -1 };
    std::atomic<uint64_t> learnedRecord;

    // Audio thread.
    std::array<NoteStack, numChannelStacks> heldNotes {};
    std::array<int, numSlots> activeControlModes {}, activeNeutralNotes {}, buttonSteps {}, keyboardSteps {},
                              slotChannels {}, lastSeenStepCounters {};
    std::array<int, numChannelStacks> bendSteps {}, lastBendValues {};
    int lastBendChannel = 1;
    int appliedBendRange = 2;
    int appliedMasterSource = eachPadsOwn;

    // Written by the audio thread, read anywhere.
    std::array<std::atomic<int>, numSlots> effectiveSteps {}, displayButtonSteps {}, displayControlModes {};
    std::atomic<int> displayBendStep { 0 };

    JUCE_DECLARE_NON_COPYABLE (LooperStepInput)
};
