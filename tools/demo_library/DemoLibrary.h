#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A small sample library of synthesized tones, so that a first start has something to play: a
// loop folder of chords, a one-shot folder of plucks and a note-named folder for the Keyboard,
// each described by its "samples_data.json". The output is the same, byte for byte, every time.
namespace DemoLibrary
{
struct Sample
{
    juce::String name;            // file name without ".wav"
    std::vector<int> midiNotes;   // the tones it sounds
    double seconds = 1.0;
    bool decays = false;          // a pluck that dies away, else a held tone with a soft start and end
};

struct Folder
{
    juce::String name;
    juce::String libraryType;     // "_library_type", empty for none
    std::vector<Sample> samples;
};

constexpr double sampleRate = 44100.0;

// The folders the library holds.
const std::vector<Folder>& folders();

// The pitch classes of a sample's tones, each once, in the order they first sound.
std::vector<int> pitchClassesOf (const Sample& sample);

// Writes every folder (its WAV files and "samples_data.json") into root, creating it when
// missing and replacing files of the same names. True when everything was written.
bool write (const juce::File& root);
} // namespace DemoLibrary
