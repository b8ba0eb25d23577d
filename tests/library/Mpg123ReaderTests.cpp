#include <gtest/gtest.h>

#include "TestFiles.h"
#include "library/Mpg123AudioFormat.h"
#include "library/Mpg123Reader.h"
#include "library/SampleLibrary.h"

#include <cmath>
#include <complex>

using testfiles::TempFolder;

namespace
{
// lame adds 576 frames of delay and the decoder 529; the LAME info frame records both.
constexpr int codecDelayFrames = 576 + 529;
constexpr int mpegFrameSamples = 1152;

std::unique_ptr<juce::AudioFormatReader> openMp3 (const juce::File& file)
{
    return std::unique_ptr<juce::AudioFormatReader> (Mpg123AudioFormat().createReaderFor (file.createInputStream().release(), true));
}

juce::AudioBuffer<float> readWhole (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true));
    return buffer;
}

// Amplitude of the sine at `frequency` in [start, start + count) of one channel.
double sineAmplitude (const juce::AudioBuffer<float>& buffer, int channel, double rate, double frequency, int start, int count)
{
    std::complex<double> sum;
    for (int i = start; i < start + count; ++i)
        sum += (double) buffer.getSample (channel, i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / rate);
    return 2.0 * std::abs (sum) / count;
}

// True when every sample is finite and its magnitude below `limit`.
bool isFiniteAndBelow (const juce::AudioBuffer<float>& buffer, float limit)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)) || std::abs (buffer.getSample (ch, i)) >= limit)
                return false;
    return true;
}
} // namespace

// Each test encodes its own files with Debian's lame (scripts/setup installs it).
class Mpg123ReaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! juce::File ("/usr/bin/lame").existsAsFile())
            GTEST_SKIP() << "lame is not installed";
    }

    // A WAV of `frames` with a 440 Hz sine on the left (or only) channel and 660 Hz on the right,
    // encoded as the MP3 `name` with the given lame options.
    juce::File encode (const juce::String& name, double rate, int channels, int frames, juce::StringArray options)
    {
        const auto wav = temp.child (name + ".wav"), mp3 = temp.child (name + ".mp3");
        const auto tone = [rate] (int channel, int frame)
        { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 440.0 : 660.0) * frame / rate); };
        EXPECT_TRUE (testfiles::writeAudioFile (wav, rate, channels, frames, tone, 16) && testfiles::encodeMp3WithLame (wav, mp3, options));
        return mp3;
    }

    juce::MemoryBlock encodedBytes (const juce::String& name, double rate, int channels, int frames, juce::StringArray options)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (encode (name, rate, channels, frames, std::move (options)).loadFileAsData (bytes));
        return bytes;
    }

    TempFolder temp;
};

TEST_F (Mpg123ReaderTest, DecodesRateChannelsExactLengthAndTone)
{
    struct Case { double rate; int channels; const char* kbps; };
    const Case cases[] {
        { 44100.0, 2, "128" }, // MPEG-1
        { 48000.0, 1, "96" },
        { 22050.0, 2, "64" },  // MPEG-2
        { 8000.0, 1, "32" },   // MPEG-2.5 (at a rate whose first frame holds the info frame)
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channels");
        const auto frames = (int) c.rate; // one second
        auto reader = openMp3 (encode ("tone" + juce::String ((int) c.rate), c.rate, c.channels, frames,
                                       { "-b", c.kbps, "--resample", juce::String (c.rate / 1000.0) }));
        ASSERT_NE (nullptr, reader);
        EXPECT_EQ (juce::String ("MP3 file"), reader->getFormatName());
        EXPECT_EQ (c.rate, reader->sampleRate);
        EXPECT_EQ ((unsigned int) c.channels, reader->numChannels);
        EXPECT_TRUE (reader->usesFloatingPointData);
        // The info frame's delay and padding are taken off: the length is the encoded one.
        EXPECT_EQ (frames, reader->lengthInSamples);

        // Aligned with what was encoded (no delay left in front) and at its level.
        const auto buffer = readWhole (*reader);
        const auto middle = frames / 4, span = frames / 2;
        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto frequency = ch == 0 ? 440.0 : 660.0;
            EXPECT_NEAR (0.5, sineAmplitude (buffer, ch, c.rate, frequency, middle, span), 0.03) << "channel " << ch;
            EXPECT_LT (sineAmplitude (buffer, ch, c.rate, ch == 0 ? 660.0 : 440.0, middle, span), 0.02) << "channel " << ch;

            double error = 0.0;
            for (int i = middle; i < middle + span; ++i)
                error += juce::square (buffer.getSample (ch, i) - 0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / c.rate));
            EXPECT_LT (std::sqrt (error / span), 0.05) << "channel " << ch;
        }
    }
}

