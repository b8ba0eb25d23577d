/*
 * Times whole processBlock calls on one prepared processor at 64, 256 and 1024 frames, with an
 * empty MIDI buffer.
 */
#include <benchmark/benchmark.h>
#include "processor/ORVELAudioProcessor.h"

// processBlock at 48 kHz; "realtime" is the time per block over the block's real-time length.
static void BM_ProcessBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double blockSeconds = blockSize / 48000.0;
    // Inverting the rate gives seconds per iteration divided by blockSeconds: at 64 frames (1.33
    // ms), a call taking 0.133 ms reports 0.1.
    state.counters["realtime"] = benchmark::Counter (blockSeconds, benchmark::Counter::kIsIterationInvariantRate
                                                                       | benchmark::Counter::kInvert);
}
BENCHMARK (BM_ProcessBlock)->Arg (64)->Arg (256)->Arg (1024);
