// Audio files as they come: the first byte picks the extension (WAV, AIFF, FLAC, Ogg, MP3), the
// rest is the file, loaded through the sample library. A loaded sample has frames, channels and a
// rate in range, and never sizes a buffer by a lying header beyond what the file could hold (at
// most 64 decoded bytes per file byte for compressed files; libFuzzer's -malloc_limit_mb catches
// anything larger).
#include "FuzzSupport.h"
#include "library/SampleLibrary.h"

namespace
{
// The order is kept: the inputs in the corpus start with their extension's index.
const char* const extensions[] { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const auto folder = fuzzsupport::scratchFolder().getChildFile ("audio");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile (juce::String ("input") + extensions[data[0] % std::size (extensions)]);
    fuzzsupport::writeBytes (file, data + 1, size - 1);

    static SampleLibrary library;
    if (library.loadSample (file, {}, "Fuzz", false))
    {
        const auto* sample = library.lockedFindSample ("input");
        FUZZ_CHECK (sample != nullptr && sample->buffer != nullptr);
        FUZZ_CHECK (sample->getNumFrames() > 0);
        FUZZ_CHECK (sample->buffer->getNumChannels() > 0 && sample->buffer->getNumChannels() <= 64);
        FUZZ_CHECK (sample->sampleRate > 0.0);
        FUZZ_CHECK (library.getNumSamplesInFolder ("Fuzz") == 1);
        library.clear();
    }
    FUZZ_CHECK ((fuzzsupport::childNames (folder) == juce::StringArray { file.getFileName() }));
    return 0;
}
