/*
 * Decodes MPEG audio from a JUCE stream by letting libmpg123 pull bytes through two callbacks.
 * Opening sets up the decoder, fixes one output format, scans for the length and seeks to frame 0,
 * in that order; a failure at any step gives no reader. After that, readSamples cuts a request
 * down to the frames that exist, seeks only when decoderPosition differs from the wanted frame,
 * and lets decodeInto decode and deinterleave chunk by chunk. decoderPosition ties the calls
 * together, so whatever moves the decoder must update it or set it to -1.
 */
#include "library/Mpg123Reader.h"

#include <mpg123.h>

#include <cstdio>
#include <limits>

namespace
{
constexpr int decodeChunkFrames = 4096;
constexpr int maxChannels = 2;
// The densest MPEG frames (free format, a 13-byte frame of 576 samples) hold fewer than 64 frames
// per byte; a scan that finds more is not believed.
constexpr juce::int64 maxFramesPerByte = 64;
// Frames the decoder may give without delivering any, before a read gives up (a stuck decoder).
constexpr int maxEmptyReads = 16;
} // namespace

std::unique_ptr<Mpg123Reader> Mpg123Reader::open (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    std::unique_ptr<Mpg123Reader> reader (new Mpg123Reader (stream));
    if (reader->openDecoder())
        return reader;

    // The base class deletes `input` when the reader is destroyed, so clearing it here leaves the
    // stream with the caller.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

Mpg123Reader::Mpg123Reader (juce::InputStream* stream)
    : juce::AudioFormatReader (stream, formatName)
{
    // Tells JUCE that the int buffers passed to readSamples really receive floats.
    usesFloatingPointData = true;
    bitsPerSample = 32;
}

Mpg123Reader::~Mpg123Reader()
{
    // The handle reads through `input`, which the base class deletes after this.
    mpg123_delete (handle);
}

bool Mpg123Reader::openDecoder()
{
    streamOrigin = input->getPosition();
    // A stream of unknown length reports a negative total, so it fails the test below just as an
    // empty one does.
    streamBytes = input->getTotalLength() - streamOrigin;
    if (streamOrigin < 0 || streamBytes <= 0)
        return false;

    int error = MPG123_OK;
    handle = mpg123_new (nullptr, &error);
    if (handle == nullptr)
        return false;

    // Quiet first, so that nothing below can print. Native rates only, floats only.
    if (mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2 | MPG123_NO_FRANKENSTEIN, 0.0) != MPG123_OK
        || mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0) != MPG123_OK
        || mpg123_format_none (handle) != MPG123_OK)
        return false;

    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);
    for (size_t i = 0; i < numRates; ++i)
        if (mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;

    // The callbacks must be in place before the handle is opened, because opening may already
    // read. `this` comes back to them as their first argument, so the reader must stay at one
    // address while the handle lives.
    if (mpg123_replace_reader_handle (handle, readCallback, seekCallback, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, this) != MPG123_OK)
        return false;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat (handle, &rate, &channels, &encoding) != MPG123_OK
        || rate <= 0 || channels < 1 || channels > maxChannels || encoding != MPG123_ENC_FLOAT_32)
        return false;

    // Keep the first frame's format for the whole file.
    if (mpg123_format_none (handle) != MPG123_OK
        || mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
        return false;

    if (mpg123_scan (handle) != MPG123_OK)
        return false;

    const auto length = (juce::int64) mpg123_length (handle);
    // The last test compares the length with the stream's size: 1000 bytes allow at most 1001 x 64
    // = 64064 frames.
    if (length <= 0 || length > std::numeric_limits<int>::max() || length > (streamBytes + 1) * maxFramesPerByte)
        return false;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    lengthInSamples = length;
    // Holds the largest chunk readSamples asks for. A greater count passed to decodeInto would
    // overrun it.
    interleaved.assign ((size_t) (decodeChunkFrames * channels), 0.0f);
    // Scanning moves the decoder, so this puts it back at the start and makes decoderPosition
    // known.
    return seekTo (0);
}

bool Mpg123Reader::seekTo (juce::int64 frame)
{
    const auto reached = (juce::int64) mpg123_seek (handle, (off_t) frame, SEEK_SET);
    // libmpg123 returns the frame it reached, or a negative error. Anything but the exact frame
    // leaves the position unknown, so the next read seeks again.
    decoderPosition = reached == frame ? frame : -1;
    return decoderPosition >= 0;
}

