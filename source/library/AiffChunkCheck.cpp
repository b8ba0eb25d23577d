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

bool isUpperLetter (char c) { return c >= 'A' && c <= 'Z'; }
bool isLetterOrDigit (char c) { return isUpperLetter (c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The reader skips 4 bytes of a "cate" chunk, reads the rest (to the file's end when the length is
// below 4), and tests for a tag at offsets it steps through by reading up to 3 bytes: an uppercase
// letter, then two lowercase ones, stopping at the first that fails. A test that starts in the
// last two bytes reads past them unless they cannot begin a tag.
bool categoryTagsEndInside (juce::InputStream& stream, juce::int64 position, juce::int64 length, juce::int64 total)
{
    constexpr juce::int64 skipped = 4;
    const auto start = position + chunkHeaderBytes + skipped;
    const auto end = length < skipped ? total : juce::jmin (position + chunkHeaderBytes + length, total);
    const auto size = juce::jmin<juce::int64> (end - start, 2);
    if (size <= 0)
        return true;

    char last[2] {};
    if (! stream.setPosition (end - size) || stream.read (last, (int) size) != (int) size)
        return false;
    if (isUpperLetter (last[size - 1]))
        return false;
    return ! (size == 2 && isUpperLetter (last[0]) && isLetterOrDigit (last[1]));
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
        else if (isId (chunk, "INST"))
        {
            if (end > total)
                return false;
        }
        else if (isId (chunk, "cate"))
        {
            if (! categoryTagsEndInside (stream, position, length, total))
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
