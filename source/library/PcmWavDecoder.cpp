/*
 * Reads plain PCM and float WAV data straight into float channel buffers, scaling integers as
 * JUCE's reader does. findLayout walks the chunks and gives a layout only if the file is simple
 * and agrees with the JUCE reader passed in. A decoder built from that layout then reads block by
 * block, and convert picks the sample type for each block. All reads of one decoder share its
 * block buffer, so they must not overlap in time.
 */
#include "library/PcmWavDecoder.h"

#include <array>
#include <cstring>

namespace
{
constexpr int maxChunks = 256;     // chunk headers walked at most before giving the file to JUCE
constexpr int blockBytes = 1 << 16; // file bytes read at once
constexpr int formatChunkBytes = 40; // up to the extensible format's sub-format
constexpr int roomBeforeBlock = 1;

constexpr juce::uint16 formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;

// The sub-format GUIDs of WAVE_FORMAT_EXTENSIBLE, as stored: PCM, then IEEE float.
constexpr std::array<unsigned char, 16> extensiblePcm { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
constexpr std::array<unsigned char, 16> extensibleFloat { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };

// Packs four letters into the number that the same bytes give when read from the file, so chunk
// types compare as integers.
constexpr juce::uint32 chunkName (const char (&name)[5])
{
    return juce::ByteOrder::littleEndianInt (name);
}

// JUCE's reader scales integers placed in the top bits of an int32 by this.
constexpr float intScale = 1.0f / static_cast<float> (0x7fffffff);

struct Int16Sample
{
    static float get (const unsigned char* p) noexcept
    {
        // Shifting into the top half lets one scale serve each integer width: 0x4000 becomes
        // 0x40000000, which scales to 0.5, and -32768 becomes -1.
        return (float) (juce::int32) ((juce::uint32) juce::ByteOrder::littleEndianShort (p) << 16) * intScale;
    }
};

// Loads the byte before p with the sample as one 32-bit word (which compilers vectorise; three
// byte loads they do not): the block keeps a byte of room before its first sample.
struct Int24Sample
{
    static float get (const unsigned char* p) noexcept
    {
        juce::uint32 word;
        std::memcpy (&word, p - 1, sizeof (word));
        // The mask drops the borrowed byte, which belongs to the sample before or to the spare
        // room, and leaves the 24 bits at the top with their sign.
        return (float) (juce::int32) (juce::ByteOrder::swapIfBigEndian (word) & 0xffffff00u) * intScale;
    }
};

struct Int32Sample
{
    static float get (const unsigned char* p) noexcept
    {
        return (float) (juce::int32) juce::ByteOrder::littleEndianInt (p) * intScale;
    }
};

struct Float32Sample
{
    static float get (const unsigned char* p) noexcept
    {
        // Goes through an integer so that the byte order is right on any machine, and copies the
        // bits because the source may be unaligned.
        const auto bits = juce::ByteOrder::littleEndianInt (p);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }
};

template <typename Sample>
void deinterleave (const unsigned char* source, int channels, int bytesPerSample,
                   float* const* destinations, int offset, int numFrames) noexcept
{
    // For 24-bit stereo the stride is 6 bytes, and channel 1 starts at byte 3. Each channel needs
    // a valid destination, as null is not tested for.
    const auto stride = (size_t) (channels * bytesPerSample);
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = source + (size_t) (ch * bytesPerSample);
        auto* out = destinations[ch] + offset;
        for (int i = 0; i < numFrames; ++i, in += stride)
            out[i] = Sample::get (in);
    }
}

// A short read counts as failure, so callers never parse a half-filled buffer. The stream is left
// wherever the read ended.
bool readExactly (juce::InputStream& stream, juce::int64 position, void* destination, int bytes)
{
    return stream.setPosition (position) && stream.read (destination, bytes) == bytes;
}

struct FormatChunk
{
    int channels = 0, bitsPerSample = 0;
    bool isFloat = false;
};

// The plain PCM or float format of a "fmt " chunk, or nothing.
std::optional<FormatChunk> readFormat (juce::InputStream& stream, juce::int64 position, juce::uint32 length)
{
    std::array<unsigned char, formatChunkBytes> bytes {};
    // The bit depth ends at byte 16, so a shorter chunk cannot be used. Longer ones are read up to
    // 40 bytes, and the rest is ignored.
    if (length < 16 || ! readExactly (stream, position, bytes.data(), (int) juce::jmin ((juce::uint32) bytes.size(), length)))
        return {};

    FormatChunk format;
    const auto tag = juce::ByteOrder::littleEndianShort (bytes.data());
    format.channels = juce::ByteOrder::littleEndianShort (bytes.data() + 2);
    format.bitsPerSample = juce::ByteOrder::littleEndianShort (bytes.data() + 14);

    if (tag == formatExtensible)
    {
        // The sub-format fills bytes 24 to 39, so the chunk must hold all 40 for the comparison to
        // mean anything.
        if (length < formatChunkBytes)
            return {};
        const auto subFormat = std::equal (extensiblePcm.begin(), extensiblePcm.end(), bytes.begin() + 24);
        format.isFloat = std::equal (extensibleFloat.begin(), extensibleFloat.end(), bytes.begin() + 24);
        if (! subFormat && ! format.isFloat)
            return {};
    }
    else if (tag == formatFloat)
        format.isFloat = true;
    else if (tag != formatPcm)
        return {};

    const auto bits = format.bitsPerSample;
    // Other widths, such as 8-bit integers or 64-bit floats, give nothing, which lets convert
    // choose by size alone.
    const auto supported = format.isFloat ? bits == 32 : (bits == 16 || bits == 24 || bits == 32);
    if (! supported || format.channels <= 0)
        return {};

    return format;
}
} // namespace

