/*
 * Drives a voice pool and then a lone voice through starts, glides, retuning and exits while an
 * allocation counter is in scope, and expects a count of zero. Samples, buffers, queue and pool
 * are built before the counter, because their own allocations would otherwise be counted.
 */
#include "AllocationCounter.h"
#include "VoiceTestSupport.h"
#include "engines/EngineCommandQueue.h"
#include "engines/SharedSwap.h"
#include "engines/VoicePool.h"

using namespace voicetest;

TEST (VoiceAllocation, FullPoolBlocksAndAHarmonyRefitAllocateNothing)
{
    TestSamples samples;
    const LibrarySample* sources[] = {
        samples.dc ("triad", 48000.0, 48000, 0.001f, { 0, 4, 7 }),
        samples.add ("stereo", 44100.0, 2, 44100, testfiles::sine (440.0, 44100.0, 0.001f), { 9 }),
        samples.ramp ("ramp", 96000.0, 96000, { 2 }),
        samples.dc ("plain", 48000.0, 48000, 0.001f),
    };

    VoicePool pool;
    pool.prepare (48000.0, 256);
    pool.setGlideMs (30.0f);
    pool.setGlideType (glideSteppedScale);
    pool.setExitModes ({ true, true, true });
    pool.setExitSeconds (0.05f);

    const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };
    const HarmonyPitches wholeTone { 0, 2, 4, 6, 8, 10 };
    const juce::String track ("plain");
    EngineCommandQueue<int, 16> queue;
    SharedSwap<HarmonyPitches> harmony (std::make_unique<HarmonyPitches> (cMajor));
    juce::AudioBuffer<float> buffer (2, 256);
    pool.refitToPitchSet (cMajor); // warm-up: first use of every path
    pool.renderNextBlock (buffer);

    allocationcount::Scope counter;

    // The strides mix sources, transpositions from -2 to 2 and tags 0 to 87. As 88 is a multiple
    // of 4, a tag stays with one source: tag 5 falls on voices 5, 93, 181 and so on, which play
    // "stereo".
    for (int i = 0; i < VoicePool::numVoices; ++i)
        ASSERT_NE (pool.startVoice (sources[i % 4], (double) (i % 5) - 2.0, i % 88, true), nullptr);
    EXPECT_FALSE (pool.hasFreeVoice());

    for (int block = 0; block < 8; ++block)
    {
        buffer.clear();
        pool.renderNextBlock (buffer);
    }

    // Settings and actions posted from elsewhere, applied by the next block.
    pool.setGlobalTranspose (1);
    pool.setGain (0.7f);
    pool.fadeOutTag (3);
    pool.releaseVoicesOfTrack (track);
    queue.post (1);
    queue.applyAll ([] (int) {});
    {
        SharedSwap<HarmonyPitches>::Reader pitches (harmony);
        pool.refitToPitchSet (*pitches);
    }
    pool.refitToPitchSet (wholeTone); // the triad fits nowhere there and leaves through its exit

    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        pool.renderNextBlock (buffer);
    }

    EXPECT_EQ (counter.count(), 0);
    // Rules out a zero count from a silent pool: neither the fade of tag 3 nor the release of
    // "plain" reaches the "stereo" voices, and their pitch class 9 can move to 8 or 10.
    EXPECT_GT (pool.countVoicesWithTag (5), 0);
}

TEST (VoiceAllocation, SofteningExitingVoiceAllocatesNothing)
{
    TestSamples samples;
    const auto* tone = samples.add ("tone", 48000.0, 1, 48000, testfiles::sine (300.0, 48000.0));
    SampleVoice voice;
    voice.setSampleRate (48000.0);
    juce::AudioBuffer<float> buffer (2, 512);

    allocationcount::Scope counter;
    voice.setSoftenAmount (1.0f);
    voice.setGlideTime (0.05f);
    voice.start (tone, 10.0, true, -1);
    voice.setTransposition (-20.0);
    voice.setPitchOffset (1.5, false);
    // Ten blocks are 5120 frames, so the 50 ms glide (2400 frames) runs out before the exit
    // begins.
    for (int block = 0; block < 10; ++block)
        voice.renderNextBlock (buffer);
    voice.startExit ({ true, true, true }, 0.1f);
    while (voice.isActive())
        voice.renderNextBlock (buffer);

    EXPECT_EQ (counter.count(), 0);
}