bool Mpg123Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    auto* const* destinations = reinterpret_cast<float* const*> (destChannels);
    // Skips null destinations, and ignores counts of zero or less, which the arithmetic below can
    // produce.
    const auto clear = [&] (int offset, int count)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destinations[ch] != nullptr && count > 0)
                juce::FloatVectorOperations::clear (destinations[ch] + offset, count);
    };

    if (numSamples <= 0)
        return true;

    // Past the end (and before the start), zeros.
    const auto first = juce::jlimit ((juce::int64) 0, lengthInSamples, startSampleInFile);
    const auto last = juce::jlimit ((juce::int64) 0, lengthInSamples, startSampleInFile + numSamples);
    // Example with 1000 frames: reading 30 from -10 gives lead 10, remaining 20, trail 0; reading
    // 30 from 990 gives lead 0, remaining 10, trail 20. From 1200, lead is -200 and clears
    // nothing, and trail covers all 30.
    const auto lead = (int) (first - startSampleInFile);
    clear (startOffsetInDestBuffer, juce::jmin (lead, numSamples));
    auto offset = startOffsetInDestBuffer + juce::jmax (0, lead);
    auto remaining = (int) juce::jmax ((juce::int64) 0, last - first);
    const auto trail = numSamples - juce::jmax (0, lead) - remaining;
    clear (offset + remaining, trail);

    if (remaining == 0)
        return true;

    // Reads that follow one another skip the seek, as decoderPosition already equals `first`.
    if (decoderPosition != first && ! seekTo (first))
    {
        clear (offset, remaining);
        return false;
    }

    // Counts over the whole call and is not reset by a successful chunk; the 17th empty read gives
    // up.
    int emptyReads = 0;
    while (remaining > 0)
    {
        const auto frames = decodeInto (destinations, numDestChannels, offset, juce::jmin (remaining, decodeChunkFrames));
        if (frames < 0 || (frames == 0 && ++emptyReads > maxEmptyReads))
        {
            // The decoder's place is no longer certain, so the next call has to seek. Frames
            // already delivered stay in the buffers.
            decoderPosition = -1;
            clear (offset, remaining);
            return false;
        }
        offset += frames;
        remaining -= frames;
        decoderPosition += frames;
    }
    return true;
}

// Decodes interleaved floats into the scratch buffer, then copies each channel to its own
// destination. It leaves decoderPosition to the caller.
int Mpg123Reader::decodeInto (float* const* destinations, int numDestinations, int offset, int count)
{
    const auto channels = (int) numChannels;
    size_t bytes = 0;
    const auto result = mpg123_read (handle, interleaved.data(), (size_t) (count * channels) * sizeof (float), &bytes);

    // A format notice is accepted when the format is still the one kept at opening. It may arrive
    // without audio, which then counts as an empty read.
    if (result == MPG123_NEW_FORMAT)
    {
        long rate = 0;
        int newChannels = 0, encoding = 0;
        if (mpg123_getformat (handle, &rate, &newChannels, &encoding) != MPG123_OK
            || (double) rate != sampleRate || newChannels != channels || encoding != MPG123_ENC_FLOAT_32)
            return -1;
    }
    else if (result != MPG123_OK && result != MPG123_DONE)
    {
        return -1;
    }

    // Bytes become whole frames: 32768 bytes of stereo floats are 32768 / 8 = 4096 frames.
    const auto frames = juce::jmin (count, (int) (bytes / (sizeof (float) * (size_t) channels)));
    for (int ch = 0; ch < juce::jmin (channels, numDestinations); ++ch)
        if (auto* dest = destinations[ch])
            for (int i = 0; i < frames; ++i)
                dest[offset + i] = interleaved[(size_t) (i * channels + ch)];

    // The scan said there is more; a decoder that has run dry gives zeros for the rest.
    if (result == MPG123_DONE && frames == 0)
        return -1;
    return frames;
}

ssize_t Mpg123Reader::readCallback (void* reader, void* buffer, size_t bytes)
{
    auto& stream = *static_cast<Mpg123Reader*> (reader)->input;
    // JUCE takes an int count, so larger requests are cut down; libmpg123 accepts short reads and
    // takes 0 as the end.
    return (ssize_t) stream.read (buffer, (int) juce::jmin (bytes, (size_t) std::numeric_limits<int>::max()));
}

off_t Mpg123Reader::seekCallback (void* reader, off_t offset, int whence)
{
    auto& self = *static_cast<Mpg123Reader*> (reader);
    const auto position = self.input->getPosition() - self.streamOrigin;
    // Positions count from streamOrigin, so data before it stays invisible to the decoder. An
    // unknown `whence` gives -1 and is refused below.
    const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : whence == SEEK_END ? self.streamBytes : -1;
    // Compares without adding first, so a huge offset cannot overflow. With 1000 bytes, SEEK_END
    // and -128 give 872; the end itself, 1000, is allowed, and 1001 is not.
    if (base < 0 || offset < -base || offset > self.streamBytes - base)
        return -1;

    const auto target = base + (juce::int64) offset;
    return self.input->setPosition (self.streamOrigin + target) ? (off_t) target : (off_t) -1;
}
