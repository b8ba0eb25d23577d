#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// One decoded sample of the library. Built and filled on the message thread by SampleLibrary,
// never changed once stored; voices and pages read it from any thread through plain pointers,
// which stay valid until SampleLibrary::clear (called only while audio processing is suspended).
struct LibrarySample
{
    static constexpr int overviewPoints = 200;

    juce::String name;                              // file name without its last extension, unique in the library
    juce::String folderKey;                         // folder key it was first loaded under
    juce::File file;
    std::vector<int> pitchClasses;                  // 0..11 in the order read; empty = unpitched
    std::unique_ptr<juce::AudioBuffer<float>> buffer; // the whole file, all channels
    double sampleRate = 44100.0;
    int numChannels = 2;
    std::vector<float> overview;                    // 200 peaks for drawing

    int getNumFrames() const noexcept { return buffer != nullptr ? buffer->getNumSamples() : 0; }

    // Fills the overview from the buffer: 200 peaks over blocks of length / 200 (at least 1) frames.
    void computeOverview();
};

// Accumulates the 200-point overview of a buffer while it is being filled, so the peaks are
// taken while the decoded frames are still in cache.
class OverviewBuilder
{
public:
    explicit OverviewBuilder (int totalFrames);

    // Takes frames [start, start + count) of the buffer into the peaks.
    void addFrames (const juce::AudioBuffer<float>& buffer, int start, int count);

    // The 200 values, or an empty list for an empty buffer.
    std::vector<float> take();

private:
    int totalFrames, blockSize;
    std::vector<float> peaks;
};