std::optional<PcmWavDecoder::Layout> PcmWavDecoder::findLayout (juce::InputStream& stream, const juce::AudioFormatReader& reader)
{
    const auto fileBytes = stream.getTotalLength();
    std::array<unsigned char, 12> riff {};
    if (fileBytes <= 0 || ! readExactly (stream, 0, riff.data(), (int) riff.size())
        || juce::ByteOrder::littleEndianInt (riff.data()) != chunkName ("RIFF")
        || juce::ByteOrder::littleEndianInt (riff.data() + 8) != chunkName ("WAVE"))
        return {};

    // JUCE's reader walks chunks while inside the RIFF chunk's claim and the file; a chunk it does
    // not know with a zero length stops its walk, and a later "data" chunk replaces an earlier one.
    // Files where any of that would matter are left to it.
    const auto riffEnd = (juce::int64) juce::ByteOrder::littleEndianInt (riff.data() + 4) + 8;
    std::optional<FormatChunk> format;
    std::optional<Layout> layout;
    juce::int64 position = 12;

    for (int chunk = 0; position < riffEnd && position < fileBytes; ++chunk)
    {
        std::array<unsigned char, 8> header {};
        if (chunk == maxChunks || ! readExactly (stream, position, header.data(), (int) header.size()))
            return {};

        const auto type = juce::ByteOrder::littleEndianInt (header.data());
        const auto length = juce::ByteOrder::littleEndianInt (header.data() + 4);
        if (length == 0)
            return {};

        if (type == chunkName ("fmt "))
        {
            // Accepts one format chunk only, and only before the data.
            if (format.has_value() || layout.has_value())
                return {};
            format = readFormat (stream, position + 8, length);
            if (! format.has_value())
                return {};
        }
        else if (type == chunkName ("data"))
        {
            if (! format.has_value() || layout.has_value())
                return {};
            // Takes the length the chunk claims, even if the file ends sooner; read fills what is
            // missing with zeros.
            layout = Layout { format->channels, format->bitsPerSample / 8, format->isFloat, position + 8, (juce::int64) length };
        }

        // Chunks are padded to an even size: a length of 5 advances 8 + 5 + 1 = 14 bytes. The
        // 64-bit sum cannot wrap for a huge length.
        position += 8 + (juce::int64) length + (length & 1);
    }

    // The last check against JUCE's own reading of the file. The division drops an incomplete
    // frame at the end of the data.
    if (! layout.has_value()
        || (int) reader.numChannels != layout->channels
        || (int) reader.bitsPerSample != layout->bytesPerSample * 8
        || reader.usesFloatingPointData != layout->isFloat
        || reader.lengthInSamples != layout->dataBytes / layout->bytesPerFrame())
        return {};

    return layout;
}

// A frame of 4 bytes gives 16384 frames per block, and a frame larger than the block still gives
// one. Members initialise in the order of their declaration, so layout must be declared before
// framesPerBlock, and that before block.
PcmWavDecoder::PcmWavDecoder (const Layout& wavLayout)
    : layout (wavLayout),
      framesPerBlock (juce::jmax (1, blockBytes / layout.bytesPerFrame())),
      block ((size_t) (framesPerBlock * layout.bytesPerFrame() + roomBeforeBlock))
{
}

// Writes all numFrames from the start of each destination, whatever the stream delivers. The range
// is not checked against the data's length, so the caller must keep it inside.
void PcmWavDecoder::read (juce::InputStream& stream, float* const* destinations, juce::int64 startFrame, int numFrames)
{
    const auto bytesPerFrame = layout.bytesPerFrame();
    // Seeks once; the blocks below then follow one another in the stream. If this fails, the
    // output is all zeros.
    const auto positioned = stream.setPosition (layout.dataStart + startFrame * bytesPerFrame);

    for (int done = 0; done < numFrames;)
    {
        const auto frames = juce::jmin (framesPerBlock, numFrames - done);
        const auto wanted = frames * bytesPerFrame;
        auto* bytes = block.get() + roomBeforeBlock;
        // A negative result from the stream counts as no bytes. The missing part is zeroed because
        // the block still holds older data, and zero bytes decode to silence in each supported
        // format.
        const auto got = positioned ? juce::jmax (0, stream.read (bytes, wanted)) : 0;
        if (got < wanted)
            std::fill (bytes + got, bytes + wanted, (unsigned char) 0);

        convert (bytes, destinations, done, frames);
        done += frames;
    }
}

void PcmWavDecoder::convert (const unsigned char* source, float* const* destinations, int offset, int numFrames) const
{
    const auto channels = layout.channels;
    const auto size = layout.bytesPerSample;

    // Float is tested first because its samples are 4 bytes wide, like those of 32-bit integers.
    // The last branch can assume 4 bytes, since findLayout admits no other width.
    if (layout.isFloat)          deinterleave<Float32Sample> (source, channels, size, destinations, offset, numFrames);
    else if (size == 2)          deinterleave<Int16Sample> (source, channels, size, destinations, offset, numFrames);
    else if (size == 3)          deinterleave<Int24Sample> (source, channels, size, destinations, offset, numFrames);
    else                         deinterleave<Int32Sample> (source, channels, size, destinations, offset, numFrames);
}
