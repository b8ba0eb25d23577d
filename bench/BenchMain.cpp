#include "FolderLoadChild.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>

// Benchmarks run with JUCE initialised and this thread as the message thread. Started with
// folderloadchild::folderLoadFlag, the program is the child of the first-load benchmark instead.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    if (argc == 3 && std::strcmp (argv[1], folderloadchild::folderLoadFlag) == 0)
        return folderloadchild::run (argv[2]);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
