#include <benchmark/benchmark.h>

#include "engines/SampleVoice.h"
#include "engines/VoicePool.h"
#include "library/LibrarySample.h"

#include <random>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 256;

// A decoded stereo sample of noise, as the library would hold it.
std::unique_ptr<LibrarySample> makeNoise (const juce::String& name, double seconds, unsigned seed, std::vector<int> pitchClasses = { 0, 4, 7 })
{
    auto s = std::make_unique<LibrarySample>();
    s->name = name;
    s->pitchClasses = std::move (pitchClasses);
    s->sampleRate = benchRate;
    s->numChannels = 2;
    const int frames = (int) (seconds * benchRate);
    s->buffer = std::make_unique<juce::AudioBuffer<float>> (2, frames);
    // A fixed seed gives the same noise on each run, and one generator feeds both channels in
    // turn, so they differ.
    std::minstd_rand random (seed);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            s->buffer->setSample (ch, i, noise (random));
    return s;
}

// Time per voice-frame (per output frame of one voice).
void reportPerVoiceFrame (benchmark::State& state, int voices)
{
    // Inverted, this is block time over voices x 256: 512 voices make 131072 voice-frames, so a
    // block of 1.31 ms reports about 10 ns.
    state.counters["per_voice_frame"] = benchmark::Counter ((double) voices * benchBlock,
                                                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// gliding and softening both keep the pitch moving, the second with the soften amount at 1; steady
// and softenedSteady hold one transposition, so each pair shows what softening adds.
enum class VoiceCase { steady, gliding, softening, softenedSteady, exiting };

// An exiting voice leaves through `exits` over 0.5 s, and starts again (a fade-in block outside the
// timing) when it has left.
void runVoice (benchmark::State& state, VoiceCase which, ExitModes exits = {})
{
    const auto sample = makeNoise ("noise", 4.0, 1);
    SampleVoice voice;
    voice.setFadeInTime (0.005f);
    voice.setSampleRate (benchRate);
    voice.setGlideType (glideSCurve);
    voice.setGlideTime (0.2f);
    if (which == VoiceCase::softening || which == VoiceCase::softenedSteady)
        voice.setSoftenAmount (1.0f);

    // A softened steady voice holds +12 (a low-pass at 2500 Hz and -20 dB), as a Looper pad does.
    const auto restart = [&] { voice.start (sample.get(), which == VoiceCase::softenedSteady ? 12.0 : 3.0, true, -1); };
    restart();
    juce::AudioBuffer<float> out (2, benchBlock);
    int blocks = 0;

    for (auto _ : state)
    {
        out.clear();
        if (which == VoiceCase::gliding || which == VoiceCase::softening)
            if (blocks % 32 == 0)
                voice.setTransposition ((blocks / 32) % 2 == 0 ? 10.0 : -3.0); // always on a glide

        if (which == VoiceCase::exiting && ! voice.isExiting())
        {
            state.PauseTiming();
            restart();
            voice.renderNextBlock (out);
            out.clear();
            voice.startExit (exits, 0.5f);
            state.ResumeTiming();
        }

        voice.renderNextBlock (out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        ++blocks;
    }

    reportPerVoiceFrame (state, 1);
}

void BM_VoiceSteady (benchmark::State& state)    { runVoice (state, VoiceCase::steady); }
void BM_VoiceGliding (benchmark::State& state)   { runVoice (state, VoiceCase::gliding); }
void BM_VoiceSoftening (benchmark::State& state) { runVoice (state, VoiceCase::softening); }
void BM_VoiceSoftenedSteady (benchmark::State& state) { runVoice (state, VoiceCase::softenedSteady); }
void BM_VoiceExitStutter (benchmark::State& state) { runVoice (state, VoiceCase::exiting, { true, false, false }); }
void BM_VoiceExitFilter (benchmark::State& state)  { runVoice (state, VoiceCase::exiting, { false, true, false }); }
void BM_VoiceExitDoppler (benchmark::State& state) { runVoice (state, VoiceCase::exiting, { false, false, true }); }
void BM_VoiceFullExit (benchmark::State& state)    { runVoice (state, VoiceCase::exiting, { true, true, true }); }

// 512 voices at 48 kHz in blocks of 256, sounding or (with `exits`) all leaving at once over
// 0.5 s, as when a harmony arrives that none of their samples fits; a pool that has emptied fills
// again, with a fade-in block, outside the timing. "realtime_fraction" is the share of the block's
// real-time length (256 / 48000 s) that one core spends rendering it.
void runPool (benchmark::State& state, ExitModes exits)
{
    std::vector<std::unique_ptr<LibrarySample>> samples;
    for (unsigned i = 0; i < 4; ++i)
        samples.push_back (makeNoise ("noise" + juce::String (i), 20.0, i + 1));

    VoicePool pool;
    pool.setFadeInTime (0.005f);
    pool.setExitModes (exits);
    pool.setExitSeconds (0.5f);
    pool.prepare (benchRate, benchBlock);

    const auto fill = [&]
    {
        for (int i = 0; pool.hasFreeVoice(); ++i)
            pool.startVoice (samples[(size_t) i % samples.size()].get(), (double) (i % 15) - 7.0, i % 88, true);
    };
    juce::AudioBuffer<float> out (2, benchBlock);
    const auto leave = [&]
    {
        fill();
        pool.renderNextBlock (out);
        pool.refitToPitchSet ({}); // nothing fits an empty harmony
    };
    fill();
    if (exits.any())
        leave();

    for (auto _ : state)
    {
        out.clear();
        pool.renderNextBlock (out);
        benchmark::DoNotOptimize (out.getReadPointer (0));
        if (! exits.any())
            fill();
        else if (! pool.getVoice (VoicePool::numVoices - 1).isActive())
        {
            state.PauseTiming();
            leave();
            state.ResumeTiming();
        }
    }

    reportPerVoiceFrame (state, VoicePool::numVoices);
    state.counters["realtime_fraction"] = benchmark::Counter (benchBlock / benchRate,
                                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Pool512Voices (benchmark::State& state)        { runPool (state, {}); }
void BM_Pool512VoicesLeaving (benchmark::State& state) { runPool (state, { true, true, true }); }
} // namespace

BENCHMARK (BM_VoiceSteady);
BENCHMARK (BM_VoiceGliding);
BENCHMARK (BM_VoiceSoftening);
BENCHMARK (BM_VoiceSoftenedSteady);
BENCHMARK (BM_VoiceExitStutter);
BENCHMARK (BM_VoiceExitFilter);
BENCHMARK (BM_VoiceExitDoppler);
BENCHMARK (BM_VoiceFullExit);
BENCHMARK (BM_Pool512Voices)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Pool512VoicesLeaving)->Unit (benchmark::kMicrosecond);
