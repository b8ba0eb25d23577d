#include <benchmark/benchmark.h>

#include "engines/KeyboardEngine.h"
#include "library/HarmonyFitting.h"
#include "library/LibrarySample.h"

#include <random>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 256;
constexpr int keysPerBlock = 32;

// A decoded stereo sample of noise, as the library would hold it.
std::unique_ptr<LibrarySample> makeNoise (double seconds)
{
    auto s = std::make_unique<LibrarySample>();
    s->name = "noise";
    s->pitchClasses = { 0, 4, 7 };
    s->sampleRate = benchRate;
    s->numChannels = 2;
    const int frames = (int) (seconds * benchRate);
    s->buffer = std::make_unique<juce::AudioBuffer<float>> (2, frames);
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            s->buffer->setSample (ch, i, noise (random));
    return s;
}

// One zone over every key, rooted at 60.
std::shared_ptr<const KeyMapping::KeyMap> makeMap (const LibrarySample* sample)
{
    auto map = std::make_shared<KeyMapping::KeyMap>();
    map->mode = 1;
    KeyMapping::Zone zone;
    zone.name = "noise";
    zone.sample = sample;
    zone.pitchClasses = sample->pitchClasses;
    map->zones.push_back (zone);
    map->rebuildKeyZones();
    return map;
}

// A prepared engine of 64 voices playing a noise sample mapped over every key, no correction.
struct KeyboardRig
{
    KeyboardRig()
    {
        engine.prepare (benchRate, benchBlock);
        engine.setMaxVoices (64);
        engine.setCorrection (correctionOff);
        engine.setKeyMap (makeMap (sample.get()));
    }

    std::unique_ptr<LibrarySample> sample = makeNoise (4.0);
    KeyboardEngine engine;
};

// Time of one block as a fraction of the block's real-time length.
void reportRealtimeFraction (benchmark::State& state)
{
    state.counters["fraction_of_realtime"] = benchmark::Counter (benchBlock / benchRate,
                                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each block starts 32 notes, which steal the 32 oldest of the 64 held ones: 64 voices sound and
// 32 fade out over the block, while a pitch-bend event every 4 frames splits it into 65 segments.
void BM_KeyboardBendEveryFourFrames (benchmark::State& state)
{
    KeyboardRig rig;
    auto& engine = rig.engine;

    std::array<juce::MidiBuffer, 3> blocks;   // three sets of 32 keys in turn
    for (int set = 0; set < 3; ++set)
    {
        for (int i = 0; i < keysPerBlock; ++i)
            blocks[(size_t) set].addEvent (juce::MidiMessage::noteOn (1, 16 + set * keysPerBlock + i, (juce::uint8) 100), 0);
        for (int frame = 2; frame < benchBlock; frame += 4)
            blocks[(size_t) set].addEvent (juce::MidiMessage::pitchWheel (1, 8192 + ((frame * 37) % 4000) - 2000), frame);
    }

    juce::AudioBuffer<float> out (2, benchBlock);
    int block = 0;
    for (int i = 0; i < 3; ++i)   // reach the steady state: 64 held
        engine.processBlock (out, blocks[(size_t) (block++ % 3)], true);

    for (auto _ : state)
    {
        out.clear();
        engine.processBlock (out, blocks[(size_t) (block++ % 3)], true);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    reportRealtimeFraction (state);
}

// 64 held voices and no events: one segment per block.
void BM_KeyboardSixtyFourHeld (benchmark::State& state)
{
    KeyboardRig rig;
    auto& engine = rig.engine;

    juce::MidiBuffer notes, none;
    for (int key = 30; key < 94; ++key)
        notes.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);

    juce::AudioBuffer<float> out (2, benchBlock);
    constexpr int blocksPerPress = 600;   // the notes are struck again before the sample ends
    int block = 0;

    for (auto _ : state)
    {
        if (block++ % blocksPerPress == 0)
        {
            state.PauseTiming();
            engine.reset();
            engine.processBlock (out, notes, true);
            state.ResumeTiming();
        }
        out.clear();
        engine.processBlock (out, none, true);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    reportRealtimeFraction (state);
}
} // namespace

BENCHMARK (BM_KeyboardBendEveryFourFrames);
BENCHMARK (BM_KeyboardSixtyFourHeld);
