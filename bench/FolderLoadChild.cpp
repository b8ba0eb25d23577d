/*
 * Times one folder load into a library of its own and reports it as one line of text plus the exit
 * status.
 */
#include "FolderLoadChild.h"

#include "library/SampleLibrary.h"

#include <chrono>
#include <cstdio>

namespace folderloadchild
{
int run (const char* folderPath)
{
    const juce::File folder (juce::String::fromUTF8 (folderPath));
    SampleLibrary library;

    const auto start = std::chrono::steady_clock::now();
    const auto loaded = library.loadFolder (folder, "Bench");
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    // firstLoad scans this line as "%lf %d" and checks the count, so the order must stay.
    std::printf ("%.9f %d\n", seconds, library.getNumSamplesInFolder ("Bench"));
    std::fflush (stdout);
    return loaded ? 0 : 1;
}
} // namespace folderloadchild