TEST_F (Mpg123ReaderTest, WithoutInfoFrameKeepsTheCodecDelayAndPadding)
{
    constexpr int frames = 44100;
    auto reader = openMp3 (encode ("untagged", 44100.0, 2, frames, { "-b", "128", "-t" }));
    ASSERT_NE (nullptr, reader);
    // Whole MPEG frames, less the decoder's own delay that mpg123 always removes.
    EXPECT_GE (reader->lengthInSamples, frames);
    EXPECT_LE (reader->lengthInSamples, frames + codecDelayFrames + mpegFrameSamples);
    EXPECT_NEAR (0.5, sineAmplitude (readWhole (*reader), 0, 44100.0, 440.0, frames / 4, frames / 2), 0.03);
}

TEST_F (Mpg123ReaderTest, ReadingInPiecesAnywhereGivesWhatReadingWholeGives)
{
    auto reader = openMp3 (encode ("pieces", 44100.0, 2, 3 * 44100, { "-b", "128" }));
    ASSERT_NE (nullptr, reader);
    const auto whole = readWhole (*reader);
    const auto length = whole.getNumSamples();

    // Forwards, backwards, across MPEG frame edges, before the start and past the end.
    struct Piece { juce::int64 start; int count; };
    const Piece pieces[] { { 100000, 5000 }, { 0, 1 }, { 1151, 3 }, { 77777, 20000 }, { 1, 70000 }, { 131000, 2000 },
                           { length - 10, 40 }, { -30, 100 }, { length + 5, 10 }, { 40000, 1 }, { 40001, 9000 } };

    for (const auto& piece : pieces)
    {
        SCOPED_TRACE ("from " + juce::String (piece.start) + ", " + juce::String (piece.count) + " frames");
        juce::AudioBuffer<float> part (2, piece.count + 8);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (part.getWritePointer (ch), 9.0f, part.getNumSamples());

        // Written at an offset in the destination, leaving what is around it alone.
        ASSERT_TRUE (reader->read (&part, 4, piece.count, piece.start, true, true));
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (9.0f, part.getSample (ch, 3));
            EXPECT_EQ (9.0f, part.getSample (ch, piece.count + 4));
            for (int i = 0; i < piece.count; ++i)
            {
                const auto frame = piece.start + i;
                const auto expected = frame >= 0 && frame < length ? whole.getSample (ch, (int) frame) : 0.0f;
                ASSERT_EQ (expected, part.getSample (ch, 4 + i)) << "channel " << ch << ", frame " << frame;
            }
        }
    }
}

TEST_F (Mpg123ReaderTest, ReadsFromTheStreamsPositionOnAndLeavesTheStreamWhenAskedTo)
{
    const auto bytes = encodedBytes ("position", 44100.0, 1, 10000, { "-b", "64" });

    // The same file after 1000 bytes of another stream: read from where the stream stands.
    juce::MemoryBlock prefixed (1000, true);
    for (size_t i = 0; i < prefixed.getSize(); ++i)
        prefixed[i] = (char) (i * 37);
    prefixed.append (bytes.getData(), bytes.getSize());
    auto* stream = new juce::MemoryInputStream (prefixed, false);
    stream->setPosition (1000);
    std::unique_ptr<juce::AudioFormatReader> reader (Mpg123AudioFormat().createReaderFor (stream, true));
    ASSERT_NE (nullptr, reader);
    EXPECT_EQ (10000, reader->lengthInSamples);
    EXPECT_NEAR (0.5, sineAmplitude (readWhole (*reader), 0, 44100.0, 440.0, 2000, 6000), 0.03);

    // Refused with deleteStreamIfOpeningFails false: the caller's stream is still its own.
    juce::MemoryInputStream garbage (prefixed.getData(), 1000, false);
    EXPECT_EQ (nullptr, Mpg123AudioFormat().createReaderFor (&garbage, false));
    EXPECT_EQ (nullptr, Mpg123AudioFormat().createWriterFor (nullptr, 44100.0, 2, 16, {}, 0));
}

