#pragma once

#include "TestFiles.h"
#include "engines/SampleVoice.h"
#include "library/SampleLibrary.h"

#include <gtest/gtest.h>
#include <vector>

namespace voicetest
{
// Real samples for the voices: each one written as a 32-bit float WAV into a temp folder and
// decoded through the real SampleLibrary.
class TestSamples
{
public:
    const LibrarySample* add (const juce::String& name, double sampleRate, int channels, int frames,
                              const testfiles::SampleGenerator& generator, std::vector<int> pitchClasses = {})
    {
        const auto file = folder.child (name + ".wav");
        EXPECT_TRUE (testfiles::writeAudioFile (file, sampleRate, channels, frames, generator, 32));
        EXPECT_TRUE (library.loadSample (file, pitchClasses, "Test", false));
        return library.lockedFindSample (name);
    }

    // A ramp of `frames` frames: frame k holds k / frames, so the value tells the read position.
    const LibrarySample* ramp (const juce::String& name, double sampleRate, int frames, std::vector<int> pitchClasses = {})
    {
        return add (name, sampleRate, 1, frames, testfiles::ramp (frames), std::move (pitchClasses));
    }

    const LibrarySample* dc (const juce::String& name, double sampleRate, int frames, float value = 1.0f,
                             std::vector<int> pitchClasses = {})
    {
        return add (name, sampleRate, 1, frames, testfiles::constant (value), std::move (pitchClasses));
    }

    SampleLibrary& getLibrary() { return library; }

private:
    testfiles::TempFolder folder;
    SampleLibrary library;
};

// Renders `total` frames in blocks of `blockSize` and returns one channel of the result.
template <typename Renderer>
std::vector<float> renderChannel (Renderer& renderer, int total, int blockSize = 256, int channel = 0, int numChannels = 2)
{
    std::vector<float> result;
    result.reserve ((size_t) total);
    juce::AudioBuffer<float> block (numChannels, blockSize);

    for (int done = 0; done < total; done += blockSize)
    {
        const int n = juce::jmin (blockSize, total - done);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);
        view.clear();
        renderer.renderNextBlock (view);
        for (int i = 0; i < n; ++i)
            result.push_back (view.getSample (channel, i));
    }

    return result;
}

// A voice at a given output rate that reaches its volume at once.
inline void prepareVoice (SampleVoice& voice, double outputRate, float fadeInSeconds = 0.0f)
{
    voice.setFadeInTime (fadeInSeconds);
    voice.setSampleRate (outputRate);
}
} // namespace voicetest
