#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <sys/types.h>
#include <vector>

struct mpg123_handle_struct;

// An MPEG audio reader (MP3, and MP2/MP1 in the same container) decoding with libmpg123 into
// 32-bit floats. The format is taken from the first frame and kept: a later frame at another rate
// ends the audio, one with another channel count is converted to the first one's. The length is
// exact, found by scanning every frame at opening, with the encoder's delay and padding removed
// where the file's info frame gives them. ID3 tags are skipped, not read; nothing is printed.
//
// Threads: one thread at a time per reader (the sample library's loads run on the message
// thread); different readers may run on different threads at once.
class Mpg123Reader : public juce::AudioFormatReader
{
public:
    static constexpr const char* formatName = "MP3 file";

    // The reader over `stream` (decoded from its current position on), or null when the stream
    // holds no MPEG audio, has no known size or claims more frames than its bytes can hold. The
    // reader owns the stream once made; on failure, the stream is deleted only when
    // deleteStreamIfOpeningFails is true.
    static std::unique_ptr<Mpg123Reader> open (juce::InputStream* stream, bool deleteStreamIfOpeningFails);

    ~Mpg123Reader() override;

    // Fills [startSampleInFile, + numSamples) from the decoder, seeking when it is elsewhere, and
    // zeros past the end. False when decoding or seeking failed (the rest is zeros then).
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    explicit Mpg123Reader (juce::InputStream* stream);

    bool openDecoder();
    bool seekTo (juce::int64 frame);
    // Decodes up to `count` frames into the destinations at `offset`; the frames written, -1 on an
    // error or a change of rate.
    int decodeInto (float* const* destinations, int numDestinations, int offset, int count);

    mpg123_handle_struct* handle = nullptr;
    juce::int64 streamOrigin = 0, streamBytes = 0;
    juce::int64 decoderPosition = -1; // the frame the decoder gives next, -1 when unknown
    std::vector<float> interleaved;

    // libmpg123's input: the stream from its origin on.
    static ssize_t readCallback (void* reader, void* buffer, size_t bytes);
    static off_t seekCallback (void* reader, off_t offset, int whence);

    JUCE_DECLARE_NON_COPYABLE (Mpg123Reader)
};
