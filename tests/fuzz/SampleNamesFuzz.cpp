// A folder of sample names, one per line of the input, through the name parser, the number
// inference and the key-map building, with no audio. Keys, ranges and zone lists stay valid.
#include "FuzzSupport.h"
#include "library/KeyMapping.h"
#include "library/NumberInference.h"
#include "library/SampleNameParser.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
// Together these bound the work done for one input: at most 256 names of at most 200 bytes go on
// to the parsers.
constexpr size_t maxNames = 256;
constexpr size_t maxNameLength = 200;

// Splits the input at line feeds. The loop takes one step past the last byte so that text without
// a closing line feed still becomes a name: "a", a line feed and "b" give two names, and empty
// input gives one empty name. Input after the 256th name is ignored.
std::vector<std::string> namesOf (const uint8_t* data, size_t size)
{
    std::vector<std::string> names;
    std::string current;
    for (size_t i = 0; i <= size && names.size() < maxNames; ++i)
    {
        // The end test has to come first, so that data[size] is not read.
        if (i == size || data[i] == '\n')
        {
            names.push_back (current.substr (0, maxNameLength));
            current.clear();
        }
        else
        {
            current.push_back ((char) data[i]);
        }
    }
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace KeyMapping;
    const auto names = namesOf (data, size);
    const auto variants = findVariants (names, {});
    FUZZ_CHECK (variants.size() == names.size());

    std::vector<SampleInfo> samples;
    std::vector<NameClues> clues;
    for (size_t i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        SampleInfo sample;
        sample.name = name;
        NameClues clue;
        int pc = 0, octave = 0;
        if (parseNoteName (name, pc, octave))
        {
            FUZZ_CHECK (pc >= 0 && pc < 12 && octave >= -3 && octave <= 10);
            clue.notePitchClass = pc;
            // C in octave 3 gives 0 + 36 + 24 = 60. The octaves allowed by the check above give
            // keys from -12 to 155, so a key may lie outside 0 to 127 here.
            clue.noteKey = pc + 12 * octave + 24;
            sample.pitchClasses = { pc };
            clue.singlePitchClass = pc;
        }
        clue.numbers = numericTokens (name);
        for (const auto& number : clue.numbers)
            FUZZ_CHECK (number.value >= 0 && number.value < 128);
        clue.baseName = baseName (name);
        // Variants are matched to names by position, which is why their counts were compared
        // before this loop.
        clue.variant = variants[i];
        const auto tag = parseVelocityTag (name, {});
        FUZZ_CHECK (tag.value >= 0 && tag.value <= 127 && tag.roundRobin >= 0);
        samples.push_back (std::move (sample));
        clues.push_back (std::move (clue));
    }

    const auto inferred = inferFromNumbers (clues);
    FUZZ_CHECK (inferred.size() == samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // A result of kind 0 or with a negative key leaves the sample without an inferred key.
        if (inferred[i].kind != 0 && inferred[i].key >= 0)
        {
            samples[i].hasInferredKey = true; // the map brings the key into range
            samples[i].inferredKey = inferred[i].key;
        }
    }

    // The same samples go through each of the three modes, so a zone rule has to hold whichever
    // mode built the map.
    for (int mode = 0; mode <= 2; ++mode)
    {
        MapSettings settings;
        settings.mode = mode;
        const auto map = buildKeyMap (samples, settings);
        FUZZ_CHECK (map.zones.size() <= samples.size());
        for (const auto& zone : map.zones)
        {
            FUZZ_CHECK (zone.loKey >= 0 && zone.loKey <= zone.hiKey && zone.hiKey <= 127);
            FUZZ_CHECK (zone.rootKey >= 0 && zone.rootKey <= 127 && std::isfinite (zone.root));
            FUZZ_CHECK (zone.layerIndex >= 0 && zone.layerIndex < zone.layerCount);
            FUZZ_CHECK (zone.roundRobinPosition >= 0 && zone.roundRobinPosition < zone.roundRobinCount);
        }
        for (const auto& key : map.keyZones)
            for (auto index : key)
                FUZZ_CHECK (index < map.zones.size());
    }

    auto sorted = names;
    // std::sort needs a strict weak ordering, so this runs naturalLess over arbitrary names. The
    // resulting order is not checked.
    std::sort (sorted.begin(), sorted.end(), naturalLess);
    return 0;
}
