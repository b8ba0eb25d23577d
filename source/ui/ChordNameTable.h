#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <vector>

// Names chords from their pitch classes with the embedded table "chords_no_supersets.json":
// voicings grouped by their absolute pitch-class set. Built once on first use (thread-safe);
// read-only afterwards. Called on the message thread.
class ChordNameTable
{
public:
    struct Entry
    {
        juce::String chordType;   // for instance "_13#9-110"
        int root = 0;
        std::vector<int> pitchClasses;
    };

    static const ChordNameTable& get();

    // A table from JSON text of that form; empty when the text is not a JSON object.
    static ChordNameTable build (const juce::String& jsonText);

    // The set pitch classes of the low 12 bits, ascending, joined by "," (for instance "1,4,6,9").
    static juce::String chordKey (int mask);

    // The shown name of the chord (for instance "A 13♯9"), or empty when the table has no chord of
    // these pitch classes. Prefers an entry over the given root.
    juce::String nameFor (int chordRoot, int mask) const;

    size_t numEntries() const noexcept;
    size_t numPitchClassSets() const noexcept { return entriesByKey.size(); }

private:
    std::map<juce::String, std::vector<Entry>> entriesByKey;
};
