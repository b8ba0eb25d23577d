/*
 * Drives SampleLibrary from files on disk to its lookups, with each test building its own
 * temporary folder and library. Audio goes in through loadSample or, guided by a folder's
 * samples_data.json, through loadFolder; the tests then inspect the stored LibrarySample: frames,
 * pitch classes, folder key and the 200-point overview. Names are shared by the whole library and
 * the first load keeps its name, so files inside one test need distinct names unless the clash is
 * the point. Further tests cover the calls meant for the audio thread, which must neither wait for
 * the lock nor allocate, and the static helpers that order names and list folders.
 */
#include <gtest/gtest.h>

#include "AllocationCounter.h"
#include "TestFiles.h"
#include "library/HarmonyFitting.h"
#include "library/SampleLibrary.h"

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <thread>

using testfiles::TempFolder;

namespace
{
// Holds no three neighbouring semitones, so a sample with pitch classes { 1, 2, 3 } cannot be
// transposed into it, while { 0, 4, 7 } fits as it stands. The lookup tests rest on that contrast.
const HarmonyPitches cMajor { 0, 2, 4, 5, 7, 9, 11 };

// The file's extension picks the format. The default of 441 frames is 10 ms at 44100 Hz, enough
// where a test cares about names and not about sound.
bool writeTone (const juce::File& file, int frames = 441, int channels = 1, double rate = 44100.0)
{
    return testfiles::writeAudioFile (file, rate, channels, frames, testfiles::sine (440.0, rate));
}

// Frequency from the rises of channel 0 through +-0.1 (quiet noise, such as a lossy codec's
// leading silence, does not count).
double estimateFrequency (const LibrarySample& sample)
{
    const auto* data = sample.buffer->getReadPointer (0);
    const auto frames = sample.getNumFrames();
    int first = -1, last = -1, rises = 0;
    bool low = false;
    for (int i = 0; i < frames; ++i)
    {
        // The signal must fall below -0.1 before a climb above 0.1 counts, so wobble around zero
        // gives no extra rises.
        if (data[i] < -0.1f)
            low = true;
        else if (low && data[i] > 0.1f)
        {
            low = false;
            if (first < 0)
                first = i;
            last = i;
            ++rises;
        }
    }
    // A number of rises spans one period fewer. Eleven rises over 1002 frames at 44100 Hz give 10
    // * 44100 / 1002 = 440.1 Hz. With fewer than two there is no distance to divide by, and the
    // result is 0.
    return rises > 1 ? (rises - 1) * sample.sampleRate / (last - first) : 0.0;
}

// Overwrites the size field of the WAV file's "data" chunk, as an unfinished recording leaves it.
void patchWavDataSize (const juce::File& file, juce::uint32 size)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    // Starts past the 12 bytes of the RIFF header and goes byte by byte, not chunk by chunk. The
    // bound keeps both the name and the four size bytes inside the file.
    for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
    {
        if (std::memcmp (data + i, "data", 4) == 0)
        {
            const auto le = juce::ByteOrder::swapIfBigEndian (size);
            std::memcpy (data + i + 4, &le, 4);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return;
        }
    }
    FAIL() << "no data chunk";
}

// Overwrites the total sample count of a FLAC file's STREAMINFO (36 bits from bit 108 of the
// block that follows "fLaC" and the 4-byte block header).
void patchFlacTotalSamples (const juce::File& file, juce::uint64 total)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The marker, the block header and the 34 bytes of STREAMINFO make 42, so every byte patched
    // below exists.
    ASSERT_GT (bytes.getSize(), 42u);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    ASSERT_EQ (0, std::memcmp (data, "fLaC", 4));
    // Bit 108 lies in byte 13 of the block, byte 21 of the file. Its upper half belongs to another
    // field and is kept; the lower half takes the top 4 of the 36 bits. The other 32 follow with
    // the highest byte first: 172800000, or 0x0A4CB800, becomes 0A 4C B8 00.
    data[21] = (juce::uint8) ((data[21] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        data[22 + i] = (juce::uint8) (total >> (24 - 8 * i));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

void makeFifo (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // Opening a pipe for reading normally waits until somebody writes. A loader that opened this
    // one like a plain file would hang the test instead of failing it.
    ASSERT_EQ (0, ::mkfifo (file.getFullPathName().toRawUTF8(), 0600));
}
} // namespace

// The same generator writes the file and later gives the expected values. Lossless formats are
// compared frame by frame, the lossy one by frequency, since its samples may differ.
TEST (SampleLibrary, DecodesEveryFormatWithItsLengthRateAndChannels)
{
    TempFolder temp;
    struct Case { const char* name; double rate; int channels, frames; bool lossless; };
    const Case cases[] = {
        { "wav tone.wav", 48000.0, 2, 4800, true },
        { "aiff tone.aiff", 44100.0, 1, 1000, true },
        { "aif tone.aif", 22050.0, 2, 300, true },
        { "flac tone.flac", 96000.0, 2, 2205, true },
        { "LOUD.WAV", 44100.0, 1, 441, true },
        { "ogg tone.ogg", 44100.0, 2, 22050, false },
    };

    SampleLibrary library;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.child (c.name);
        const auto generator = testfiles::sine (440.0, c.rate);
        ASSERT_TRUE (testfiles::writeAudioFile (file, c.rate, c.channels, c.frames, generator));
        ASSERT_TRUE (library.loadSample (file, {}, "Formats", false));

        const auto* sample = library.lockedFindSample (SampleLibrary::sampleNameForFile (file));
        ASSERT_NE (nullptr, sample);
        EXPECT_EQ (file, sample->file);
        EXPECT_EQ (juce::String ("Formats"), sample->folderKey);
        EXPECT_EQ (c.rate, sample->sampleRate);
        EXPECT_EQ (c.channels, sample->numChannels);
        EXPECT_EQ (c.channels, sample->buffer->getNumChannels());
        EXPECT_EQ (c.frames, sample->getNumFrames());
        // The number of points does not depend on the length: 300 frames and 22050 frames both
        // give 200.
        EXPECT_EQ (200u, sample->overview.size());
        EXPECT_NEAR (0.5f, *std::max_element (sample->overview.begin(), sample->overview.end()), 0.05f);

        if (c.lossless)
        {
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < c.frames; i += 7)
                    ASSERT_NEAR (generator (ch, i), sample->buffer->getSample (ch, i), 1e-4) << "frame " << i;
        }
        else
        {
            EXPECT_NEAR (440.0, estimateFrequency (*sample), 440.0 * 0.02);
        }
    }

    // Each file needs its own name without the extension for this count. Two files both called
    // "tone" would leave one sample.
    EXPECT_EQ (juce::numElementsInArray (cases), library.getNumSamplesInFolder ("Formats"));
}

