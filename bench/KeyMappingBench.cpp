/*
 * Generated tones, tuned slightly off the keys they are named for, go through the mapping code at
 * several depths. The folder benchmarks write them to disk, load them into a library and build the
 * map from there, while the others work on buffers in memory or on bare names. Cold and warm runs
 * differ in whether the sample paths were measured before: a new folder for each iteration, or one
 * folder mapped once ahead of the timing.
 */
#include <benchmark/benchmark.h>

#include "TestFiles.h"
#include "library/KeyMapping.h"
#include "library/SampleLibrary.h"
#include "library/TuningMeasurement.h"

#include <juce_dsp/juce_dsp.h>

// Mapping a folder of 100 one-second multisamples (named by note, harmonic tones on their keys):
// the tuning measurement per sample and the whole folder key map with a cold and a warm tuning
// cache, against the raw cost of one 65536-point transform (the bound of one measurement).
namespace
{
constexpr int numSamples = 100;
constexpr int firstKey = 21;
constexpr double sampleRate = 44100.0;
constexpr int frames = 44100;

const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Octaves count from -2, so key 21 is "Keys_A-1" and key 60 is "Keys_C3".
juce::String nameForKey (int key)
{
    return "Keys_" + juce::String (noteNames[key % 12]) + juce::String (key / 12 - 2);
}

// Detunes by -0.3 to +0.3 of a key in a cycle of seven: key 57 gives 57 % 7 - 3 = -2, so it sounds
// at 56.8.
testfiles::SampleGenerator toneForKey (int key)
{
    return testfiles::harmonicTone (testfiles::keyFrequency (key + 0.1 * (key % 7 - 3)), sampleRate,
                                    { 0.5f, 0.25f, 0.15f, 0.1f, 0.05f });
}

// A multisample folder under a new unique name, loaded into its own library. Its file paths were
// never measured, so its first key map measures every sample.
struct BenchFolder
{
    BenchFolder() : folder (temp.child ("Keys " + juce::Uuid().toString()))
    {
        auto description = std::make_unique<juce::DynamicObject>();
        for (int i = 0; i < numSamples; ++i)
        {
            const int key = firstKey + i;
            const auto file = folder.getChildFile (nameForKey (key) + ".wav");
            testfiles::writeWav (file, sampleRate, 1, frames, toneForKey (key));
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("pitch_classes", juce::Array<juce::var> { key % 12 });
            description->setProperty (file.getFileName(), entry.release());
        }
        folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description.release())));
        library.loadFolder (folder, "Keys");
    }

    std::shared_ptr<const KeyMapping::KeyMap> build()
    {
        return KeyMapping::buildKeyMapForFolder (library, folder, "Keys", 0, 0, true, true, nullptr);
    }

    // Declared before folder, which is built from it, and destroyed last, after the library.
    testfiles::TempFolder temp;
    juce::File folder;
    SampleLibrary library;
};

void perSample (benchmark::State& state)
{
    // The inverted rate is timed seconds divided by samples handled: 3 iterations over 100 samples
    // taking 0.6 s give 2 ms.
    state.counters["per sample"] = benchmark::Counter ((double) numSamples * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RawFft65536 (benchmark::State& state)
{
    // Order 16 means 2^16 = 65536 points; the transform works in place and needs twice that many
    // floats.
    const juce::dsp::FFT fft (16);
    std::vector<float> data ((size_t) KeyMapping::spectrumSize * 2);
    const auto tone = toneForKey (60);
    for (auto _ : state)
    {
        // The last transform overwrote the input, so it is refilled with the clock stopped.
        state.PauseTiming();
        for (int i = 0; i < KeyMapping::spectrumSize; ++i)
            data[(size_t) i] = tone (0, i);
        std::fill (data.begin() + KeyMapping::spectrumSize, data.end(), 0.0f);
        state.ResumeTiming();
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        benchmark::DoNotOptimize (data.data());
    }
}

void MeasureOneSecondSample (benchmark::State& state)
{
    // Key 57 has pitch class 57 % 12 = 9, the one passed to the measurement below.
    const auto audio = testfiles::renderBuffer (1, frames, toneForKey (57));
    for (auto _ : state)
        benchmark::DoNotOptimize (KeyMapping::measureTuning (audio, sampleRate, { 9 }));
}

void FolderKeyMapColdCache (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto folder = std::make_unique<BenchFolder>();
        state.ResumeTiming();
        benchmark::DoNotOptimize (folder->build());
        state.PauseTiming();
        // Freed while paused, so deleting the files and samples is not counted.
        folder.reset();
        state.ResumeTiming();
    }
    perSample (state);
}

void FolderKeyMapWarmCache (benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles the
    // iteration count.
    static BenchFolder folder;
    folder.build();
    for (auto _ : state)
        benchmark::DoNotOptimize (folder.build());
    perSample (state);
}

void BuildKeyMapOnly (benchmark::State& state)
{
    std::vector<KeyMapping::SampleInfo> samples;
    for (int i = 0; i < numSamples; ++i)
    {
        KeyMapping::SampleInfo s;
        // Every third name ends in "_ff", 34 of the 100, and the rest in "_pp".
        s.name = nameForKey (firstKey + i).toStdString() + (i % 3 == 0 ? "_ff" : "_pp");
        s.pitchClasses = { (firstKey + i) % 12 };
        samples.push_back (std::move (s));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (KeyMapping::buildKeyMap (samples, {}));
    perSample (state);
}
} // namespace

BENCHMARK (RawFft65536)->Unit (benchmark::kMillisecond);
BENCHMARK (MeasureOneSecondSample)->Unit (benchmark::kMillisecond);
// The count is fixed because each iteration also writes and loads 100 files, which takes time even
// though it is not measured.
BENCHMARK (FolderKeyMapColdCache)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (FolderKeyMapWarmCache)->Unit (benchmark::kMillisecond);
BENCHMARK (BuildKeyMapOnly)->Unit (benchmark::kMicrosecond);
