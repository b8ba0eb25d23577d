#include <benchmark/benchmark.h>

#include "TestFiles.h"
#include "library/SampleLibrary.h"

// Loading a folder of 200 one-second stereo 48 kHz files (24-bit WAV, or FLAC) into the library,
// against the decoder alone, against reading the files' bytes (the disk bound) and against
// Debian's sox decoding the same files to floats written to /dev/null in one run.
namespace
{
constexpr int numFiles = 200;
constexpr int channels = 2;
constexpr double sampleRate = 48000.0;
constexpr int frames = 48000;
constexpr double decodedBytesPerLoad = (double) numFiles * channels * frames * sizeof (float);

struct BenchFolder
{
    explicit BenchFolder (const juce::String& extension)
    {
        const auto samples = temp.child ("samples");
        samples.createDirectory();
        auto description = std::make_unique<juce::DynamicObject>();
        juce::Random random (1);

        for (int i = 0; i < numFiles; ++i)
        {
            const auto file = samples.getChildFile ("take " + juce::String (i) + extension);
            const auto frequency = 110.0 * (1 + i % 12);
            testfiles::writeAudioFile (file, sampleRate, channels, frames, [&] (int ch, int n)
            {
                return 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * n / sampleRate)
                     + 0.05f * (random.nextFloat() - 0.5f) * (float) (ch + 1);
            });
            files.add (file);
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("pitch_classes", juce::Array<juce::var> { i % 12 });
            description->setProperty (file.getFileName(), entry.release());
        }

        temp.child ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description.release())));
    }

    testfiles::TempFolder temp;
    juce::Array<juce::File> files;
};

BenchFolder& folderFor (const juce::String& extension)
{
    static BenchFolder wav (".wav"), flac (".flac");
    return extension == ".wav" ? wav : flac;
}

void setRates (benchmark::State& state)
{
    state.counters["files/s"] = benchmark::Counter ((double) numFiles * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["decodedMB/s"] = benchmark::Counter (decodedBytesPerLoad / 1.0e6 * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void loadFolder (benchmark::State& state, const char* extension)
{
    auto& folder = folderFor (extension);
    for (auto _ : state)
    {
        SampleLibrary library;
        if (! library.loadFolder (folder.temp.get(), "Bench") || library.getNumSamplesInFolder ("Bench") != numFiles)
            state.SkipWithError ("folder did not load");
        benchmark::DoNotOptimize (library.lockedFindSample ("take 0"));
    }
    setRates (state);
}

// The decoder alone: each whole file read into one buffer, either allocated ahead (the decoder's
// own speed) or fresh for every file, as any loader that keeps whole files must.
void decodeOnly (benchmark::State& state, const char* extension, bool freshBuffers)
{
    auto& folder = folderFor (extension);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> shared (channels, frames);

    for (auto _ : state)
    {
        for (const auto& file : folder.files)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            auto buffer = freshBuffers ? std::make_unique<juce::AudioBuffer<float>> (channels, frames) : nullptr;
            auto& target = buffer != nullptr ? *buffer : shared;
            reader->read (target.getArrayOfWritePointers(), channels, 0, frames);
            benchmark::DoNotOptimize (target.getReadPointer (0));
        }
    }
    setRates (state);
}

void readBytes (benchmark::State& state, const char* extension)
{
    auto& folder = folderFor (extension);
    juce::HeapBlock<char> bytes ((size_t) folder.files.getFirst().getSize() * 2);

    for (auto _ : state)
    {
        for (const auto& file : folder.files)
        {
            juce::FileInputStream in (file);
            benchmark::DoNotOptimize (in.read (bytes.get(), (int) file.getSize()));
        }
    }
    setRates (state);
}

void soxToNull (benchmark::State& state, const char* extension)
{
    auto& folder = folderFor (extension);
    juce::StringArray command { "sox", "-q", "--combine", "concatenate" };
    for (const auto& file : folder.files)
        command.add (file.getFullPathName());
    command.addArray ({ "-t", "f32", "/dev/null" }); // sox skips decoding for its "-n" output

    for (auto _ : state)
    {
        juce::ChildProcess sox;
        if (! sox.start (command) || ! sox.waitForProcessToFinish (60000) || sox.getExitCode() != 0)
            state.SkipWithError ("sox failed");
    }
    setRates (state);
}
} // namespace

BENCHMARK_CAPTURE (loadFolder, wav, ".wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, wav, ".wav", false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, wavFreshBuffers, ".wav", true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (readBytes, wav, ".wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (soxToNull, wav, ".wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadFolder, flac, ".flac")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, flac, ".flac", false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, flacFreshBuffers, ".flac", true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (readBytes, flac, ".flac")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (soxToNull, flac, ".flac")->Unit (benchmark::kMillisecond)->UseRealTime();
