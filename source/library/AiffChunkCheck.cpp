#include "library/AiffChunkCheck.h"

namespace AiffChunkCheck
{
namespace
{
constexpr juce::int64 headerBytes = 12;     // "FORM", size, "AIFF" or "AIFC"
constexpr juce::int64 chunkHeaderBytes = 8; // id, size
constexpr juce::int64 smallestMarker = 8;   // id 2, position 4, a Pascal string of at least 2
constexpr juce::int64 smallestComment = 8;  // time 4, marker 2, text length 2
constexpr juce::int64 commonFields = 8;     // channels 2, frames 4, bits per sample 2

bool isId (const char* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

juce::uint32 bigEndian32 (const char* bytes)
{
    return juce::ByteOrder::bigEndianInt (bytes);
}
} // namespace

bool isSafeToOpen (juce::InputStream& stream)
{
    const auto total = stream.getTotalLength();
    char header[headerBytes];
    if (! stream.setPosition (0) || stream.read (header, (int) headerBytes) != (int) headerBytes
        || ! isId (header, "FORM") || ! (isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
        return true;

    for (auto position = headerBytes; position + chunkHeaderBytes <= total;)
    {
        char chunk[chunkHeaderBytes + commonFields];
        if (! stream.setPosition (position) || stream.read (chunk, (int) sizeof (chunk)) < (int) chunkHeaderBytes)
            return true;

        const auto length = (juce::int64) bigEndian32 (chunk + 4);
        const auto end = position + chunkHeaderBytes + length;
        const bool markers = isId (chunk, "MARK"), comments = isId (chunk, "COMT");
        if (isId (chunk, "COMM"))
        {
            if (length < commonFields || end > total)
                return false;
            const int channels = (juce::int16) juce::ByteOrder::bigEndianShort (chunk + chunkHeaderBytes);
            const int bits = (juce::int16) juce::ByteOrder::bigEndianShort (chunk + chunkHeaderBytes + 6);
            if (channels <= 0 || ! (bits == 8 || bits == 16 || bits == 24 || bits == 32))
                return false;
        }
        else if (markers || comments)
        {
            if (end > total || length < 2)
                return false;
            const auto count = (juce::int64) juce::ByteOrder::bigEndianShort (chunk + chunkHeaderBytes);
            if (2 + count * (markers ? smallestMarker : smallestComment) > length)
                return false;
        }
        position = end + (end & 1);
    }
    return true;
}

bool isSafeToOpen (const juce::File& file)
{
    juce::FileInputStream stream (file);
    return stream.openedOk() && isSafeToOpen (stream);
}
} // namespace AiffChunkCheck
