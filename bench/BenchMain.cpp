#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Benchmarks run with JUCE initialised and this thread as the message thread.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
