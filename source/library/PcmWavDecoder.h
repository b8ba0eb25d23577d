#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// Decodes the sample data of a plain RIFF WAV file (16, 24 or 32-bit integers, or 32-bit floats,
// little-endian) from its stream straight into float channels in one pass, with exactly the values
// JUCE's WAV reader gives. Anything else (RF64, 8-bit, 64-bit floats, a layout the header walk does
// not find as JUCE's reader did) is left to JUCE's reader.
// Threads: one decoder, its stream and its reader are used by one thread at a time (the library
// loads on the message thread).
class PcmWavDecoder
{
public:
    struct Layout
    {
        int channels = 0;
        int bytesPerSample = 0;
        bool isFloat = false;
        juce::int64 dataStart = 0; // file position of the first frame
        juce::int64 dataBytes = 0; // as the data chunk claims it

        int bytesPerFrame() const noexcept { return channels * bytesPerSample; }
    };

    // Walks the stream's chunk headers (a bounded number) for the format and data chunks. A layout
    // only when the file is plain PCM as above and agrees with what the reader found in its header
    // (channels, sample size, float or not, length), else nothing. Moves the stream's position.
    static std::optional<Layout> findLayout (juce::InputStream& stream, const juce::AudioFormatReader& reader);

    explicit PcmWavDecoder (const Layout& layout);

    // Decodes frames [startFrame, startFrame + numFrames) into destinations[0 .. channels - 1].
    // Bytes the stream does not hold read as zeros, as JUCE's reader has them.
    void read (juce::InputStream& stream, float* const* destinations, juce::int64 startFrame, int numFrames);

private:
    const Layout layout;
    const int framesPerBlock;
    juce::HeapBlock<unsigned char> block; // a byte of room, then one block of file bytes

    void convert (const unsigned char* source, float* const* destinations, int offset, int numFrames) const;

    JUCE_DECLARE_NON_COPYABLE (PcmWavDecoder)
};
