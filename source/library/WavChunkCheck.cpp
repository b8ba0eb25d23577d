/*
 * Walks the chunk headers of a WAV stream without reading the chunk bodies and answers whether a
 * reader may be let loose on it. isSafeToOpen finds the claimed end from the RIFF or ds64 size,
 * then steps from header to header by each chunk's padded length. Only an overlong chunk of the
 * kinds that isAllocatedByLength names, or an overlong adtl list, gives false; other ways for the
 * walk to stop give true.
 */
#include "library/WavChunkCheck.h"

#include <array>

namespace WavChunkCheck
{
namespace
{
constexpr juce::int64 headerBytes = 12;     // "RIFF" or "RF64", size, "WAVE"
constexpr juce::int64 chunkHeaderBytes = 8; // id, size
constexpr juce::uint32 smallestDs64 = 28;   // RIFF size 8, data size 8, frames 8, table length 4

// Turns the four characters into the integer that littleEndianInt reads from the file, so that
// names compare as numbers. The fifth array element is the terminating NUL.
constexpr juce::uint32 chunkName (const char (&name)[5])
{
    return juce::ByteOrder::littleEndianInt (name);
}

// Chunks JUCE's reader allocates by their claimed length.
bool isAllocatedByLength (juce::uint32 type)
{
    return type == chunkName ("bext") || type == chunkName ("smpl") || type == chunkName ("inst")
        || type == chunkName ("INST") || type == chunkName ("cue ");
}

// Chunks JUCE's reader knows; any other with a zero length ends its walk.
bool isKnown (juce::uint32 type)
{
    for (const auto* name : { "fmt ", "data", "axml", "iXML", "LIST", "acid", "Trkn" })
        if (type == juce::ByteOrder::littleEndianInt (name))
            return true;
    return isAllocatedByLength (type);
}

template <size_t size>
bool readAt (juce::InputStream& stream, juce::int64 position, std::array<char, size>& bytes)
{
    return stream.setPosition (position) && stream.read (bytes.data(), (int) size) == (int) size;
}
} // namespace

// Moves the stream and leaves it where the last read ended, so the caller must set the position
// before reading on.
bool isSafeToOpen (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    std::array<char, headerBytes> header {};
    if (! readAt (stream, 0, header) || juce::ByteOrder::littleEndianInt (header.data() + 8) != chunkName ("WAVE"))
        return true;

    const auto first = juce::ByteOrder::littleEndianInt (header.data());
    const bool isRF64 = first == chunkName ("RF64");
    if (! isRF64 && first != chunkName ("RIFF"))
        return true;

    auto position = headerBytes;
    juce::int64 end = 0, rf64DataBytes = 0;
    if (isRF64)
    {
        // The sizes are in "ds64", which must come first; without it the reader walks nothing.
        std::array<char, chunkHeaderBytes + 16> ds64 {};
        if (! readAt (stream, position, ds64) || juce::ByteOrder::littleEndianInt (ds64.data()) != chunkName ("ds64"))
            return true;
        const auto length = juce::ByteOrder::littleEndianInt (ds64.data() + 4);
        if (length < smallestDs64)
            return true;
        end = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64.data() + 8) + 8;
        rf64DataBytes = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64.data() + 16);
        // Chunks start at even offsets, so an odd length is followed by one pad byte.
        position += chunkHeaderBytes + length + (length & 1);
    }
    else
    {
        // The RIFF size does not count the first eight bytes: a 100-byte file states 92.
        end = (juce::int64) juce::ByteOrder::littleEndianInt (header.data() + 4) + 8;
    }

    while (position < end && position + chunkHeaderBytes <= total)
    {
        // The loop condition guarantees only the eight header bytes. The zeroed rest keeps a list
        // cut off before its type from matching "adtl".
        std::array<char, chunkHeaderBytes + 4> chunk {}; // id, size and a list's type
        if (! stream.setPosition (position) || stream.read (chunk.data(), (int) chunk.size()) < (int) chunkHeaderBytes)
            return true;

        const auto type = juce::ByteOrder::littleEndianInt (chunk.data());
        const auto length = juce::ByteOrder::littleEndianInt (chunk.data() + 4);
        const auto paddedEnd = position + chunkHeaderBytes + length + (length & 1);
        // In a 300-byte file, a "bext" at 12 claiming 4000 bytes would end at 4020 and is refused.
        // The pad byte is not counted here, so a final chunk that lacks only its padding passes.
        if (isAllocatedByLength (type) && position + chunkHeaderBytes + length > total)
            return false;
        if (type == chunkName ("LIST") && juce::ByteOrder::littleEndianInt (chunk.data() + 8) == chunkName ("adtl") && paddedEnd > total)
            return false;
        if (length == 0 && ! isKnown (type))
            return true;

        // A 32-bit length cannot express a data chunk of 4 GB or more, so RF64 keeps the real size
        // in ds64; the chunk's own length serves when that one is not positive.
        const auto bodyBytes = isRF64 && type == chunkName ("data") && rf64DataBytes > 0 ? rf64DataBytes : (juce::int64) length;
        if (bodyBytes > total)
            return true; // the walk has left the file
        // Each step moves on by at least the eight header bytes, so the walk ends. A 16-byte "fmt
        // " at 12 leads to 12 + 8 + 16 = 36.
        position += chunkHeaderBytes + bodyBytes + (bodyBytes & 1);
    }
    return true;
}
} // namespace WavChunkCheck
