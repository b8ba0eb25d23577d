#pragma once

#include "library/KeyMapping.h"

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

// The name without one known audio extension (.wav .mp3 .ogg .flac .aiff .aif .m4a, any case).
juce::String stripAudioExtension (const juce::String& name);

// The per-folder key-map file "orvel_keymap.json": the user's map mode, octave conventions, stretch
// and chromatic parameters and per-sample roots, ranges, tunings and exclusions, plus the fields the
// key map takes from "samples_data.json". Keys the program does not know survive a rewrite.
// Both files are outside input: read with a size cap and a nesting limit; numbers count only when
// they are JSON numbers within their ranges.
// Thread safety: message thread (file access); no shared state.
namespace KeyMapping
{
constexpr const char* keyMapFileName = "orvel_keymap.json";
constexpr const char* notValidJsonText = "orvel_keymap.json is not valid JSON; not changed";
constexpr const char* couldNotWriteText = "could not write ";

// The parsed file, void when the path is empty, a directory, missing, too large, too deep or invalid.
juce::var readJsonFile (const juce::File& file);

// The sample entries of an object (object values, names not starting with "_") by their name
// without audio extension; of two that give the same name the later wins.
std::map<juce::String, juce::var> entriesByName (const juce::var& object);

// A copy of the property, void when the object lacks it or is no object.
juce::var jsonProperty (const juce::var& object, const juce::Identifier& key);

// True for JSON numbers (int, 64-bit int or double).
bool isNumber (const juce::var& value);

// Sets value to the property truncated towards zero when it is a number within [lo, hi]; else
// leaves it. Returns whether it was set.
bool readIntProperty (const juce::var& object, const juce::Identifier& key, int& value, int lo, int hi);

// The key-map file's "mode", "octaveShift", "middleCOctave", "edgeStretch" and "chromaticBaseKey".
void applyKeyMapSettings (const juce::var& keyMap, MapSettings& settings);

// A "samples" entry of the key-map file: "root", "lo"/"hi", "loVel"/"hiVel", "tune", "exclude".
void applyKeyMapEntry (const juce::var& entry, SampleInfo& sample);

// A "samples_data.json" entry: "dynamic", and with readStoredData "midi_note" and "octave".
void applyDescriptionEntry (const juce::var& entry, SampleInfo& sample, bool readStoredData);

// Sets (root given) or removes (no root) the sample's "root" in the folder's key-map file, in the
// entry the reader uses. The file is replaced through a temporary file beside it, so a failed write
// leaves the old one. On failure errorText becomes notValidJsonText (an existing file that is no
// JSON object; not changed) or couldNotWriteText + the file's full path, and the result is false.
bool writeSampleRoot (const juce::File& folder, const juce::String& sampleName, std::optional<double> root,
                      juce::String& errorText);
} // namespace KeyMapping
