#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SampleLibrary;
struct LibrarySample;

// The key map of one sample folder for the Keyboard module: zones with root, key range, velocity
// range, velocity layer and round-robin rank, and the zones of each MIDI key.
//
// Threads: maps are built on the message thread (buildKeyMap is pure; buildKeyMapForFolder reads
// the folder's files, the library under its lock and the tuning cache). A published map is never
// changed again and is read from any thread through a std::shared_ptr<const KeyMap>.
namespace KeyMapping
{
struct MapSettings
{
    int mode = 0;                    // 0 auto, 1 stretch, 2 chromatic
    int octaveShift = 0;             // octaves added to roots from note names, "octave" and inferred keys
    int middleCOctave = 3;           // octave number of the octave of key 60 (3: "C3" is key 60)
    int chromaticBaseKey = 36;       // first key of unpitched samples in chromatic mode, 0..127
    int edgeStretch = 12;            // keys the outer stretch zones reach beyond their roots, 0..127
    bool applyMeasuredTuning = true; // apply inferred tunings to roots
};

// Everything known about one sample of the folder.
struct SampleInfo
{
    std::string name;
    std::vector<int> pitchClasses;

    bool hasMidiNote = false;      double midiNote = 0.0;   // "samples_data.json" "midi_note"
    bool hasOctave = false;        int octave = 0;          // "samples_data.json" "octave"
    bool hasRoot = false;          double root = 0.0;       // set by hand (key-map file or session)
    bool hasKeyRange = false;      int lo = 0, hi = 127;
    bool hasVelocityRange = false; int loVel = 0, hiVel = 127;
    double tuneCents = 0.0;                                 // manual tuning, positive raises the pitch
    bool exclude = false;
    std::string dynamic;                                    // "samples_data.json" "dynamic" word
    bool hasTune = false;

    bool hasInferredKey = false;   int inferredKey = 60;    bool inferredKeyAsIs = false;
    bool hasInferredTune = false;  double inferredTuneCents = 0.0;
    int chromaticKey = -1, chromaticPitchClass = -1;        // chromatic placement from measurement
};

struct Zone
{
    std::string name;
    const LibrarySample* sample = nullptr; // not owned; never null in a published map
    double root = 60.0;                    // fractional key at which the sample sounds at its own pitch
    int rootKey = 60;                      // 0..127
    int loKey = 0, hiKey = 127;            // inclusive
    int loVel = 0, hiVel = 127;            // inclusive, 0..127
    std::vector<int> pitchClasses;
    // 0 by hand, 1 "midi_note", 2 note name, 3 "octave", 4 stretch by pitch class, 5 chromatic,
    // 6 inferred key plus octave shift, 7 inferred key as is
    int rootSource = 5;
    int velocityValue = 0;
    bool velocityIsMidi = false;
    std::string velocityToken;
    int velocitySource = 0;                // as VelocityTag::source; 3 for a manual velocity range
    int roundRobinIndex = 0;
    int sampleIndex = 0;                   // index in the naturally sorted sample list
    int layerIndex = 0, layerCount = 1;    // velocity layer 0..7 of its group
    int roundRobinPosition = 0, roundRobinCount = 1;
    bool manualVelocity = false;
    double tuneCents = 0.0;                // inferred tuning applied to the root
    bool atChromaticKey = false;
};

struct KeyMap
{
    static constexpr int numKeys = 128;
    static constexpr size_t maxZones = 65536; // key lists hold 16-bit zone indices

    std::vector<Zone> zones;
    std::array<std::vector<uint16_t>, numKeys> keyZones; // per key: zones whose key range holds it, ascending
    std::vector<std::string> unmappedNames;
    int mode = 2;                                        // the mode used: 1 stretch, 2 chromatic
    bool chromaticByPitch = false;
    std::vector<std::string> audioCorrectedNames;
    int overCapacityCount = 0;                           // unpitched chromatic samples without a free key

    // Recomputes keyZones from the zones' key ranges.
    void rebuildKeyZones();
};

// Builds the map of a folder's samples (in library order). chromaticBaseKey and edgeStretch must be
// within 0..127. Zones come back without samples. Samples beyond maxZones are listed as unmapped.
KeyMap buildKeyMap (const std::vector<SampleInfo>& samples, const MapSettings& settings);

// Message thread. Builds the published map of a folder whose samples the library holds under
// folderKey, from the library, the folder's "samples_data.json" and "orvel_keymap.json" (the latter
// and the "midi_note" / "octave" entries only with readStoredData), hand-set roots kept for the
// session (may be null; they win over the file) and measurements of the audio. mode 1 or 2 wins
// over the file's mode; octaveShift is added to the file's. Never null.
std::shared_ptr<const KeyMap> buildKeyMapForFolder (SampleLibrary& library, const juce::File& folder,
                                                    const juce::String& folderKey, int mode, int octaveShift,
                                                    bool applyMeasuredTuning, bool readStoredData,
                                                    const std::map<juce::String, double>* sessionRoots);
} // namespace KeyMapping
