#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// The entry point libFuzzer calls with each input; every target defines it.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// What the fuzz targets share: a private folder under the system temp folder, made once per
// process and removed at exit, and a check that aborts (so libFuzzer keeps the input) with a message.
namespace fuzzsupport
{
inline const juce::File& scratchFolder()
{
    // Never destroyed, so the exit handler that removes it can still read it.
    static const juce::File* folder = []
    {
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("orvel_fuzz_" + juce::String ((int) getpid())));
        f->deleteRecursively();
        f->createDirectory();
        std::atexit ([] { scratchFolder().deleteRecursively(); });
        return f;
    }();
    return *folder;
}

// Writes exactly these bytes (juce::File::replaceWithData deletes the file for none).
inline void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk() && size > 0)
        out.write (data, size);
}

// The names directly in a folder, sorted.
inline juce::StringArray childNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        names.add (child.getFileName());
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
        names.addIfNotAlreadyThere (child.getFileName());
    names.sort (false);
    return names;
}

[[noreturn]] inline void fail (const char* what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what);
    std::abort();
}
} // namespace fuzzsupport

#define FUZZ_CHECK(condition) \
    do { if (! (condition)) fuzzsupport::fail (#condition); } while (false)