TEST (SampleLibrary, DecodesMp3)
{
    TempFolder temp;
    const auto wav = temp.child ("source.wav");
    const auto mp3 = temp.child ("song.mp3");
    ASSERT_TRUE (testfiles::writeAudioFile (wav, 44100.0, 2, 44100, testfiles::sine (440.0, 44100.0), 16));
    // Without the encoder there is no MP3 to read, so the test is skipped rather than failed.
    if (! testfiles::encodeMp3WithLame (wav, mp3))
        GTEST_SKIP() << "lame is not installed; MP3 decoding untested";

    SampleLibrary library;
    ASSERT_TRUE (library.loadSample (mp3, {}, "Mp3", false));
    const auto* sample = library.lockedFindSample ("song");
    ASSERT_NE (nullptr, sample);
    EXPECT_EQ (44100.0, sample->sampleRate);
    EXPECT_EQ (2, sample->numChannels);
    EXPECT_NEAR (44100, sample->getNumFrames(), 3000); // encoder delay and padding
    EXPECT_NEAR (440.0, estimateFrequency (*sample), 440.0 * 0.02);
}

// Covers contents that are no audio, a file without frames, an absurd length, things that are no
// regular file, a missing file and an empty path. Each must return false and leave neither a name
// nor a folder entry.
TEST (SampleLibrary, RefusesBrokenAndHostileFilesWithoutCrashing)
{
    TempFolder temp;
    SampleLibrary library;

    const auto junk = temp.child (".wav");
    junk.replaceWithText ("RIFF but not really a wave file at all");
    const auto text = temp.child ("notes.flac");
    text.replaceWithText ("fLaC? no");
    const auto empty = temp.child ("empty.wav");
    empty.create();
    const auto silent = temp.child ("silent.wav");
    ASSERT_TRUE (writeTone (silent, 0));

    // An unfinished recording whose data chunk claims nearly 4 GB: refused, not allocated.
    const auto unfinished = temp.child ("unfinished.wav");
    // 4410 real frames. At 6 bytes a frame, the size patched in next would mean 4294967280 / 6 =
    // 715827880 frames.
    ASSERT_TRUE (writeTone (unfinished, 4410, 2));
    patchWavDataSize (unfinished, 0xfffffff0u);

    const auto fifo = temp.child ("pipe.wav");
    makeFifo (fifo);
    const auto directory = temp.child ("dir.wav");
    directory.createDirectory();

    for (const auto& file : { junk, text, empty, silent, unfinished, fifo, directory, temp.child ("missing.wav"), juce::File() })
    {
        EXPECT_FALSE (library.loadSample (file, {}, "Bad", false)) << file.getFullPathName();
        EXPECT_EQ (nullptr, library.lockedFindSample (SampleLibrary::sampleNameForFile (file)));
    }
    EXPECT_EQ (0, library.getNumSamplesInFolder ("Bad"));
}

// The counterpart of the refused 4 GB claim: a length beyond the end of the file is not in itself
// a reason to refuse. Here 144000 bytes are claimed and the sample still loads.
TEST (SampleLibrary, TruncatedWavLoadsWhatTheFileHolds)
{
    TempFolder temp;
    const auto file = temp.child ("cut.wav");
    ASSERT_TRUE (writeTone (file, 1000, 1)); // 24-bit mono: 3 bytes a frame
    patchWavDataSize (file, 48000 * 3);      // claims a second, holds 1000 frames

    SampleLibrary library;
    ASSERT_TRUE (library.loadSample (file, {}, "Cut", false));
    const auto* sample = library.lockedFindSample ("cut");
    ASSERT_NE (nullptr, sample);
    EXPECT_GE (sample->getNumFrames(), 1000);
    // The frame count may come from the whole file's size, so header bytes can pass for audio. 64
    // extra frames leave room for 192 such bytes.
    EXPECT_LE (sample->getNumFrames(), 1000 + 64); // at most the header's bytes counted as frames
}

