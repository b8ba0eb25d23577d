#include <benchmark/benchmark.h>

#include "TestFiles.h"
#include "engines/LooperEngine.h"
#include "library/SampleLibrary.h"

// The Looper at block 64 and 96 kHz: 12 pads crossfading (24 voices) with softening at +12 and a
// glide running, and a block of 128 step events that refits all 12 pads. "realtime_fraction" is
// the time per block over the block's real-time length; it must stay below 0.25.
namespace
{
constexpr double benchRate = 96000.0;
constexpr int benchBlock = 64;
constexpr int numPads = LooperEngine::numPads;

const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };
const HarmonyPitches cMajorTriad { 0, 4, 7 };

// Two 2-second stereo noise samples of pitch class C in each of 12 folders.
struct BenchPads
{
    BenchPads()
    {
        juce::Random random (7);
        for (int pad = 0; pad < numPads; ++pad)
        {
            const auto folder = "Pad" + juce::String (pad);
            for (int take = 0; take < 2; ++take)
            {
                const auto file = temp.child (folder).getChildFile ("take" + juce::String (pad) + "_" + juce::String (take) + ".wav");
                testfiles::writeAudioFile (file, benchRate, 2, (int) (2 * benchRate),
                                           [&] (int, int) { return 0.4f * (random.nextFloat() - 0.5f); }, 32);
                library.loadSample (file, { 0 }, folder, false);
            }
        }
    }

    testfiles::TempFolder temp;
    SampleLibrary library;
};

BenchPads& benchPads()
{
    static BenchPads pads;
    return pads;
}

void reportRealtimeFraction (benchmark::State& state)
{
    state.counters["realtime_fraction"] = benchmark::Counter (benchBlock / benchRate,
                                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every pad plays its folder on the scale at step 7 (+12 semitones) with full softening.
void preparePads (LooperEngine& looper, juce::AudioBuffer<float>& out)
{
    looper.prepare (benchRate, benchBlock);
    looper.setScale (cMajor);
    looper.setChord (cMajorTriad);
    looper.setSoftenAmount (1.0f);
    looper.setFadeInTime (0.2f);
    looper.setGlideType (glideSCurve);
    looper.setGlideMs (2000.0f);

    for (int pad = 0; pad < numPads; ++pad)
    {
        looper.setPadFolder (pad, "Pad" + juce::String (pad));
        looper.setPadNoteSource (pad, 0);
        looper.setPadStep (pad, 7);
        looper.startPad (pad);
    }

    out.clear();
    looper.processBlock (out);
}

void BM_LooperCrossfadingPads (benchmark::State& state)
{
    LooperEngine looper (benchPads().library);
    juce::AudioBuffer<float> out (2, benchBlock);
    preparePads (looper, out);

    int blockIndex = 0;
    for (auto _ : state)
    {
        // Each pad switches samples every 150 blocks (a 200 ms fade lasts 300), staggered, so both
        // voices of every pad sound; the steps move between +11 and +12 under a 2 s glide.
        const int pad = blockIndex % numPads;
        if (blockIndex % 150 < numPads)
            looper.selectSample (pad, (blockIndex / 150) % 2);
        if (blockIndex % 1000 == 0)
            for (int p = 0; p < numPads; ++p)
                looper.setPadStep (p, (blockIndex / 1000) % 2 == 0 ? 6 : 7);

        out.clear();
        looper.processBlock (out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        ++blockIndex;
    }

    reportRealtimeFraction (state);
}
BENCHMARK (BM_LooperCrossfadingPads);

void BM_LooperStepEventsRefitAllPads (benchmark::State& state)
{
    LooperEngine looper (benchPads().library);
    juce::AudioBuffer<float> out (2, benchBlock);
    for (int pad = 0; pad < numPads; ++pad)
        looper.setSlotControl (pad, LooperStepInput::keyboard);
    preparePads (looper, out);

    // 128 events of one block: keys pressed and released across an octave and a half.
    juce::MidiBuffer midi;
    for (int i = 0; i < 128; ++i)
    {
        const int note = 55 + (i * 7) % 18;
        midi.addEvent (i % 3 == 2 ? juce::MidiMessage::noteOff (1, note) : juce::MidiMessage::noteOn (1, note, (juce::uint8) (40 + i % 80)),
                       i / 2);
    }

    for (auto _ : state)
    {
        looper.handleStepMidi (midi);
        out.clear();
        looper.processBlock (out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    reportRealtimeFraction (state);
}
BENCHMARK (BM_LooperStepEventsRefitAllPads);
} // namespace
