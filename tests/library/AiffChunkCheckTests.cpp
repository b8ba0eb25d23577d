#include <gtest/gtest.h>

#include "TestFiles.h"
#include "library/AiffChunkCheck.h"
#include "library/SampleLibrary.h"

namespace
{
// A JUCE-written AIFF with one more chunk appended (and the FORM size raised to cover it).
void aiffWithChunk (const juce::File& file, const char* id, const juce::MemoryBlock& body, int declaredBytes)
{
    ASSERT_TRUE (testfiles::writeAudioFile (file, 44100.0, 1, 441, testfiles::sine (440.0, 44100.0), 16));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);

    juce::MemoryOutputStream out (bytes, true);
    out.write (id, 4);
    out.writeIntBigEndian (declaredBytes);
    out << body;
    out.flush();

    const auto formSize = (juce::uint32) (bytes.getSize() - 8);
    auto* data = static_cast<char*> (bytes.getData());
    data[4] = (char) (formSize >> 24); data[5] = (char) (formSize >> 16); data[6] = (char) (formSize >> 8); data[7] = (char) formSize;
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

// A chunk body starting with a big-endian count, zeros to its length.
juce::MemoryBlock countedBody (juce::uint16 count, int bodyBytes)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian ((short) count);
    out.writeRepeatedByte (0, (size_t) (bodyBytes - 2));
    return out.getMemoryBlock();
}
} // namespace

// A chunk whose count claims more markers or comments than it holds would make JUCE's reader
// build thousands of metadata entries from nothing, and an instrument chunk claiming more than the
// file holds would be allocated as claimed; such files are refused, sound ones load.
TEST (AiffChunkCheck, RefusesCountsAndSizesThatCannotFitTheirChunk)
{
    struct Case { const char* id; juce::uint16 count; int body; int declared; bool loads; };
    const Case cases[] = {
        { "MARK", 1, 10, 10, true },        // one marker: id, position, empty name padded to 2
        { "COMT", 1, 10, 10, true },
        { "MARK", 65535, 10, 10, false },   // 65535 markers in 10 bytes
        { "COMT", 65535, 10, 10, false },
        { "MARK", 1, 10, 4000, false },     // the chunk runs past the end of the file
        { "INST", 0, 20, 20, true },
        { "INST", 0, 20, 0x7ffffff0, false }, // claims 2 GB in a file of a few kB
        { "APPL", 65535, 10, 10, true },    // other chunks are JUCE's to read
    };

    testfiles::TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.count) + " " + juce::String (c.declared));
        const auto file = temp.child ("tone.aiff");
        aiffWithChunk (file, c.id, countedBody (c.count, c.body), c.declared);
        EXPECT_EQ (AiffChunkCheck::isSafeToOpen (file), c.loads);

        SampleLibrary library;
        EXPECT_EQ (library.loadSample (file, { 9 }, "Tones", false), c.loads);
    }

    // Not an AIFF at all: left to the other readers.
    juce::MemoryInputStream wav ("RIFF\x10\0\0\0WAVEfmt ", 16, false);
    EXPECT_TRUE (AiffChunkCheck::isSafeToOpen (wav));
}

// JUCE's reader tests for a category tag by reading up to three bytes wherever its steps land: a
// chunk whose last two bytes could begin a tag would make it read past them.
TEST (AiffChunkCheck, RefusesCategoryChunksWhoseTagTestsWouldReadPastThem)
{
    struct Case { const char* name; juce::String tags; int padding; bool loads; };
    const Case cases[] = {
        { "a tag field", "Drums", 45, true },
        { "lowercase end", "ab", 0, true },
        { "one capital", "A", 0, false },
        { "a capital and a letter", "Ab", 0, false },
        { "a capital after a field", juce::String ("Drums") + juce::String::repeatedString (" ", 45) + "A", 0, false },
    };

    testfiles::TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream body;
        body.writeInt (0); // skipped by the reader
        body << c.tags;
        body.writeRepeatedByte (0, (size_t) c.padding);
        const auto file = temp.child ("tone.aiff");
        aiffWithChunk (file, "cate", body.getMemoryBlock(), (int) body.getDataSize());

        EXPECT_EQ (AiffChunkCheck::isSafeToOpen (file), c.loads);
        SampleLibrary library;
        EXPECT_EQ (library.loadSample (file, { 9 }, "Tones", false), c.loads);
    }
}

// JUCE's reader divides by the frame size "COMM" gives (no channels or fewer than 8 bits give 0)
// and decodes 8, 16, 24 and 32 bits only.
TEST (AiffChunkCheck, RefusesFramesItCannotDecode)
{
    struct Case { int channels; int bits; bool loads; };
    const Case cases[] = { { 1, 16, true }, { 2, 24, true }, { 1, 8, true }, { 1, 0, false },
                           { 2, 4, false }, { 1, 12, false }, { 0, 16, false }, { -1, 16, false } };

    testfiles::TempFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, " + juce::String (c.bits) + " bits");
        const auto file = temp.child ("tone.aiff");
        ASSERT_TRUE (testfiles::writeAudioFile (file, 44100.0, 1, 441, testfiles::sine (440.0, 44100.0), 16));
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        auto* data = static_cast<unsigned char*> (bytes.getData());
        ASSERT_EQ (std::memcmp (data + 12, "COMM", 4), 0); // JUCE writes it first
        data[20] = (unsigned char) ((c.channels >> 8) & 0xff); data[21] = (unsigned char) (c.channels & 0xff);
        data[26] = (unsigned char) ((c.bits >> 8) & 0xff);     data[27] = (unsigned char) (c.bits & 0xff);
        file.replaceWithData (bytes.getData(), bytes.getSize());

        EXPECT_EQ (AiffChunkCheck::isSafeToOpen (file), c.loads);
        SampleLibrary library;
        EXPECT_EQ (library.loadSample (file, { 9 }, "Tones", false), c.loads);
    }
}