// A small compressed file whose header claims far more than it holds costs no more memory than
// the frames it really decodes, and gains no silence.
TEST (SampleLibrary, CompressedFileClaimingHoursTakesOnlyWhatItDecodes)
{
    TempFolder temp;
    constexpr int realFrames = 1500;
    const auto generator = testfiles::sine (440.0, 48000.0);

    // 30000000 frames are 625 seconds at 48000 Hz, and the second claim is an hour. As mono floats
    // they would take 120 MB and 691 MB, against 6000 bytes for the 1500 real frames.
    for (const juce::uint64 claimed : { (juce::uint64) 30000000, (juce::uint64) 48000 * 3600 })
    {
        SCOPED_TRACE (juce::String ((juce::int64) claimed));
        const auto file = temp.child ("claim" + juce::String ((juce::int64) claimed) + ".flac");
        ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, 1, realFrames, generator, 16));
        EXPECT_LT (file.getSize(), 4096);
        patchFlacTotalSamples (file, claimed);

        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (nullptr, reader);
        // Shows that a reader believes the false length. Without this check a patch that missed
        // its field would let the rest pass for nothing.
        ASSERT_EQ ((juce::int64) claimed, reader->lengthInSamples) << "the header was patched";
        reader.reset();

        SampleLibrary library;
        ASSERT_TRUE (library.loadSample (file, {}, "Claims", false));

        const auto* sample = library.lockedFindSample (SampleLibrary::sampleNameForFile (file));
        ASSERT_NE (nullptr, sample);
        EXPECT_LE (sample->getNumFrames(), realFrames);
        EXPECT_GE (sample->getNumFrames(), realFrames - 16);
        // A buffer filled up to the claimed length would end in zeros, while the tone is not at
        // zero where it stops.
        EXPECT_NE (0.0f, sample->buffer->getSample (0, sample->getNumFrames() - 1)) << "no silence added";
        for (int i = 0; i < sample->getNumFrames(); i += 11)
            ASSERT_NEAR (generator (0, i), sample->buffer->getSample (0, i), 1e-3) << "frame " << i;
    }
}

// One folder mixes entries that must load with entries that must be left out, and a bad entry must
// not stop the good ones. What loads is decided by the description and the "Samples" folder
// together: a file without an entry or an entry without a usable file gives nothing.
TEST (SampleLibrary, LoadsWhatIsLoadableFromAMessyFolder)
{
    TempFolder temp;
    const auto folder = temp.child ("Pads");
    const auto samples = folder.getChildFile ("Samples"); // any case
    ASSERT_TRUE (samples.createDirectory());

    ASSERT_TRUE (writeTone (samples.getChildFile ("Pad C.flac")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("Lead.WAV")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("Bass.Wav")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("kick 10.aiff")));
    // Written after "kick 10" but expected before it, so neither creation order nor plain text
    // order gives the right list.
    ASSERT_TRUE (writeTone (samples.getChildFile ("kick 9.aiff")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("Tone.ogg")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("Bad.wav")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("Fallback.wav")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("sub/Deep.wav")));
    ASSERT_TRUE (writeTone (samples.getChildFile ("Huge.wav"), 4410, 2));
    patchWavDataSize (samples.getChildFile ("Huge.wav"), 0xfffffff0u);
    samples.getChildFile ("junk.wav").replaceWithText ("junk");
    samples.getChildFile (".wav").replaceWithText ("junk");
    samples.getChildFile ("voice.m4a").replaceWithText ("junk");
    makeFifo (samples.getChildFile ("fifo.wav"));
    ASSERT_TRUE (writeTone (folder.getChildFile ("Stray.wav")));   // beside "Samples": not found
    ASSERT_TRUE (writeTone (folder.getChildFile ("Outside.wav")));
    ASSERT_TRUE (writeTone (temp.child ("Elsewhere.wav")));

    // "Pad C.wav" finds a .flac, so the extension in a key does not bind. Names starting with an
    // underscore are not samples. In "Tone.ogg" 2.9 is cut to 2 and 1e300 is dropped; "Bad" has
    // nothing left once 12 and -1 are gone and does not load, though an empty list does.
    // "Fallback" has a string where an array belongs, so its note names are used. The "../" and
    // absolute keys point at real audio outside "Samples" and must not reach it.
    const auto description = juce::String (R"({
        "_library_type": "loop",
        "_comment": {"pitch_classes": [1]},
        "Pad C.wav": {"pitch_classes": [0, 4, 7]},
        "Lead": {"note_names": ["A", "C#", "E"]},
        "Bass": {},
        "kick 10": {"pitch_classes": []},
        "kick 9": {"pitch_classes": []},
        "Tone.ogg": {"pitch_classes": [2.9, 1e300, 11]},
        "Bad": {"pitch_classes": [12, -1]},
        "Fallback": {"pitch_classes": "0", "note_names": ["D"]},
        "sub/Deep": {"pitch_classes": [5]},
        "Huge": {},
        "junk": {},
        ".wav": {},
        "voice": {},
        "fifo": {},
        "Stray": {},
        "Missing": {},
        "../Outside.wav": {},
        "ABSOLUTE": {},
        "not an entry": 5
    })").replace ("ABSOLUTE", temp.child ("Elsewhere.wav").getFullPathName());
    folder.getChildFile ("samples_data.json").replaceWithText (description);

    SampleLibrary library;
    // Success means that something loaded, not that every entry did.
    EXPECT_TRUE (library.loadFolder (folder, "Pads"));

    // "Deep" comes from a subfolder and is listed without its path. Capitals do not matter for the
    // order, so "kick" stands between "Fallback" and "Lead".
    const juce::StringArray expected { "Bass", "Deep", "Fallback", "kick 9", "kick 10", "Lead", "Pad C", "Tone" };
    EXPECT_EQ (expected, library.getSampleNamesInFolder ("Pads"));
    EXPECT_EQ (expected.size(), library.getNumSamplesInFolder ("Pads"));

    struct Pitch { const char* name; std::vector<int> pitchClasses; };
    // "Lead" keeps the order of its note names: A, C#, E gives 9, 1, 4, unsorted.
    const Pitch pitches[] = {
        { "Pad C", { 0, 4, 7 } }, { "Lead", { 9, 1, 4 } }, { "Bass", {} }, { "kick 9", {} },
        { "Tone", { 2, 11 } }, { "Fallback", { 2 } }, { "Deep", { 5 } },
    };
    for (const auto& p : pitches)
    {
        const auto* sample = library.lockedFindSample (p.name);
        ASSERT_NE (nullptr, sample) << p.name;
        EXPECT_EQ (p.pitchClasses, sample->pitchClasses) << p.name;
    }
    EXPECT_EQ (samples.getChildFile ("Pad C.flac"), library.lockedFindSample ("Pad C")->file);
    EXPECT_EQ (samples.getChildFile ("Lead.WAV"), library.lockedFindSample ("Lead")->file);

    for (auto absent : { "Bad", "Huge", "junk", ".wav", "voice", "fifo", "Stray", "Outside", "Elsewhere" })
        EXPECT_EQ (nullptr, library.lockedFindSample (absent)) << absent;

    // Loading again changes nothing and still succeeds.
    EXPECT_TRUE (library.loadFolder (folder, "Pads"));
    EXPECT_EQ (expected, library.getSampleNamesInFolder ("Pads"));
}

