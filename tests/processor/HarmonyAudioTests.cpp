#include <gtest/gtest.h>
#include "CompanionWriter.h"
#include "ProcessorTestSupport.h"
#include "TestFiles.h"
#include "Waiting.h"

#include <cmath>

using namespace processortest;

// The companion publishes a scale in shared memory; the sound a real processor renders follows it.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int frames = 48000;

// How far the output moves per frame, read off a rising ramp sample (1 at its normal pitch).
double playedRate (ORVELAudioProcessor& p)
{
    std::vector<float> left;
    for (int b = 0; b < 8; ++b)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            left.push_back (buffer.getSample (0, i));
    }
    const float gain = 0.8f * 0.8f; // track volume 1 x "seq_volume" x "masterVolume"
    return (double) (left[1001] - left[1000]) / gain * frames;
}

TEST (HarmonyAudio, SequencerTrackFollowsTheCompanionsScale)
{
    testfiles::TempFolder folder;
    const auto file = folder.child ("triad.wav");
    ASSERT_TRUE (testfiles::writeAudioFile (file, rate, 1, frames, testfiles::ramp (frames), 32));

    // A C major triad sample under the chord of the companion's major scale (1st, 3rd, 5th and
    // 7th degree, since the companion names no chord), the Sequencer's default note source.
    struct Case { int root; double semitones; };
    const Case cases[] = { { 0, 0.0 }, { 2, 2.0 }, { 3, 3.0 }, { 7, -5.0 } };

    for (const auto& c : cases)
    {
        auto p = std::make_unique<ORVELAudioProcessor>();
        p->prepareToPlay (rate, blockSize);
        ASSERT_TRUE (p->library.loadSample (file, { 0, 4, 7 }, "Seq", false));

        companiontest::SharedStateWriter companion;
        ASSERT_TRUE (companion.isOpen());
        ASSERT_TRUE (companiontest::awaitLinkOnSharedState (p->companionLink));
        companion.publish (c.root, 1, c.root, 0, "");
        ASSERT_TRUE (p->companionLink.awaitNextRead (testwait::limitMs));

        SequencerTrack track;
        track.sampleName = "triad";
        track.startTime = 0.0;
        p->sequencerEngine.addTrack (track);
        setParameter (*p, "sequencer_playing", 1.0f);

        EXPECT_NEAR (playedRate (*p), std::pow (2.0, c.semitones / 12.0), 1e-3) << "root " << c.root;
        EXPECT_EQ (p->sharedRoot.load(), c.root);
        companion.reset();
    }
}
} // namespace
