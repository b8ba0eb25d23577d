#include <benchmark/benchmark.h>

#include "TestFiles.h"
#include "engines/SequencerEngine.h"
#include "library/SampleLibrary.h"

// The Sequencer at 48 kHz, blocks of 256: "realtime" is the time per block over the block's
// real-time length (5.3 ms), so it must stay well below 1.
namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 256;

// A library with a few long pitched samples on disk, decoded the real way.
struct SequencerBenchSetup
{
    explicit SequencerBenchSetup (bool midiOutput)
    {
        const char* names[] = { "triad", "fifth", "third", "plain" };
        const std::vector<int> pitchClasses[] = { { 0, 4, 7 }, { 0, 7 }, { 4 }, {} };
        for (int i = 0; i < 4; ++i)
        {
            const auto file = folder.child (juce::String (names[i]) + ".wav");
            testfiles::writeAudioFile (file, benchRate, 2, (int) (20 * benchRate), testfiles::sine (220.0 * (i + 1), benchRate, 0.001f), 32);
            library.loadSample (file, pitchClasses[i], "Bench", false);
        }

        engine.prepare (benchRate, benchBlock);
        for (int t = 0; t < SequencerEngine::maxPlayingTracks; ++t)
        {
            SequencerTrack track;
            track.sampleName = names[t % 4];
            track.duration = 0.1;
            track.midiChannel = 1 + t % 16;
            track.midiNote = t % 128;
            engine.addTrack (track);
        }
        engine.setScale ({ 0, 2, 4, 5, 7, 9, 11 });
        engine.setMidiOutput (midiOutput);
        engine.setLength (60.0);
        midi.ensureSize (64 * 1024);
    }

    void block()
    {
        midi.clear();
        engine.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    testfiles::TempFolder folder;
    SampleLibrary library;
    SequencerEngine engine { library };
    juce::AudioBuffer<float> buffer { 2, benchBlock };
    juce::MidiBuffer midi;
};

void reportRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter (benchBlock / benchRate, benchmark::Counter::kIsIterationInvariantRate
                                                                                 | benchmark::Counter::kInvert);
}
} // namespace

// 512 tracks all starting at 0.0 in one block: 512 look-ups, fits, voice starts and (argument 1)
// MIDI notes, and the first block of 512 voices.
static void BM_SequencerStartsAllTracksInOneBlock (benchmark::State& state)
{
    SequencerBenchSetup s (state.range (0) != 0);
    s.engine.start();

    for (auto _ : state)
    {
        // Each iteration is the first block of the timeline: nothing sounding, no note held.
        state.PauseTiming();
        s.engine.hardStopAllVoices();
        s.engine.flushPendingNoteOffs (s.midi);
        s.engine.setPosition (0.0);
        s.buffer.clear();
        state.ResumeTiming();

        s.block();
    }

    reportRealtime (state);
}
BENCHMARK (BM_SequencerStartsAllTracksInOneBlock)->Unit (benchmark::kMicrosecond)->ArgName ("midi")->Arg (0)->Arg (1);

// A harmony change with 512 tracks and 512 sounding voices: the refit of every voice and the
// block that renders them gliding.
static void BM_SequencerHarmonyChangeWith512Voices (benchmark::State& state)
{
    SequencerBenchSetup s (true);
    s.engine.start();
    s.block();

    const HarmonyPitches harmonies[] = { { 2, 4, 6, 7, 9, 11, 1 }, { 0, 2, 4, 5, 7, 9, 11 } };
    int which = 0;

    for (auto _ : state)
    {
        s.engine.setScale (harmonies[which]);
        which = 1 - which;
        s.buffer.clear();
        s.block();
    }

    reportRealtime (state);
}
BENCHMARK (BM_SequencerHarmonyChangeWith512Voices)->Unit (benchmark::kMicrosecond)->Iterations (1000);