// Four ways to get false: no description, a description whose top level is an array, one that
// names no existing file, and no folder at all. The valid "a.wav" must not be picked up in any of
// them.
TEST (SampleLibrary, FolderWithoutADescriptionObjectLoadsNothing)
{
    TempFolder temp;
    const auto folder = temp.child ("Plain");
    ASSERT_TRUE (writeTone (folder.getChildFile ("a.wav")));

    SampleLibrary library;
    EXPECT_FALSE (library.loadFolder (folder, "Plain"));
    folder.getChildFile ("samples_data.json").replaceWithText ("[{\"a\": {}}]");
    EXPECT_FALSE (library.loadFolder (folder, "Plain"));
    folder.getChildFile ("samples_data.json").replaceWithText ("{\"b\": {}}");
    EXPECT_FALSE (library.loadFolder (folder, "Plain"));
    EXPECT_FALSE (library.loadFolder (temp.child ("Nowhere"), "Nowhere"));
    EXPECT_EQ (0, library.getNumSamplesInFolder ("Plain"));
}

TEST (SampleLibrary, FirstLoadOfANameWinsAndIsNeverReplaced)
{
    TempFolder temp;
    const auto a = temp.child ("A/kick.wav");
    const auto b = temp.child ("B/kick.wav");
    ASSERT_TRUE (writeTone (a, 100));
    ASSERT_TRUE (writeTone (b, 200));

    SampleLibrary library;
    ASSERT_TRUE (library.loadSample (a, { 0 }, "A", false));
    const auto* first = library.lockedFindSample ("kick");
    // Returns true although nothing is stored, because a sample of that name is there. The caller
    // cannot tell from the result that the file, pitch classes and folder key it passed were
    // ignored.
    ASSERT_TRUE (library.loadSample (b, { 7 }, "B", false));

    // The same address, not just equal contents: pointers handed out earlier stay valid when the
    // name is loaded again.
    EXPECT_EQ (first, library.lockedFindSample ("kick"));
    EXPECT_EQ (juce::String ("A"), first->folderKey);
    EXPECT_EQ (100, first->getNumFrames());
    EXPECT_EQ (std::vector<int> { 0 }, first->pitchClasses);
    EXPECT_EQ (juce::StringArray { "kick" }, library.getSampleNamesInFolder ("A"));
    EXPECT_TRUE (library.getSampleNamesInFolder ("B").isEmpty());
    EXPECT_EQ (0, library.getNumSamplesInFolder ("B"));
}

