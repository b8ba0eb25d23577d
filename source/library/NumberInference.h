#pragma once

#include "library/SampleNameParser.h"
#include "library/TuningMeasurement.h"

#include <string>
#include <vector>

// Infers keys and tunings for a whole folder from the numbers and note names in its sample names
// and from the measurements of their audio.
// Thread safety: pure; runs on the message thread while a key map is built.
namespace KeyMapping
{
// What the name and the audio say about one sample.
struct NameClues
{
    int notePitchClass = -1;            // note name in the name, else -1
    int noteKey = -1;                   // that note as pitch class + 12 x octave + 24 (C3 is 60)
    int singlePitchClass = -1;          // the sample's only pitch class, else -1
    std::vector<NumericToken> numbers;  // numericTokens of the name
    std::string baseName;
    bool variant = false;               // findVariants flag
    TuningMeasurement measurement;
};

struct InferredNote
{
    int kind = 0;            // 0 nothing, 1 key from the name, 2 inferred key equal to the measured one, 3 differing
    int key = -1;
    bool hasTune = false;
    double tuneCents = 0.0;
    bool corrected = false;  // the name's note tag was corrected by the audio
};

// One result per clue, in the same order.
std::vector<InferredNote> inferFromNumbers (std::vector<NameClues> clues);
} // namespace KeyMapping
