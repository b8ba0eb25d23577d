#include "VoiceTestSupport.h"
#include "engines/SofteningSchedule.h"

#include <cmath>
#include <random>
#include <vector>

using namespace voicetest;

namespace
{
constexpr float glideSeconds = 0.05f;

// A softened (or unsoftened) voice holding `from` for settleBlocks blocks, then gliding to `to`
// for glideBlocks more; one channel of all of it.
std::vector<float> renderGlide (const LibrarySample* sample, double rate, float softenAmount, int curve, double from, double to,
                                float seconds, int blockSize, int settleBlocks, int glideBlocks)
{
    SampleVoice voice;
    prepareVoice (voice, rate);
    voice.setSoftenAmount (softenAmount);
    voice.setGlideType (curve);
    voice.setGlideTime (seconds);
    voice.start (sample, from, true, -1);
    auto out = renderChannel (voice, settleBlocks * blockSize, blockSize);
    voice.setTransposition (to);
    const auto glide = renderChannel (voice, glideBlocks * blockSize, blockSize);
    out.insert (out.end(), glide.begin(), glide.end());
    return out;
}
} // namespace

// A softened pad gliding back to its own pitch (50 ms, the Looper's defaults) from above or below
// keeps no filter on: from the first sub-block past the landing it sounds as the unsoftened voice
// does, for a sound with energy right up to the top and the bottom of the range (noise).
TEST (SampleVoiceSoftenedGlides, LandingAtTheSamplesOwnPitchSoundsUnsoftened)
{
    TestSamples samples;
    for (const double rate : { 48000.0, 44100.0 })
    {
        std::minstd_rand random (7);
        std::uniform_real_distribution<float> level (-0.5f, 0.5f);
        std::vector<float> noise ((size_t) rate);
        for (auto& v : noise)
            v = level (random);
        const auto* sample = samples.add ("noise_" + juce::String ((int) rate), rate, 1, (int) noise.size(),
                                          [&] (int, int i) { return noise[(size_t) i]; });

        for (const double from : { 12.0, -12.0, 2.0, -2.0, 1.0, -1.0 })
        for (const int curve : { (int) glideLinear, (int) glideSCurve })
        for (const int blockSize : { 100, 256, 512, 1024 })
        {
            const int settleBlocks = (int) (0.1 * rate) / blockSize, glideBlocks = (int) (0.3 * rate) / blockSize;
            const auto softened = renderGlide (sample, rate, 1.0f, curve, from, 0.0, glideSeconds, blockSize, settleBlocks, glideBlocks);
            const auto plain = renderGlide (sample, rate, 0.0f, curve, from, 0.0, glideSeconds, blockSize, settleBlocks, glideBlocks);

            const auto landing = (size_t) (settleBlocks * blockSize) + (size_t) std::ceil ((double) glideSeconds * rate);
            float largestDifference = 0.0f;
            for (size_t k = landing + SofteningSchedule::subBlockFrames; k < softened.size(); ++k)
                largestDifference = juce::jmax (largestDifference, std::abs (softened[k] - plain[k]));
            EXPECT_LE (largestDifference, 1e-6f) << "from " << from << ", curve " << curve << ", " << rate << " Hz, blocks of "
                                                 << blockSize;
        }
    }
}
