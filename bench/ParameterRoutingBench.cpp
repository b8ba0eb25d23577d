#include <benchmark/benchmark.h>
#include "processor/ORVELAudioProcessor.h"

#include <vector>

// One parameter change through the routing, as the parameter tree hands it over: the id of the
// parameter and its plain value. Walks every routed id but the two "all playing" switches, whose
// member flags follow at once on this (the message) thread.
static void BM_ParameterChanged (benchmark::State& state)
{
    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    const auto& table = ParameterTable::get();
    std::vector<const ParameterEntry*> entries;
    for (int index : table.getRoutedOrder())
        if (table[index].route() != ParameterRoute::emitterAllPlaying && table[index].route() != ParameterRoute::looperAllPlaying)
            entries.push_back (&table[index]);

    size_t next = 0;
    for (auto _ : state)
    {
        const auto& entry = *entries[next];
        p.parameterChanged (entry.id, entry.family->defaultValue);
        next = next + 1 < entries.size() ? next + 1 : 0;
    }
}
BENCHMARK (BM_ParameterChanged);

// The look-up alone.
static void BM_ParameterTableFind (benchmark::State& state)
{
    const auto& table = ParameterTable::get();
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (table.find (table[(int) next].id));
        next = next + 1 < (size_t) table.size() ? next + 1 : 0;
    }
}
BENCHMARK (BM_ParameterTableFind);
