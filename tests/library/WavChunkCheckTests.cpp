#include <gtest/gtest.h>

#include "TestFiles.h"
#include "library/SampleLibrary.h"
#include "library/WavChunkCheck.h"

namespace
{
constexpr int frames = 441;

struct Chunk
{
    const char* id;
    juce::uint32 declared;
    int body;               // bytes present: listType (if any), then zeros
    const char* listType;
};

void appendChunk (juce::MemoryOutputStream& out, const Chunk& chunk)
{
    out.write (chunk.id, 4);
    out.writeInt ((int) chunk.declared);
    const auto typeBytes = chunk.listType != nullptr ? 4 : 0;
    if (chunk.listType != nullptr)
        out.write (chunk.listType, 4);
    out.writeRepeatedByte (0, (size_t) (chunk.body - typeBytes));
}

// A JUCE-written WAV with one chunk appended; the RIFF size covers it unless told not to.
void writeWavWithChunk (const juce::File& file, const Chunk& chunk, bool insideRiff)
{
    ASSERT_TRUE (testfiles::writeAudioFile (file, 44100.0, 1, frames, testfiles::sine (440.0, 44100.0), 16));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto riffSize = (juce::uint32) (bytes.getSize() - 8);
    {
        juce::MemoryOutputStream out (bytes, true);
        appendChunk (out, chunk);
    }
    const auto newSize = insideRiff ? (juce::uint32) (bytes.getSize() - 8) : riffSize;
    std::memcpy (static_cast<char*> (bytes.getData()) + 4, &newSize, 4);
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

// An RF64 file by hand: "ds64" gives the sizes, the data chunk's own size is 0xffffffff.
void writeRf64WithChunk (const juce::File& file, const Chunk& chunk)
{
    constexpr int bytesPerFrame = 2, dataBytes = frames * bytesPerFrame;
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        const auto riffSizePosition = out.getPosition();
        out.writeInt64 (0); // the RIFF size, filled in below
        out.writeInt64 (dataBytes);
        out.writeInt64 (frames);
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);         // PCM
        out.writeShort (1);         // mono
        out.writeInt (44100);
        out.writeInt (44100 * bytesPerFrame);
        out.writeShort ((short) bytesPerFrame);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (-1);
        for (int i = 0; i < frames; ++i)
            out.writeShort ((short) (8000.0 * std::sin (i * 0.0627)));
        appendChunk (out, chunk);
        const auto total = out.getPosition();
        out.setPosition (riffSizePosition);
        out.writeInt64 (total - 8);
    }
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

struct Case
{
    Chunk chunk;
    bool insideRiff;
    bool loads;
};

const Case cases[] = {
    { { "smpl", 60, 60, nullptr }, true, true },             // a sound sampler chunk with no loops
    { { "smpl", 0xfff60010u, 16, nullptr }, true, false },   // claims 4 GB in a file of a few hundred bytes
    { { "bext", 1u << 30, 16, nullptr }, true, false },
    { { "inst", 4000, 7, nullptr }, true, false },
    { { "INST", 4000, 7, nullptr }, true, false },
    { { "cue ", 0x7fffffffu, 4, nullptr }, true, false },
    { { "smpl", 0xfff60010u, 16, nullptr }, false, true },   // past the RIFF chunk: the reader never gets there
    { { "LIST", 12, 12, "adtl" }, true, true },              // a label list holding one empty entry
    { { "LIST", 4000, 16, "adtl" }, true, false },           // the reader would walk its entries forever
    { { "LIST", 11, 11, "adtl" }, true, false },             // its padding byte is missing
    { { "LIST", 4000, 16, "INFO" }, true, true },            // other chunks are read only as far as the file goes
    { { "abcd", 0xfff60010u, 16, nullptr }, true, true },
};
} // namespace

// JUCE's WAV reader allocates some chunks by their claim before reading them, and walks a label
// list to its claimed end: a file claiming more than it holds is refused before the reader sees
// it, and a sound one loads.
TEST (WavChunkCheck, RefusesChunksTheReaderWouldAllocateBeyondTheFile)
{
    testfiles::TempFolder temp;
    for (const bool rf64 : { false, true })
        for (const auto& c : cases)
        {
            if (rf64 && ! c.insideRiff)
                continue;
            SCOPED_TRACE (juce::String (rf64 ? "RF64 " : "RIFF ") + c.chunk.id + " " + juce::String ((juce::int64) c.chunk.declared)
                          + (c.chunk.listType != nullptr ? juce::String (" ") + c.chunk.listType : juce::String()));
            const auto file = temp.child ("tone.wav");
            if (rf64)
                writeRf64WithChunk (file, c.chunk);
            else
                writeWavWithChunk (file, c.chunk, c.insideRiff);

            juce::FileInputStream stream (file);
            EXPECT_EQ (WavChunkCheck::isSafeToOpen (stream), c.loads);

            SampleLibrary library;
            EXPECT_EQ (library.loadSample (file, { 9 }, "Tones", false), c.loads);
            if (const auto* sample = library.lockedFindSample ("tone"); c.loads && sample != nullptr)
            {
                EXPECT_EQ (sample->getNumFrames(), frames);
            }
        }

    // Not a WAV at all: left to the other readers.
    juce::MemoryInputStream aiff ("FORM\0\0\0\x10" "AIFFCOMM", 16, false);
    EXPECT_TRUE (WavChunkCheck::isSafeToOpen (aiff));
}
