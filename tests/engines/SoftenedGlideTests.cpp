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

// The largest change from one frame to the next from frame `from` on.
float largestStep (const std::vector<float>& x, size_t from)
{
    float largest = 0.0f;
    for (size_t k = juce::jmax<size_t> (from, 1); k < x.size(); ++k)
        largest = juce::jmax (largest, std::abs (x[k] - x[k - 1]));
    return largest;
}
} // namespace

// A softened pad gliding back to its own pitch (50 ms, the Looper's defaults) from above or below
// keeps no filter on: from half a sub-block past the landing (the filters follow the pitch at the
// middle of each sub-block) it sounds as the unsoftened voice does, for a sound with energy right
// up to the top and the bottom of the range (noise), whatever the block size.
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
            for (size_t k = landing + SofteningSchedule::subBlockFrames / 2; k < softened.size(); ++k)
                largestDifference = juce::jmax (largestDifference, std::abs (softened[k] - plain[k]));
            EXPECT_LE (largestDifference, 1e-6f) << "from " << from << ", curve " << curve << ", " << rate << " Hz, blocks of "
                                                 << blockSize;
        }
    }
}

// A softened pitch crossing the sample's own pitch upwards brings the low-pass on as the high-pass
// goes; neither ticks: the largest step from one frame to the next of a 1 kHz tone at 0.5 stays
// within twice the unsoftened voice's, across the glide and after it.
TEST (SampleVoiceSoftenedGlides, CrossingTheSamplesOwnPitchUpwardsDoesNotTick)
{
    struct Crossing
    {
        const char* name;
        int curve;
        double from, to;
        float seconds;
    };
    const Crossing crossings[] = {
        { "-1 to +1 in 0.1 s", glideSCurve, -1.0, 1.0, 0.1f },
        { "-3 to +3 in 50 ms", glideSCurve, -3.0, 3.0, 0.05f },
        { "Iver Dask from 0 to +5 back from its dip", glideIverDask, 0.0, 5.0, 0.05f },
    };

    TestSamples samples;
    for (const double rate : { 48000.0, 44100.0 })
    {
        for (const int quarter : { 0, 1, 2, 3 })
        for (const auto& c : crossings)
        for (const int blockSize : { 256, 100 })
        {
            // The tone starting a quarter cycle further on each time, so that the filters change
            // over at different points of its wave; whole cycles, so that the loop joins smoothly.
            const auto name = "tone_" + juce::String ((int) rate) + "_" + juce::String (quarter);
            const auto* tone = samples.getLibrary().lockedFindSample (name);
            if (tone == nullptr)
                tone = samples.add (name, rate, 1, (int) rate, [rate, quarter] (int, int i)
                                    { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (1000.0 * i / rate + 0.25 * quarter)); });

            const int settleBlocks = (int) (0.1 * rate) / blockSize, glideBlocks = (int) (0.25 * rate) / blockSize;
            const auto softened = renderGlide (tone, rate, 1.0f, c.curve, c.from, c.to, c.seconds, blockSize, settleBlocks, glideBlocks);
            const auto plain = renderGlide (tone, rate, 0.0f, c.curve, c.from, c.to, c.seconds, blockSize, settleBlocks, glideBlocks);

            const auto glideStart = (size_t) (settleBlocks * blockSize);
            EXPECT_LE (largestStep (softened, glideStart), 2.0f * largestStep (plain, glideStart))
                << c.name << ", " << rate << " Hz, blocks of " << blockSize << ", starting " << quarter << " quarter cycles on";
        }
    }
}
