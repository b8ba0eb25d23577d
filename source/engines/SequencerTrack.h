#pragma once

#include <juce_graphics/juce_graphics.h>

// One track of the Sequencer's timeline: a library sample started at a time within the loop.
// Tracks live in the engine's list; see SequencerEngine for who may read and write them.
struct SequencerTrack
{
    juce::String sampleName;        // the library sample's name
    juce::String folder;            // the sample's folder key
    juce::String file;              // the sample's file path, when it lies outside its folder
    double startTime = 0.0;         // seconds from the start of the loop
    double duration = 0.0;          // seconds; the MIDI note length (0.5 s when not positive)
    double transposition = 0.0;     // semitones shown and saved; playback fits at each trigger
    float volume = 1.0f;            // gain factor
    bool muted = false;             // a muted track never triggers
    bool solo = false;              // stored and shown; playback does not read it
    juce::Colour colour { 0xff808080 };
    int midiNote = 60;
    int midiChannel = 1;            // 1..16

    static constexpr double defaultNoteSeconds = 0.5;

    // The MIDI note and channel (0..15) actually sent, clamped to their ranges.
    int clampedMidiNote() const noexcept      { return juce::jlimit (0, 127, midiNote); }
    int clampedMidiChannelIndex() const noexcept { return juce::jlimit (1, 16, midiChannel) - 1; }
    double noteSeconds() const noexcept       { return duration > 0.0 ? duration : defaultNoteSeconds; }
};
