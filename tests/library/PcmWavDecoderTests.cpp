/*
 * Puts WAV files together in memory, writes them to a temporary folder and checks that the
 * library's samples carry the same float bits as JUCE's own reader gives. formatBody and
 * sampleBytes supply the chunk bodies, a case's build function arranges them in a WavBytes, and
 * the finished file is then read twice, by readWithJuce and by SampleLibrary. Separately,
 * findLayout is asked whether it accepts each file, so a layout that moves from one decoding path
 * to the other shows up even when the values still agree. The last test drives PcmWavDecoder
 * itself, piece by piece, on the stream that a JUCE reader owns.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "library/PcmWavDecoder.h"
#include "library/SampleLibrary.h"

#include <cstring>

using testfiles::TempFolder;

namespace
{
// Odd on purpose for the layouts: 24-bit mono gives 3001 * 3 = 9003 bytes, an odd body that needs
// a pad byte. It is no multiple of the 777-frame steps below either.
constexpr int testFrames = 3001;

// A WAV file put together byte by byte, so that its chunk layout is whatever a case needs.
class WavBytes
{
public:
    void chunk (const char* type, const juce::MemoryBlock& body, bool withPadByte = true)
    {
        chunkWithClaim (type, body, (juce::uint32) body.getSize(), withPadByte);
    }

    // Writes the body's real bytes under whatever length is claimed, which is how a truncated file
    // is made. RIFF chunks start at even offsets, so an odd body is followed by a zero byte that
    // the length field does not count; without withPadByte the file can end right after the last
    // data byte.
    void chunkWithClaim (const char* type, const juce::MemoryBlock& body, juce::uint32 claimedLength, bool withPadByte = true)
    {
        chunks.write (type, 4);
        chunks.writeInt ((int) claimedLength);
        chunks.write (body.getData(), body.getSize());
        if (withPadByte && (body.getSize() & 1) != 0)
            chunks.writeByte (0);
    }

    bool writeTo (const juce::File& file) const
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size leaves out its own eight header bytes: the four of "WAVE" plus the chunks.
        // It follows the bytes really written, even when a chunk inside claims more.
        out.writeInt ((int) (4 + chunks.getDataSize()));
        out.write ("WAVE", 4);
        out.write (chunks.getData(), chunks.getDataSize());
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

private:
    juce::MemoryOutputStream chunks;
};

enum class Tag { pcm, ieeeFloat, extensiblePcm, extensibleFloat };

// The body is 16 bytes for the plain tags and 40 for the extensible ones, where 0xfffe stands in
// the tag field and the real tag moves into the GUID. The stream writes its numbers little-endian,
// as WAV needs.
juce::MemoryBlock formatBody (Tag tag, int channels, int bits)
{
    juce::MemoryOutputStream out;
    const bool extensible = tag == Tag::extensiblePcm || tag == Tag::extensibleFloat;
    out.writeShort ((short) (extensible ? 0xfffe : tag == Tag::ieeeFloat ? 3 : 1));
    out.writeShort ((short) channels);
    out.writeInt (48000);
    out.writeInt (48000 * channels * bits / 8);
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    if (extensible)
    {
        // Bytes still to come in the extension: 2 for the valid bits, 4 for the channel mask and
        // 16 for the GUID.
        out.writeShort (22);
        out.writeShort ((short) bits);
        out.writeInt (channels == 2 ? 3 : 4);
        // PCM and float differ in the first byte alone, which repeats the plain format tag, 1 or
        // 3.
        const unsigned char guid[] { (unsigned char) (tag == Tag::extensibleFloat ? 3 : 1), 0, 0, 0, 0, 0, 0x10, 0,
                                     0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (guid, sizeof (guid));
    }
    return out.getMemoryBlock();
}

// Random bytes: every bit pattern a sample may hold, NaNs and infinities among the floats.
juce::MemoryBlock sampleBytes (size_t size, int seed)
{
    // The seed fixes the bytes, so a failing case fails again with the same data.
    juce::MemoryBlock bytes (size);
    juce::Random random (seed);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) random.nextInt (256);
    return bytes;
}

// The file through JUCE's reader: the frames the library keeps (the header's length, bounded by
// what the file can hold), as floats.
juce::AudioBuffer<float> readWithJuce (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};

    // At least 1, since the next line divides by it.
    const auto bytesPerFrame = juce::jmax (1, (int) (reader->numChannels * reader->bitsPerSample / 8));
    // The whole file's size is the bound, headers included. In the 24-bit case that claims four
    // times its data, the header promises 72024 / 6 = 12004 frames, the file has 17448 bytes, and
    // 17448 / 6 = 2908 frames are kept.
    const auto frames = (int) juce::jmin (reader->lengthInSamples, file.getSize() / bytesPerFrame);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, frames);
    reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), 0, frames);
    return buffer;
}

// Compares memory, not numbers: a NaN is unequal to itself and 0.0f equals -0.0f, so == would fail
// on equal samples and miss a changed sign. The sizes must match first, or memcmp would run past
// the shorter buffer.
bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

bool takesTheDirectPath (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    return reader != nullptr && PcmWavDecoder::findLayout (*reader->input, *reader).has_value();
}

struct LayoutCase
{
    const char* name;
    Tag tag;
    int channels, bits;
    bool direct; // decoded by PcmWavDecoder rather than by JUCE's reader
    // Decides chunk order, padding and claimed lengths. The bodies come in as const, so a case
    // that shortens the data works on a copy.
    std::function<void (WavBytes&, const juce::MemoryBlock& format, const juce::MemoryBlock& data)> build;
};

void plain (WavBytes& wav, const juce::MemoryBlock& format, const juce::MemoryBlock& data)
{
    wav.chunk ("fmt ", format);
    wav.chunk ("data", data);
}
} // namespace

// Every layout loads through the library to exactly the floats JUCE's reader gives, and the plain
// PCM ones take the direct path.
TEST (PcmWavDecoder, LoadsEveryLayoutToJucesValues)
{
    const std::vector<LayoutCase> cases {
        { "int16 stereo", Tag::pcm, 2, 16, true, plain },
        { "int24 stereo", Tag::pcm, 2, 24, true, plain },
        { "int24 mono", Tag::pcm, 1, 24, true, plain },
        { "int24 five channels", Tag::pcm, 5, 24, true, plain },
        { "int32 stereo", Tag::pcm, 2, 32, true, plain },
        { "float32 stereo", Tag::ieeeFloat, 2, 32, true, plain },
        { "float32 mono", Tag::ieeeFloat, 1, 32, true, plain },
        { "extensible int24", Tag::extensiblePcm, 2, 24, true, plain },
        { "extensible float32", Tag::extensibleFloat, 2, 32, true, plain },
        { "extensible int16 mono", Tag::extensiblePcm, 1, 16, true, plain },
        { "LIST chunk before data", Tag::pcm, 2, 24, true, [] (WavBytes& wav, const auto& format, const auto& data)
          {
              wav.chunk ("fmt ", format);
              juce::MemoryOutputStream list;
              list.write ("INFO", 4);
              list.write ("INAM", 4);
              // The length of the INAM text leaves out its pad byte. The LIST body is 4 + 4 + 4 +
              // 6 = 18 bytes, already even, so chunk() adds none of its own.
              list.writeInt (5);
              list.write ("take\0\0", 6); // five bytes and the pad byte
              wav.chunk ("LIST", list.getMemoryBlock());
              wav.chunk ("data", data);
          } },
        { "odd-sized chunk with its pad byte", Tag::pcm, 2, 24, true, [] (WavBytes& wav, const auto& format, const auto& data)
          {
              // Three bytes and a pad put "fmt " at offset 12 + 8 + 4 = 24. A walk that added just
              // the stated length would look for it at 23.
              wav.chunk ("junk", juce::MemoryBlock ("abc", 3));
              wav.chunk ("fmt ", format);
              wav.chunk ("odd ", juce::MemoryBlock ("x", 1));
              wav.chunk ("data", data);
          } },
        { "odd data length, chunk after it", Tag::pcm, 1, 24, true, [] (WavBytes& wav, const auto& format, const auto& data)
          {
              wav.chunk ("fmt ", format);
              juce::MemoryBlock odd (data);
              // 9003 - 24 = 8979 bytes, 2993 frames. Reading on to the end of the file would take
              // the pad byte and the "cue " chunk for samples.
              odd.setSize (odd.getSize() - 3 * 8); // an odd count of 3-byte frames
              wav.chunk ("data", odd);
              wav.chunk ("cue ", juce::MemoryBlock (4, true));
          } },
        { "data claiming more than the file", Tag::pcm, 2, 24, true, [] (WavBytes& wav, const auto& format, const auto& data)
          {
              wav.chunk ("fmt ", format);
              juce::MemoryBlock cut (data);
              // 18006 - 602 = 17404 bytes: 2900 whole frames and 4 bytes of the next.
              cut.setSize (cut.getSize() - 6 * 100 - 2); // ends inside a frame
              wav.chunkWithClaim ("data", cut, (juce::uint32) data.getSize() * 4, false);
          } },
        { "data claiming more than the file, int16", Tag::pcm, 2, 16, true, [] (WavBytes& wav, const auto& format, const auto& data)
          {
              wav.chunk ("fmt ", format);
              juce::MemoryBlock cut (data);
              // 12004 - 3 = 12001 bytes: 3000 whole frames and one byte. The length is odd, so
              // leaving out the pad byte matters here.
              cut.setSize (cut.getSize() - 3);
              wav.chunkWithClaim ("data", cut, (juce::uint32) data.getSize() * 3, false);
          } },
        { "8-bit, left to JUCE", Tag::pcm, 2, 8, false, plain },
        { "two data chunks, left to JUCE", Tag::pcm, 2, 24, false, [] (WavBytes& wav, const auto& format, const auto& data)
          {
              wav.chunk ("fmt ", format);
              // 100 frames that differ from the second chunk's. Whichever chunk JUCE's reader
              // uses, the library has to give the same.
              wav.chunk ("data", sampleBytes (600, 9));
              wav.chunk ("data", data);
          } },
        { "empty chunk before data, left to JUCE", Tag::pcm, 2, 24, false, [] (WavBytes& wav, const auto& format, const auto& data)
          {
              wav.chunk ("fmt ", format);
              wav.chunk ("bext", {});
              wav.chunk ("data", data);
          } },
    };

    TempFolder temp;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        WavBytes wav;
        c.build (wav, formatBody (c.tag, c.channels, c.bits), sampleBytes ((size_t) (testFrames * c.channels * c.bits / 8), (int) i));
        const auto file = temp.child ("case" + juce::String ((int) i) + ".wav");
        ASSERT_TRUE (wav.writeTo (file));

        const auto expected = readWithJuce (file);
        // An unreadable file gives an empty buffer, and comparing against that would prove
        // nothing.
        ASSERT_GT (expected.getNumSamples(), 0);
        // Checked both ways: a layout meant for JUCE's reader must be refused by findLayout, not
        // merely decode well.
        EXPECT_EQ (c.direct, takesTheDirectPath (file));

        SampleLibrary library;
        ASSERT_TRUE (library.loadSample (file, {}, "F", false));
        const auto* sample = library.lockedFindSample (file.getFileNameWithoutExtension());
        ASSERT_NE (nullptr, sample);
        EXPECT_TRUE (sameBits (expected, *sample->buffer));
    }
}

// Files as JUCE writes them (with its "JUNK" chunk), at every sample size and both channel
// counts, longer than one decoding chunk.
TEST (PcmWavDecoder, JuceWrittenFilesDecodeToTheSameValues)
{
    TempFolder temp;
    juce::Random random (5);
    for (const int bits : { 16, 24, 32 })
    {
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (bits) + " bits, " + juce::String (channels) + " channels");
            const auto file = temp.child ("written" + juce::String (bits) + "_" + juce::String (channels) + ".wav");
            // The generator ignores channel and frame and draws a fresh value from -1 up to just
            // below 1 on each call.
            ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, channels, 100000,
                                                    [&] (int, int) { return 2.0f * (random.nextFloat() - 0.5f); }, bits));
            EXPECT_TRUE (takesTheDirectPath (file));

            SampleLibrary library;
            ASSERT_TRUE (library.loadSample (file, {}, "F", false));
            EXPECT_TRUE (sameBits (readWithJuce (file), *library.lockedFindSample (file.getFileNameWithoutExtension())->buffer));
        }
    }
}

// Reading from any frame (the library reads in chunks) gives the frames a whole read gives.
TEST (PcmWavDecoder, ReadsFromAnyFrame)
{
    TempFolder temp;
    WavBytes wav;
    plain (wav, formatBody (Tag::pcm, 2, 24), sampleBytes ((size_t) testFrames * 6, 3));
    const auto file = temp.child ("parts.wav");
    ASSERT_TRUE (wav.writeTo (file));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // Has to outlive the reads below, because it owns the input stream they use.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (nullptr, reader);
    const auto layout = PcmWavDecoder::findLayout (*reader->input, *reader);
    ASSERT_TRUE (layout.has_value());

    PcmWavDecoder decoder (*layout);
    juce::AudioBuffer<float> parts (2, testFrames);
    // One decoder serves all four reads: 777 frames from 0, 777 and 1554, then the remaining 670
    // from 2331.
    for (int start = 0; start < testFrames; start += 777)
    {
        // The start is applied twice: here to the place written to, and in read() to the frame
        // read from.
        float* destinations[] { parts.getWritePointer (0, start), parts.getWritePointer (1, start) };
        decoder.read (*reader->input, destinations, start, juce::jmin (777, testFrames - start));
    }
    EXPECT_TRUE (sameBits (readWithJuce (file), parts));
}