TEST (SampleLibrary, SingleSampleReadsItsFoldersDescription)
{
    TempFolder temp;
    const auto folder = temp.child ("Keys");
    ASSERT_TRUE (folder.createDirectory());
    // "organ.wav" has to serve "Organ.flac", so the lookup must try more than the exact name.
    // "Harp" has an entry so that the load with the flag off can show that it is ignored.
    folder.getChildFile ("samples_data.json").replaceWithText (R"({
        "Piano": {"pitch_classes": [0, 4]},
        "organ.wav": {"note_names": ["G"]},
        "Harp": {"pitch_classes": [9]}
    })");
    for (auto name : { "Piano.wav", "Organ.flac", "Harp.wav" })
        ASSERT_TRUE (writeTone (folder.getChildFile ("samples").getChildFile (name)));
    ASSERT_TRUE (writeTone (folder.getChildFile ("Beside.wav")));

    SampleLibrary library;
    ASSERT_TRUE (library.loadSample (folder.getChildFile ("samples/Piano.wav"), {}, "Keys", true));
    ASSERT_TRUE (library.loadSample (folder.getChildFile ("samples/Organ.flac"), {}, "Keys", true));
    ASSERT_TRUE (library.loadSample (folder.getChildFile ("samples/Harp.wav"), {}, "Keys", false));
    // With the flag on and no entry for the name, the load still succeeds and the pitch classes
    // passed in stay as they are, here empty.
    ASSERT_TRUE (library.loadSample (folder.getChildFile ("Beside.wav"), {}, "Keys", true));

    EXPECT_EQ ((std::vector<int> { 0, 4 }), library.lockedFindSample ("Piano")->pitchClasses);
    EXPECT_EQ ((std::vector<int> { 7 }), library.lockedFindSample ("Organ")->pitchClasses);   // lower-case name + ".wav"
    EXPECT_TRUE (library.lockedFindSample ("Harp")->pitchClasses.empty());                    // not asked to read
    EXPECT_TRUE (library.lockedFindSample ("Beside")->pitchClasses.empty());                  // no entry
}

// A block is the frame count divided by 200, rounded down but at least 1, and each point is the
// largest absolute value in its block. For 45678 frames a block has 228, so a spike at 45000 lands
// in point 45000 / 228 = 197.
TEST (SampleLibrary, OverviewHoldsTwoHundredPeaks)
{
    // An expectedPoint of -1 matches no index, so all 200 points must be 0.
    struct Case { int frames; int spikeAt; float spike; int expectedPoint; };
    const Case cases[] = {
        { 100, 99, 0.9f, 99 },    // block 1: the last 100 points stay 0
        { 1000, 7, -0.8f, 1 },    // block 5: the absolute value counts
        { 1001, 1000, 1.0f, -1 }, // beyond 200 blocks: not looked at
        { 45678, 45000, 0.7f, 197 },
    };

    for (const auto& c : cases)
    {
        LibrarySample sample;
        sample.buffer = std::make_unique<juce::AudioBuffer<float>> (2, c.frames);
        sample.buffer->clear();
        // The spike sits in the second channel while the first is silent, so a peak taken from
        // channel 0 alone would fail.
        sample.buffer->setSample (1, c.spikeAt, c.spike);
        sample.computeOverview();

        ASSERT_EQ (200u, sample.overview.size());
        for (int k = 0; k < 200; ++k)
            EXPECT_EQ (k == c.expectedPoint ? std::abs (c.spike) : 0.0f, sample.overview[(size_t) k]) << c.frames << " point " << k;
    }

    // No buffer and a buffer without frames both leave the list empty rather than 200 zeros.
    LibrarySample empty;
    empty.computeOverview();
    EXPECT_TRUE (empty.overview.empty());
    empty.buffer = std::make_unique<juce::AudioBuffer<float>> (1, 0);
    empty.computeOverview();
    EXPECT_TRUE (empty.overview.empty());
}

TEST (SampleLibrary, OverviewTakenWhileDecodingMatchesTheWholeBuffer)
{
    TempFolder temp;
    const auto file = temp.child ("long.wav");
    juce::Random random (7);
    // 150001 frames make blocks of 750, and 200 * 750 = 150000 leaves one frame over. The length
    // also makes it likely that a peak block is cut by the border between two decoding steps.
    std::vector<float> noise (150001);
    for (auto& v : noise)
        v = random.nextFloat() * 2.0f - 1.0f;
    ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, 2, (int) noise.size(),
                                            [&] (int ch, int i) { return noise[(size_t) i] * (ch == 0 ? 0.5f : 0.25f); }));

    SampleLibrary library;
    ASSERT_TRUE (library.loadSample (file, {}, "Long", false));
    auto* sample = library.lockedFindSample ("long");
    ASSERT_NE (nullptr, sample);
    ASSERT_EQ ((int) noise.size(), sample->getNumFrames());

    // A copy, since computeOverview() writes its result into the same member.
    const auto decoded = sample->overview;
    sample->computeOverview();
    EXPECT_EQ (sample->overview, decoded);
}

