#include <benchmark/benchmark.h>

#include "TestFiles.h"
#include "engines/EmitterEngine.h"
#include "library/SampleLibrary.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr double bpm = 300.0;                 // a sixteenth is 2400 frames
constexpr int samplesPerFolder = 500;
constexpr int fitEvery = 50;                  // 2 % of the samples fit the harmony
constexpr int blocksPerIteration = 94;        // ten sixteenths

// One folder of 500 samples: every 50th is a 2-second triad that fits, the others are short
// clusters that fit no major scale, so an alphanumeric search walks about 50 samples.
class ParticleLibrary
{
public:
    ParticleLibrary()
    {
        const auto dir = temp.child ("Particles");
        dir.createDirectory();
        auto* description = new juce::DynamicObject();

        for (int i = 0; i < samplesPerFolder; ++i)
        {
            const bool fits = i % fitEvery == fitEvery / 2;
            const auto name = "p" + juce::String (i);
            testfiles::writeWav (dir.getChildFile (name + ".wav"), sampleRate, 1, fits ? 96000 : 64,
                                 testfiles::sine (220.0 + i, sampleRate, 0.2f));

            juce::Array<juce::var> pitchClasses;
            for (int pc : fits ? std::vector<int> { 0, 4, 7 } : std::vector<int> { 0, 1, 2 })
                pitchClasses.add (pc);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("pitch_classes", pitchClasses);
            description->setProperty (name + ".wav", juce::var (entry));
        }

        dir.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description)));
        library.loadFolder (dir, "Particles");
    }

    testfiles::TempFolder temp;
    SampleLibrary library;
};

SampleLibrary& particleLibrary()
{
    static ParticleLibrary shared;
    return shared.library;
}

double secondsFor (int frames) { return frames / sampleRate; }

// 88 rows emitting on every sixteenth at 300 BPM from one 500-sample folder, the pool saturated.
// Each iteration renders ten sixteenths and times its slowest block, the one where the most rows
// emit together; "budget_used" is that block's median time against a quarter of the block's real time.
void BM_EmitterWorstBlock (benchmark::State& state)
{
    const auto humanizeMs = (float) state.range (0);
    EmitterEngine engine (particleLibrary());
    engine.prepare (sampleRate, blockSize);
    engine.seedRandom (7);
    engine.setScale ({ 0, 2, 4, 5, 7, 9, 11 });
    engine.setChord ({ 0, 4, 7, 11 });
    engine.setRhythmKnob (0.5f);
    for (int row = 0; row < EmitterEngine::numRows; ++row)
    {
        engine.setRowFolder (row, "Particles");
        engine.setRowHumanize (row, humanizeMs);
        engine.startRow (row);
    }

    juce::AudioBuffer<float> block (2, blockSize);
    const juce::MidiBuffer midi;
    auto renderBlock = [&]
    {
        block.clear();
        const auto start = std::chrono::steady_clock::now();
        engine.processBlock (block, midi, bpm, true);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    for (int b = 0; b < 2 * (int) (sampleRate / blockSize); ++b) // two seconds fill the pool
        renderBlock();

    // The slowest block of each stretch is the one where the rows emit together; its median over
    // the iterations is the engine's cost, the 99th percentile adds what the machine interleaves.
    std::vector<double> slowestBlocks;
    for (auto _ : state)
    {
        double slowest = 0.0;
        for (int b = 0; b < blocksPerIteration; ++b)
            slowest = std::max (slowest, renderBlock());
        benchmark::DoNotOptimize (block.getReadPointer (0));
        state.SetIterationTime (slowest);
        slowestBlocks.push_back (slowest);
    }

    std::sort (slowestBlocks.begin(), slowestBlocks.end());
    const auto percentile = [&] (double q) { return slowestBlocks[(size_t) (q * (double) (slowestBlocks.size() - 1))]; };
    const double median = percentile (0.5);

    int sounding = 0;
    for (int i = 0; i < VoicePool::numVoices; ++i)
        sounding += engine.getPool().getVoice (i).isActive() ? 1 : 0;

    const double budget = secondsFor (blockSize) / 4.0;
    state.counters["worst_block_us"] = median * 1.0e6;
    state.counters["worst_block_p99_us"] = percentile (0.99) * 1.0e6;
    state.counters["budget_us"] = budget * 1.0e6;
    state.counters["budget_used"] = median / budget;
    state.counters["voices"] = sounding;
    engine.stopAllRows();
}
// One alphanumeric pick in the 500-sample folder: a walk past about 50 samples that do not fit.
void BM_EmitterFindNextFittingSample (benchmark::State& state)
{
    auto& library = particleLibrary();
    const HarmonyPitches scale { 0, 2, 4, 5, 7, 9, 11 };
    const juce::String folder ("Particles");
    int cursor = 0;

    for (auto _ : state)
    {
        int next = cursor;
        auto pick = library.findNextFittingSample (folder, cursor, scale, next);
        benchmark::DoNotOptimize (pick);
        cursor = next;
    }
}
} // namespace

BENCHMARK (BM_EmitterFindNextFittingSample)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EmitterWorstBlock)->ArgName ("humanize_ms")->Arg (100)->Arg (0)->UseManualTime()->Unit (benchmark::kMicrosecond);
