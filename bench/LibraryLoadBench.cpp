#include <benchmark/benchmark.h>

#include "FolderLoadChild.h"
#include "TestFiles.h"
#include "TimedChildProcess.h"
#include "library/SampleLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>
#include <unistd.h>

// Loading a folder of stereo 48 kHz files (24-bit WAV, or FLAC) into the library.
// Repeated loads in this process (200 one-second files, and 50 ten-second ones) are set against
// the decoder alone, against reading the files' bytes (the disk bound) and against Debian's sox
// decoding the same files to floats written to /dev/null in one run.
// The first load, as a user meets it, is this program started again to load the 50 ten-second
// files once in a fresh process, beside sox decoding them in its own fresh process.
namespace
{
constexpr int channels = 2;
constexpr double sampleRate = 48000.0;

struct FolderShape
{
    int numFiles, seconds;
    bool operator< (const FolderShape& other) const { return std::tie (numFiles, seconds) < std::tie (other.numFiles, other.seconds); }
};

constexpr FolderShape manyShortFiles { 200, 1 };
constexpr FolderShape fewLongFiles { 50, 10 };

struct BenchFolder
{
    BenchFolder (const juce::String& extension, FolderShape folderShape)
        : shape (folderShape), frames (shape.seconds * (int) sampleRate)
    {
        const auto samples = temp.child ("samples");
        samples.createDirectory();
        auto description = std::make_unique<juce::DynamicObject>();
        juce::Random random (1);

        for (int i = 0; i < shape.numFiles; ++i)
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

    double decodedBytes() const { return (double) shape.numFiles * channels * frames * sizeof (float); }

    const FolderShape shape;
    const int frames;
    testfiles::TempFolder temp;
    juce::Array<juce::File> files;
};

// Written the first time a benchmark asks for it.
BenchFolder& folderFor (const juce::String& extension, FolderShape shape)
{
    static std::map<std::pair<juce::String, FolderShape>, std::unique_ptr<BenchFolder>> folders;
    auto& folder = folders[{ extension, shape }];
    if (folder == nullptr)
        folder = std::make_unique<BenchFolder> (extension, shape);
    return *folder;
}

void setRates (benchmark::State& state, const BenchFolder& folder)
{
    state.counters["files/s"] = benchmark::Counter ((double) folder.shape.numFiles * (double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["decodedMB/s"] = benchmark::Counter (folder.decodedBytes() / 1.0e6 * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void loadFolder (benchmark::State& state, const char* extension, FolderShape shape)
{
    auto& folder = folderFor (extension, shape);
    for (auto _ : state)
    {
        SampleLibrary library;
        if (! library.loadFolder (folder.temp.get(), "Bench") || library.getNumSamplesInFolder ("Bench") != shape.numFiles)
            state.SkipWithError ("folder did not load");
        benchmark::DoNotOptimize (library.lockedFindSample ("take 0"));
    }
    setRates (state, folder);
}

// The decoder alone: each whole file read into one buffer, either allocated ahead (the decoder's
// own speed) or fresh for every file, as any loader that keeps whole files must.
void decodeOnly (benchmark::State& state, const char* extension, bool freshBuffers)
{
    auto& folder = folderFor (extension, manyShortFiles);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioBuffer<float> shared (channels, folder.frames);

    for (auto _ : state)
    {
        for (const auto& file : folder.files)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
            auto buffer = freshBuffers ? std::make_unique<juce::AudioBuffer<float>> (channels, folder.frames) : nullptr;
            auto& target = buffer != nullptr ? *buffer : shared;
            reader->read (target.getArrayOfWritePointers(), channels, 0, folder.frames);
            benchmark::DoNotOptimize (target.getReadPointer (0));
        }
    }
    setRates (state, folder);
}

void readBytes (benchmark::State& state, const char* extension)
{
    auto& folder = folderFor (extension, manyShortFiles);
    juce::HeapBlock<char> bytes ((size_t) folder.files.getFirst().getSize() * 2);

    for (auto _ : state)
    {
        for (const auto& file : folder.files)
        {
            juce::FileInputStream in (file);
            benchmark::DoNotOptimize (in.read (bytes.get(), (int) file.getSize()));
        }
    }
    setRates (state, folder);
}

std::vector<std::string> soxCommand (const BenchFolder& folder)
{
    std::vector<std::string> command { "sox", "-q", "--combine", "concatenate" };
    for (const auto& file : folder.files)
        command.push_back (file.getFullPathName().toStdString());
    for (auto* argument : { "-t", "f32", "/dev/null" }) // sox skips decoding for its "-n" output
        command.push_back (argument);
    return command;
}

void soxToNull (benchmark::State& state, const char* extension)
{
    auto& folder = folderFor (extension, manyShortFiles);
    const auto command = soxCommand (folder);

    for (auto _ : state)
        if (! timedchild::run (command).succeeded)
            state.SkipWithError ("sox failed");
    setRates (state, folder);
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

// Empties the kernel's file cache; needs root.
bool dropFileCache()
{
    sync();
    std::ofstream control ("/proc/sys/vm/drop_caches");
    control << "3" << std::endl;
    return control.good();
}

// Each iteration times one first load in a fresh process and sox on the same files in its own
// fresh process, in turns, with the file cache warm for both (the files were just written and are
// read again every iteration), or emptied before each of the two. Dropping the cache slows every
// other program on the machine, so the cold case runs only with ORVEL_BENCH_DROP_CACHES=1.
// The iteration time is the fresh process's whole life (start, load, freeing, exit); "loadMs" is
// the load alone as the process timed it, and the ratios set both against sox's whole run.
void firstLoad (benchmark::State& state, const char* extension, bool coldCache)
{
    if (coldCache && std::getenv ("ORVEL_BENCH_DROP_CACHES") == nullptr)
    {
        state.SkipWithError ("set ORVEL_BENCH_DROP_CACHES=1 (as root) to empty the file cache");
        return;
    }

    auto& folder = folderFor (extension, fewLongFiles);
    const std::vector<std::string> orvel { timedchild::thisProgram(), folderloadchild::folderLoadFlag,
                                           folder.temp.get().getFullPathName().toStdString() };
    const auto sox = soxCommand (folder);
    std::vector<double> processTimes, loadTimes, soxTimes, processRatios, loadRatios;

    for (auto _ : state)
    {
        timedchild::Result ours, theirs;
        const auto runOne = [&] (const std::vector<std::string>& command)
        {
            if (coldCache && ! dropFileCache())
                state.SkipWithError ("the file cache could not be emptied");
            return timedchild::run (command);
        };

        if (processTimes.size() % 2 == 0)
        {
            ours = runOne (orvel);
            theirs = runOne (sox);
        }
        else
        {
            theirs = runOne (sox);
            ours = runOne (orvel);
        }

        double loadSeconds = 0.0;
        int loadedFiles = 0;
        if (! ours.succeeded || std::sscanf (ours.output.c_str(), "%lf %d", &loadSeconds, &loadedFiles) != 2
            || loadedFiles != folder.shape.numFiles || ! theirs.succeeded)
        {
            state.SkipWithError ("the fresh load or sox failed");
            break;
        }

        state.SetIterationTime (ours.seconds);
        processTimes.push_back (ours.seconds);
        loadTimes.push_back (loadSeconds);
        soxTimes.push_back (theirs.seconds);
        processRatios.push_back (ours.seconds / theirs.seconds);
        loadRatios.push_back (loadSeconds / theirs.seconds);
    }

    state.counters["processMs"] = median (processTimes) * 1000.0;
    state.counters["loadMs"] = median (loadTimes) * 1000.0;
    state.counters["soxMs"] = median (soxTimes) * 1000.0;
    state.counters["process/sox"] = median (processRatios);
    state.counters["load/sox"] = median (loadRatios);
    setRates (state, folder);
}
} // namespace

BENCHMARK_CAPTURE (loadFolder, wav, ".wav", manyShortFiles)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadFolder, wav50x10s, ".wav", fewLongFiles)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, wav, ".wav", false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, wavFreshBuffers, ".wav", true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (readBytes, wav, ".wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (soxToNull, wav, ".wav")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (firstLoad, wav, ".wav", false)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (9);
BENCHMARK_CAPTURE (firstLoad, wavColdCache, ".wav", true)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK_CAPTURE (loadFolder, flac, ".flac", manyShortFiles)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (loadFolder, flac50x10s, ".flac", fewLongFiles)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, flac, ".flac", false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOnly, flacFreshBuffers, ".flac", true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (readBytes, flac, ".flac")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (soxToNull, flac, ".flac")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (firstLoad, flac, ".flac", false)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (9);
BENCHMARK_CAPTURE (firstLoad, flacColdCache, ".flac", true)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