// n1 and n3 can never fit C major, which leaves n2 at index 1 as the one right answer. The index
// handed back is the one after the pick, ready to be the next call's start.
TEST (SampleLibrary, FindsTheNextFittingSampleAndRandomNames)
{
    TempFolder temp;
    SampleLibrary library;
    for (auto name : { "n1", "n2", "n3" })
        ASSERT_TRUE (writeTone (temp.child (juce::String (name) + ".wav")));
    ASSERT_TRUE (library.loadSample (temp.child ("n1.wav"), { 1, 2, 3 }, "F", false));
    ASSERT_TRUE (library.loadSample (temp.child ("n2.wav"), { 0, 4, 7 }, "F", false));
    ASSERT_TRUE (library.loadSample (temp.child ("n3.wav"), { 1, 2, 3 }, "F", false));

    // t is the expected transposition in semitones and next the index the call must write.
    struct Case { const char* key; int start; HarmonyPitches harmony; juce::String name; double t; int next; };
    // From start 2 the search goes n3, n1, n2 and hands back 2. In the third case { 0, 4, 7 }
    // moved up by 2 is { 2, 6, 9 }, so n2 fits with 2.0. A harmony of the single pitch 5 cannot
    // hold three different ones. An index outside the list, such as 5, -3 or 9, counts as 0, and
    // an unknown folder also gives 0.
    const Case cases[] = {
        { "F", 5, cMajor, "n2", 0.0, 2 },     // start out of range becomes 0; the second fits
        { "F", 2, cMajor, "n2", 0.0, 2 },     // wraps round
        { "F", -3, { 2, 6, 9 }, "n2", 2.0, 2 },
        { "F", 1, { 5 }, "", 0.0, 1 },        // nothing fits: next stays at start
        { "F", 9, { 5 }, "", 0.0, 0 },
        { "Unknown", 2, cMajor, "", 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        // A value no case expects, so a path that leaves the index unwritten is noticed.
        int next = -99;
        const auto pick = library.findNextFittingSample (c.key, c.start, c.harmony, next);
        EXPECT_EQ (c.name, pick.name) << c.key << " " << c.start;
        EXPECT_EQ (c.t, pick.transposition) << c.key << " " << c.start;
        EXPECT_EQ (c.next, next) << c.key << " " << c.start;
    }

    // If the three names are equally likely, the chance that 200 picks miss one of them is about 3
    // * (2/3)^200, far too small to matter.
    std::set<juce::String> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert (library.pickRandomSampleName ("F"));
    EXPECT_EQ ((std::set<juce::String> { "n1", "n2", "n3" }), seen);
    EXPECT_TRUE (library.pickRandomSampleName ("Unknown").isEmpty());
}

TEST (SampleLibrary, AudioThreadLookupsSkipWhileAnotherThreadHoldsTheLock)
{
    TempFolder temp;
    SampleLibrary library;
    ASSERT_TRUE (writeTone (temp.child ("held.wav")));
    ASSERT_TRUE (library.loadSample (temp.child ("held.wav"), { 0 }, "H", false));

    std::atomic<bool> locked { false }, release { false }, released { false };
    // Takes the lock, reports it and keeps it until told to let go. The flag "released" is set
    // while the lock is still held, so whoever gets the lock afterwards must see it as true.
    std::thread holder ([&]
    {
        const juce::SpinLock::ScopedLockType sl (library.lock);
        locked = true;
        while (! release)
            std::this_thread::yield();
        // Gives the main thread time to run into the held lock, so that its call really has to
        // wait.
        juce::Thread::sleep (20);
        released = true;
    });
    // Without this wait the lookups could run before the lock is taken and find the sample.
    while (! locked)
        std::this_thread::yield();

    // One try each: nothing found, nothing picked, the start index kept.
    EXPECT_EQ (nullptr, library.tryFindSample ("held"));
    int next = -1;
    EXPECT_TRUE (library.findNextFittingSample ("H", 0, cMajor, next).name.isEmpty());
    EXPECT_EQ (0, next);
    EXPECT_TRUE (library.pickRandomSampleName ("H").isEmpty());

    // The message thread waits for the lock.
    release = true;
    // Must return 1, not 0 as a single try would. The check of "released" then shows that the call
    // came back after the other thread was done.
    EXPECT_EQ (1, library.getNumSamplesInFolder ("H"));
    EXPECT_TRUE (released);
    holder.join();

    // The same calls succeed once the lock is free, so the empty results above came from the lock
    // and not from missing data.
    EXPECT_NE (nullptr, library.tryFindSample ("held"));
    EXPECT_EQ (juce::String ("held"), library.findNextFittingSample ("H", 0, cMajor, next).name);
}

TEST (SampleLibrary, AudioThreadCallsAllocateNothing)
{
    TempFolder temp;
    SampleLibrary library;
    ASSERT_TRUE (writeTone (temp.child ("a.wav")));
    ASSERT_TRUE (writeTone (temp.child ("b.wav")));
    ASSERT_TRUE (library.loadSample (temp.child ("a.wav"), { 1, 2, 3 }, "K", false));
    ASSERT_TRUE (library.loadSample (temp.child ("b.wav"), { 0, 4, 7 }, "K", false));
    // Made before counting starts, because building a juce::String from a literal allocates.
    const juce::String a ("a"), key ("K"), unknown ("none");

    int next = 0, found = 0;
    // Counting begins here, so the files, the loads and the strings above are left out.
    allocationcount::Scope allocations;
    for (int i = 0; i < 10; ++i)
    {
        found += library.tryFindSample (a) != nullptr;
        found += library.findNextFittingSample (key, i, cMajor, next).name.isNotEmpty();
        found += library.findNextFittingSample (unknown, i, cMajor, next).name.isNotEmpty();
        found += library.pickRandomSampleName (key).isNotEmpty();
    }
    EXPECT_EQ (0, allocations.count());
    // Three of the four calls find something in each of the ten rounds, and the unknown folder
    // adds nothing. This proves that the calls did their full work and did not stay free of
    // allocations by giving up early.
    EXPECT_EQ (30, found);
}

TEST (SampleLibrary, ClearFreesEverything)
{
    TempFolder temp;
    SampleLibrary library;
    ASSERT_TRUE (writeTone (temp.child ("a.wav")));
    ASSERT_TRUE (library.loadSample (temp.child ("a.wav"), {}, "K", false));
    library.clear();
    EXPECT_EQ (nullptr, library.lockedFindSample ("a"));
    EXPECT_EQ (0, library.getNumSamplesInFolder ("K"));
    // Loading the same name under another key tells whether it was really forgotten: a leftover
    // entry would win and keep "K".
    EXPECT_TRUE (library.loadSample (temp.child ("a.wav"), {}, "K2", false));
    EXPECT_EQ (juce::String ("K2"), library.lockedFindSample ("a")->folderKey);
}

TEST (SampleLibrary, NamesNotesAndNaturalOrder)
{
    struct NameCase { const char* path; const char* name; };
    // Just the last extension goes, so "a.b.wav" becomes "a.b". A dot at the very start belongs to
    // the name, and a dot in a folder's name does not count.
    for (const auto& c : { NameCase { "/x/kick.wav", "kick" }, NameCase { "/x/.wav", ".wav" }, NameCase { "/x/noext", "noext" },
                           NameCase { "/x/a.b.wav", "a.b" }, NameCase { "/x.y/noext", "noext" }, NameCase { "/x/Pad C.WAV", "Pad C" } })
        EXPECT_EQ (juce::String (c.name), SampleLibrary::sampleNameForFile (juce::File (c.path))) << c.path;

    struct NoteCase { const char* text; int pc; };
    // The letter may be in either case, followed by # or s for sharp, b or f for flat; octave
    // digits are ignored. The result wraps: "Cf" is 0 - 1, so 11, and "B#" is 11 + 1, so 0. An
    // unknown second character is skipped, as in "Ax7", and text without a note letter gives -1.
    for (const auto& c : { NoteCase { "", -1 }, NoteCase { "C", 0 }, NoteCase { "Bb3", 10 }, NoteCase { "Cs", 1 }, NoteCase { "Cf", 11 },
                           NoteCase { "E4", 4 }, NoteCase { "H", -1 }, NoteCase { "g#", 8 }, NoteCase { "B#", 0 }, NoteCase { "eb", 3 },
                           NoteCase { "Ax7", 9 }, NoteCase { "1", -1 } })
        EXPECT_EQ (c.pc, SampleLibrary::noteNameToPitchClass (c.text)) << c.text;

    struct OrderCase { const char* a; const char* b; bool aFirst, bFirst; };
    // Digits compare by value, letters without regard to case. Leading zeros decide when all else
    // is equal: "a1" comes before "a01", yet "a01" before "a1b", because there the text runs out
    // first. The 20-digit numbers do not fit in 64 bits, so a comparison that parsed them into an
    // integer would go wrong.
    const OrderCase orders[] = {
        { "x9", "x10", true, false }, { "Track 2", "track 10", true, false }, { "a1", "a01", true, false },
        { "abc", "ABC", false, false }, { "a", "ab", true, false }, { "a1a", "a1b", true, false },
        { "a01", "a1b", true, false }, { "a1a", "a01", false, true },
        { "x99999999999999999999", "x100000000000000000000", true, false },
        { "x007", "x7", false, true }, { "b", "a", false, true }, { "", "a", true, false }, { "", "", false, false },
    };
    for (const auto& c : orders)
    {
        EXPECT_EQ (c.aFirst, SampleLibrary::compareNatural (c.a, c.b)) << c.a << " < " << c.b;
        EXPECT_EQ (c.bFirst, SampleLibrary::compareNatural (c.b, c.a)) << c.b << " < " << c.a;
    }
}

// std::sort has undefined behaviour with a comparison that breaks these rules, and breaking ties
// by zeros or case is an easy way to do so. Checked over all triples of 60 texts: nothing precedes
// itself, no pair precedes both ways, and both "less" and "equivalent" carry over from a to c
// through b.
TEST (SampleLibrary, NaturalOrderIsAStrictWeakOrder)
{
    juce::StringArray texts;
    juce::Random random (99);
    // Few pieces, mostly digits with and without zeros, so that many texts differ in zeros or case
    // alone.
    const char* const pieces[] = { "a", "A", "b", "0", "1", "01", "001", "10", "9", " ", "_", "x" };
    for (int i = 0; i < 60; ++i)
    {
        juce::String text;
        // Counts down to 0 inclusive: nextInt (4) gives 0 to 3, so a text has one to four pieces.
        for (int n = random.nextInt (4); n >= 0; --n)
            text << pieces[random.nextInt (juce::numElementsInArray (pieces))];
        texts.add (text);
    }

    const auto less = SampleLibrary::compareNatural;
    const auto equivalent = [&] (const juce::String& x, const juce::String& y) { return ! less (x, y) && ! less (y, x); };
    for (const auto& a : texts)
    {
        ASSERT_FALSE (less (a, a)) << a;
        for (const auto& b : texts)
        {
            ASSERT_FALSE (less (a, b) && less (b, a)) << a << " / " << b;
            for (const auto& c : texts)
            {
                if (less (a, b) && less (b, c))
                {
                    ASSERT_TRUE (less (a, c)) << a << " < " << b << " < " << c;
                }
                if (equivalent (a, b) && equivalent (b, c))
                {
                    ASSERT_TRUE (equivalent (a, c)) << a << " ~ " << b << " ~ " << c;
                }
            }
        }
    }
}

// A folder counts when it holds audio itself, has audio in a "samples" folder spelled in any case,
// or has a description, even an empty one. Hidden folders, folders with other files, audio one
// level deeper under another name and loose files do not.
TEST (SampleLibrary, ListsSampleFoldersInNaturalOrderOncePerRoot)
{
    TempFolder temp;
    const auto root = temp.get();
    ASSERT_TRUE (writeTone (root.getChildFile ("Folder 10/a.wav")));
    ASSERT_TRUE (writeTone (root.getChildFile ("Folder 2/b.FLAC")));
    ASSERT_TRUE (writeTone (root.getChildFile (".hidden/c.wav")));
    ASSERT_TRUE (writeTone (root.getChildFile ("SubOnly/SAMPLES/d.WAV")));
    root.getChildFile ("JsonOnly").createDirectory();
    root.getChildFile ("JsonOnly/samples_data.json").replaceWithText ("{}");
    root.getChildFile ("Text/readme.txt").create();
    root.getChildFile ("Empty").createDirectory();
    root.getChildFile ("Deep/inner/e.wav").getParentDirectory().createDirectory();
    ASSERT_TRUE (writeTone (root.getChildFile ("Deep/inner/e.wav")));
    root.getChildFile ("loose.wav").replaceWithText ("x");

    SampleLibrary library;
    const juce::StringArray expected { "Folder 2", "Folder 10", "JsonOnly", "SubOnly" };
    EXPECT_EQ (expected, library.listSampleFolders (root));
    EXPECT_EQ (expected, library.cachedFolderList);
    EXPECT_EQ (root, library.cachedFolderRoot);

    // Same root: the cache answers, a new folder is not seen.
    ASSERT_TRUE (writeTone (root.getChildFile ("Folder 3/a.wav")));
    EXPECT_EQ (expected, library.listSampleFolders (root));

    // A root that is no folder leaves the cache alone.
    EXPECT_TRUE (library.listSampleFolders (temp.child ("none")).isEmpty());
    EXPECT_EQ (root, library.cachedFolderRoot);

    // An empty list makes the next call scan again although the root is unchanged, and "Folder 3"
    // appears. This is how a caller asks for a fresh list.
    library.cachedFolderList.clear();
    EXPECT_EQ ((juce::StringArray { "Folder 2", "Folder 3", "Folder 10", "JsonOnly", "SubOnly" }), library.listSampleFolders (root));
}

// A folder qualifies when its description says "oneshot" in exactly that spelling, or, with no
// type declared, when its name contains the word in any case. A declared type beats the name, so
// "Loops oneshot" is out. A description that cannot be parsed counts as none. Hidden folders and
// folders without audio are left out.
TEST (SampleLibrary, ListsOneShotFoldersOldestFirst)
{
    TempFolder temp;
    const auto root = temp.get();
    const auto make = [&] (const char* name, const char* description)
    {
        const auto folder = root.getChildFile (name);
        folder.createDirectory();
        ASSERT_TRUE (writeTone (folder.getChildFile ("a.wav")));
        if (description != nullptr)
            folder.getChildFile ("samples_data.json").replaceWithText (description);
    };

    make ("My OneShots", nullptr);
    make ("Kicks", R"({"_library_type": "oneshot"})");
    make ("Snares", R"({"_library_type": "OneShot"})");
    make ("Loops oneshot", R"({"_library_type": "loop"})");
    make ("Hats oneshot 2", nullptr);
    make ("Hats oneshot 10", nullptr);
    make ("Broken ONESHOT", "not json");
    make (".oneshot hidden", nullptr);
    root.getChildFile ("Empty oneshot").createDirectory();

    const std::map<juce::String, juce::int64> times {
        { "My OneShots", 3000 }, { "Kicks", 1000 }, { "Hats oneshot 2", 2000 }, { "Hats oneshot 10", 2000 }, { "Broken ONESHOT", 0 },
    };
    root.getChildFile ("Broken ONESHOT").setLastModificationTime (juce::Time (500));

    // Stands in for the file system's clock, so the order does not depend on how fast the folders
    // were made. A folder missing from the table gets the latest time and would show at the end of
    // the list.
    const auto timeOf = [&] (const juce::File& folder)
    {
        const auto it = times.find (folder.getFileName());
        return it != times.end() ? it->second : (juce::int64) 9999;
    };

    // Both "Hats" folders have the time 2000, and natural order breaks the tie: 2 before 10.
    EXPECT_EQ ((juce::StringArray { "Broken ONESHOT", "Kicks", "Hats oneshot 2", "Hats oneshot 10", "My OneShots" }),
               SampleLibrary::listOneShotFolders (root, timeOf));

    // The file system's own times pick the same folders.
    auto byFileSystem = SampleLibrary::listOneShotFolders (root);
    // The real times depend on the run, so just the set of folders is compared. This sort is plain
    // text order, which is why "10" now precedes "2".
    byFileSystem.sort (false);
    EXPECT_EQ ((juce::StringArray { "Broken ONESHOT", "Hats oneshot 10", "Hats oneshot 2", "Kicks", "My OneShots" }), byFileSystem);
    EXPECT_TRUE (SampleLibrary::listOneShotFolders (temp.child ("none")).isEmpty());

    EXPECT_TRUE (SampleLibrary::isOneShotFolder (root.getChildFile ("Kicks")));
    EXPECT_FALSE (SampleLibrary::isOneShotFolder (root.getChildFile ("Snares")));
    EXPECT_FALSE (SampleLibrary::isOneShotFolder (root.getChildFile ("Loops oneshot")));
    EXPECT_TRUE (SampleLibrary::isOneShotFolder (root.getChildFile ("My OneShots")));
}