TEST_F (Mpg123ReaderTest, KeepsTheFirstFormatWhenAnotherStreamFollows)
{
    // Stereo 44.1 kHz followed by mono at 44.1 kHz, mono at 22.05 kHz, or a second tagged file:
    // the audio is the first stream's, in its format, read to its end without a failure.
    constexpr int frames = 44100;
    const auto first = encodedBytes ("first", 44100.0, 2, frames, { "-b", "128", "-t" });
    const auto firstTagged = encodedBytes ("firstTagged", 44100.0, 2, frames, { "-b", "128" });
    const auto mono = encodedBytes ("mono", 44100.0, 1, frames, { "-b", "64", "-t" });
    const auto lowRate = encodedBytes ("lowRate", 22050.0, 1, frames / 2, { "-b", "64", "-t", "--resample", "22.05" });

    struct Join { const char* name; const juce::MemoryBlock& head; const juce::MemoryBlock& tail; };
    const Join joins[] { { "then mono", first, mono }, { "then 22.05 kHz", first, lowRate }, { "twice tagged", firstTagged, firstTagged } };
    for (const auto& join : joins)
    {
        SCOPED_TRACE (join.name);
        auto bytes = join.head;
        bytes.append (join.tail.getData(), join.tail.getSize());
        const auto joined = temp.child ("joined.mp3");
        ASSERT_TRUE (joined.replaceWithData (bytes.getData(), bytes.getSize()));

        auto reader = openMp3 (joined);
        ASSERT_NE (nullptr, reader);
        EXPECT_EQ (44100.0, reader->sampleRate);
        EXPECT_EQ (2u, reader->numChannels);
        EXPECT_GE (reader->lengthInSamples, frames);
        EXPECT_LE (reader->lengthInSamples, frames + codecDelayFrames + mpegFrameSamples);
        const auto buffer = readWhole (*reader);
        EXPECT_NE (0.0f, buffer.getSample (1, buffer.getNumSamples() - 1)); // decoded to the last frame
        EXPECT_NEAR (0.5, sineAmplitude (buffer, 1, 44100.0, 660.0, frames / 4, frames / 2), 0.03);
    }
}

TEST_F (Mpg123ReaderTest, RefusesOrSafelyReadsDamagedFiles)
{
    const auto bytes = encodedBytes ("whole", 44100.0, 2, 44100, { "-b", "128" });
    const auto size = bytes.getSize();

    juce::MemoryBlock garbage (4096);
    juce::Random random (25);
    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);

    // Frame headers everywhere with nothing valid behind them.
    juce::MemoryBlock headers;
    for (int i = 0; i < 500; ++i)
        headers.append ("\xff\xfb\x90\x64", 4);

    const juce::String text ("not an mp3 at all, only words");

    struct Case { const char* name; juce::MemoryBlock data; bool mayOpen; };
    const Case cases[] {
        { "empty", {}, false },
        { "garbage", garbage, false },
        { "text", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), false },
        { "headers", headers, true },
        { "first bytes", juce::MemoryBlock (bytes.getData(), 300), true },
        { "half", juce::MemoryBlock (bytes.getData(), size / 2), true },
        { "cut in a frame", juce::MemoryBlock (bytes.getData(), size - 211), true },
        { "tail only", juce::MemoryBlock (static_cast<const char*> (bytes.getData()) + size / 2, size - size / 2), true },
    };

    SampleLibrary library;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.child (juce::String (c.name).replaceCharacter (' ', '_') + ".mp3");
        ASSERT_TRUE (c.data.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.data.getData(), c.data.getSize()));

        auto reader = openMp3 (file);
        if (reader == nullptr)
            continue;
        EXPECT_TRUE (c.mayOpen);
        EXPECT_LE (reader->lengthInSamples, 44100 + mpegFrameSamples);
        EXPECT_TRUE (isFiniteAndBelow (readWhole (*reader), 4.0f));

        library.loadSample (file, {}, "Damaged", false);
    }
    EXPECT_FALSE (library.loadSample (temp.child ("garbage.mp3"), {}, "Damaged", false));
}

// The crafted intensity-stereo frame that made JUCE's own decoder write past its band buffer
// (the first byte of the kept fuzz input picks the extension; the file is the rest).
TEST (Mpg123ReaderInput, ReadsTheIntensityStereoOverrunSafely)
{
    juce::MemoryBlock input;
    ASSERT_TRUE (juce::File (ORVEL_FUZZ_CORPUS_DIR "/AudioFileFuzz/mp3-intensity-stereo-overrun").loadFileAsData (input));
    ASSERT_GT (input.getSize(), 1u);

    TempFolder temp;
    const auto file = temp.child ("overrun.mp3");
    ASSERT_TRUE (file.replaceWithData (static_cast<const char*> (input.getData()) + 1, input.getSize() - 1));

    if (auto reader = openMp3 (file))
    {
        EXPECT_TRUE (isFiniteAndBelow (readWhole (*reader), 4.0f));
    }

    SampleLibrary library;
    library.loadSample (file, {}, "Overrun", false);
}
