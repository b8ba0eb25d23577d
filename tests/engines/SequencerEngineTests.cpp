/*
 * Checks the loop sequencer by rendering it block by block and comparing the notes, audio levels,
 * voices and saved data that come out. A test builds tracks with the track helper, adds them to a
 * prepared engine, starts it and hands it to a Runner, which calls processBlock and files the
 * notes under absolute frame numbers. Those numbers count from the first frame the Runner
 * rendered, not from the loop start, so seeks and wraps do not disturb them. Voices are inspected
 * through the engine's pool, usually after a block has been run, because harmony changes reach
 * sounding voices there. The last tests cover allocation and two threads at work at once.
 */
#include "AllocationCounter.h"
#include "VoiceTestSupport.h"
#include "Waiting.h"
#include "engines/SequencerEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <limits>
#include <tuple>

using namespace voicetest;

namespace
{
// At this rate the times used here fall on whole frames, for example 0.25 s is frame 12000, so
// expected frames can be written as plain integers.
constexpr double rate = 48000.0;

// One note message as it left the engine. The channel counts from 1 to 16 as in JUCE messages,
// while a track may hold values outside that range. The field order matters, since events are
// built with brace lists.
struct NoteEvent
{
    int64_t frame;
    bool on;
    int channel;
    int note;
    int velocity;

    // Compares all five fields, so a vector comparison also fails on a wrong velocity or a swapped
    // on and off.
    bool operator== (const NoteEvent& o) const
    {
        return std::tie (frame, on, channel, note, velocity) == std::tie (o.frame, o.on, o.channel, o.note, o.velocity);
    }
};

// Lets a failing comparison print readable events. It has to stay in the namespace of NoteEvent,
// where argument-dependent lookup from the test library finds it.
std::ostream& operator<< (std::ostream& os, const NoteEvent& e)
{
    return os << (e.on ? "on " : "off ") << e.frame << " ch" << e.channel << " n" << e.note << " v" << e.velocity;
}

// Drives an engine block by block, keeping the MIDI it writes (on an absolute frame clock) and
// the audio of channel 0 and 1 when asked.
class Runner
{
public:
    // The engine is only referenced and must outlive the Runner. The MIDI buffer gets its room up
    // front, so that writing notes need not grow it in the middle of a run.
    Runner (SequencerEngine& e, int blockSize) : engine (e), block (2, blockSize) { midi.ensureSize (64 * 1024); }

    // Renders exactly the given number of frames; the last block is cut short when they do not
    // divide evenly. 50000 frames in blocks of 256 give 195 full blocks and one of 80. Repeated
    // calls continue on the same clock.
    void run (int64_t frames, bool keepAudio = false)
    {
        for (int64_t done = 0; done < frames;)
        {
            const int n = (int) juce::jmin ((int64_t) block.getNumSamples(), frames - done);
            // The view borrows the memory of the block and merely shortens its length. That memory
            // still holds the previous audio, hence the clear before each call.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);
            view.clear();
            midi.clear();
            engine.processBlock (view, midi);
            // Must come before the clock moves on, because collect adds the clock to positions
            // that are relative to the block just rendered.
            collect (n);
            if (keepAudio)
                for (int i = 0; i < n; ++i)
                {
                    left.push_back (view.getSample (0, i));
                    right.push_back (view.getSample (1, i));
                }
            done += n;
            clock += n;
        }
    }

    // Turns block positions into absolute frames and appends the notes. Each message of any kind
    // must lie inside the block, from 0 to n - 1; jmax keeps position 0 acceptable for an empty
    // block.
    void collect (int n)
    {
        for (const auto meta : midi)
        {
            EXPECT_GE (meta.samplePosition, 0);
            EXPECT_LT (meta.samplePosition, juce::jmax (1, n));
            const auto m = meta.getMessage();
            // JUCE's isNoteOn answers false for a note-on with velocity 0, so such a message is
            // counted as a note-off, which is what it means in MIDI.
            if (m.isNoteOnOrOff())
                events.push_back ({ clock + meta.samplePosition, m.isNoteOn(), m.getChannel(), m.getNoteNumber(), m.getVelocity() });
        }
    }

    int countOn() const  { return (int) std::count_if (events.begin(), events.end(), [] (auto& e) { return e.on; }); }
    int countOff() const { return (int) std::count_if (events.begin(), events.end(), [] (auto& e) { return ! e.on; }); }

    SequencerEngine& engine;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    // Absolute frame of the next block's first sample. After a run it already points past the last
    // block.
    int64_t clock = 0;
    // Grows over all runs of this Runner and is never emptied, so the counts are totals since its
    // construction.
    std::vector<NoteEvent> events;
    // Filled just by runs that keep audio. An index equals a frame number only if every run so far
    // has kept it.
    std::vector<float> left, right;
};

// Builds a track with the given values and leaves the other fields at their defaults. A duration
// of 0 does not mean an empty note: the timing test below expects its note-off half a second after
// the note-on.
SequencerTrack track (const juce::String& name, double start, double duration = 0.0, int channel = 1, int note = 60)
{
    SequencerTrack t;
    t.sampleName = name;
    t.startTime = start;
    t.duration = duration;
    t.midiChannel = channel;
    t.midiNote = note;
    return t;
}

// Counts voices that still sound, including those that are fading out, so a test has to render
// past a fade before it can expect 0.
int activeVoices (const SequencerEngine& engine)
{
    int count = 0;
    for (int i = 0; i < VoicePool::numVoices; ++i)
        count += engine.getPool().getVoice (i).isActive() ? 1 : 0;
    return count;
}

// Returns the active voice with the lowest pool index, which need not be the one started first, or
// null when all are idle. The pool owns the voice.
const SampleVoice* firstActiveVoice (const SequencerEngine& engine)
{
    for (int i = 0; i < VoicePool::numVoices; ++i)
        if (engine.getPool().getVoice (i).isActive())
            return &engine.getPool().getVoice (i);
    return nullptr;
}

// Gives each test a fresh engine, prepared for blocks of 512, and a sample "short" of 4800 frames,
// that is 0.1 s. Some tests run longer blocks, such as 1000 or 4096 frames, which the engine must
// take as well.
struct SequencerFixture : ::testing::Test
{
    void SetUp() override
    {
        samples.dc ("short", rate, 4800, 0.5f);
        engine.prepare (rate, 512);
    }

    // Declared before the engine, which is built from its library. Members are destroyed in
    // reverse order, so the library also outlives the engine.
    TestSamples samples;
    SequencerEngine engine { samples.getLibrary() };
};
} // namespace

//==================================================================================================
// Tracks at 0.0 and 1.0 (durations 0 and 0.25, channels 0 and 20) over three passes of an 8 s
// loop: every note-on and note-off lands on its exact frame, whatever the block size.
class SequencerMidiTiming : public ::testing::TestWithParam<int>
{
};

TEST_P (SequencerMidiTiming, NotesLandOnTheirFramesOverThreePasses)
{
    TestSamples samples;
    samples.dc ("a", rate, 2400, 0.25f);
    samples.dc ("b", rate, 2400, 0.25f);
    SequencerEngine engine (samples.getLibrary());
    engine.prepare (rate, GetParam());

    // Channels 0 and 20 lie outside the MIDI range on purpose; the notes are expected on channels
    // 1 and 16.
    engine.addTrack (track ("a", 0.0, 0.0, 0, 60));
    engine.addTrack (track ("b", 1.0, 0.25, 20, 64));
    engine.setMidiOutput (true);
    engine.start();

    const int64_t loop = 8 * 48000;
    Runner runner (engine, GetParam());
    // The run ends one frame before the fourth pass would begin, so exactly twelve events are due.
    runner.run (3 * loop);

    std::vector<NoteEvent> expected;
    for (int64_t pass = 0; pass < 3; ++pass)
    {
        const int64_t base = pass * loop;
        expected.push_back ({ base, true, 1, 60, 102 });
        // The track without a duration ends 24000 frames after its start, although its sample
        // lasts only 2400. The other one lasts 0.25 s: 48000 + 12000 = 60000.
        expected.push_back ({ base + 24000, false, 1, 60, 0 });
        expected.push_back ({ base + 48000, true, 16, 64, 102 });
        expected.push_back ({ base + 60000, false, 16, 64, 0 });
    }

    // Sorting by frame alone, and stably, keeps events of the same frame in the order they were
    // written. Comparing the whole list also catches missing, doubled and surplus notes.
    auto sorted = runner.events;
    std::stable_sort (sorted.begin(), sorted.end(), [] (auto& x, auto& y) { return x.frame < y.frame; });
    EXPECT_EQ (sorted, expected);
}

// With 256, 375 and 512 the loop of 384000 frames is a whole number of blocks; with 441 and 4096
// the wrap falls inside a block. At 375 the notes also sit on block starts, at 441 most of them do
// not.
INSTANTIATE_TEST_SUITE_P (BlockSizes, SequencerMidiTiming, ::testing::Values (256, 375, 512, 441, 4096));

TEST_F (SequencerFixture, NoteFramesAreRoundedToTheNearestFrame)
{
    struct Case { double start; int64_t frame; };
    // The starts correspond to frames 48000, 47999.6, 48000.6 and 0.5. Cutting off the fraction
    // would give 47999, 48000 and 0 for the last three; the half is rounded up.
    const Case cases[] = { { 1.0, 48000 }, { 1.0 - 0.4 / rate, 48000 }, { 1.0 + 0.6 / rate, 48001 }, { 0.5 / rate, 1 } };

    for (const auto& c : cases)
    {
        // A new engine for each case starts at position 0 with an empty track list, so the first
        // event belongs to the case under test.
        SequencerEngine e (samples.getLibrary());
        e.prepare (rate, 256);
        e.addTrack (track ("short", c.start));
        e.setMidiOutput (true);
        e.start();
        Runner runner (e, 256);
        runner.run (50000);
        ASSERT_FALSE (runner.events.empty()) << c.start;
        EXPECT_EQ (runner.events.front().frame, c.frame) << c.start;
    }
}

TEST_F (SequencerFixture, NotesAndChannelsAreClampedNotWrapped)
{
    struct Case { int note, channel, sentNote, sentChannel; };
    // Wrapping to seven bits would turn note 200 into 72 and 128 into 0; clamping gives 127 for
    // both. Negative notes become 0, and channels are held between 1 and 16.
    const Case cases[] = { { 60, 1, 60, 1 }, { 200, 0, 127, 1 }, { -5, 20, 0, 16 }, { 128, -3, 127, 1 }, { 127, 16, 127, 16 } };

    // No sample of that name: the notes go out all the same.
    for (int i = 0; i < (int) std::size (cases); ++i)
        engine.addTrack (track ("missing", 0.1 * i, 0.0, cases[i].channel, cases[i].note));

    engine.setMidiOutput (true);
    engine.start();
    Runner runner (engine, 512);
    runner.run (48000);

    // The tracks start 0.1 s apart, so the note-ons arrive in the order of the cases and can be
    // compared by index. The last one starts at 0.4 s, well inside the run of one second.
    std::vector<NoteEvent> ons;
    for (auto& e : runner.events)
        if (e.on)
            ons.push_back (e);
    ASSERT_EQ (ons.size(), std::size (cases));
    for (size_t i = 0; i < ons.size(); ++i)
    {
        EXPECT_EQ (ons[i].note, cases[i].sentNote) << i;
        EXPECT_EQ (ons[i].channel, cases[i].sentChannel) << i;
    }
}

TEST_F (SequencerFixture, MutedTracksStaySilentAndSoloPlaysLikeAnyOther)
{
    // Both tracks start on frame 0 and differ in note number. A single voice and a single note 62
    // therefore show that the muted track is left out of audio and MIDI alike.
    auto muted = track ("short", 0.0, 0.0, 1, 61);
    muted.muted = true;
    auto solo = track ("short", 0.0, 0.0, 2, 62);
    solo.solo = true;
    engine.addTrack (muted);
    engine.addTrack (solo);
    engine.setMidiOutput (true);
    engine.start();

    Runner runner (engine, 512);
    runner.run (512);

    EXPECT_EQ (activeVoices (engine), 1);
    ASSERT_EQ (runner.countOn(), 1);
    EXPECT_EQ (runner.events.front().note, 62);
}

TEST_F (SequencerFixture, WithoutMidiOutputNoNoteIsWrittenButTheTrackSounds)
{
    // MIDI output is never switched on here, so this also fixes that it is off by default.
    engine.addTrack (track ("short", 0.0));
    engine.start();
    Runner runner (engine, 512);
    runner.run (48000, true);

    EXPECT_TRUE (runner.events.empty());
    // The sample is a constant 0.5, so the threshold of 0.1 leaves ample room for fades and gain
    // while still ruling out silence.
    EXPECT_GT (*std::max_element (runner.left.begin(), runner.left.end()), 0.1f);
}

TEST_F (SequencerFixture, LevelIsTrackVolumeTimesEngineVolumeInBothChannels)
{
    samples.dc ("long", rate, 48000, 1.0f);
    auto t = track ("long", 0.0);
    t.volume = 0.5f;
    engine.addTrack (t);
    engine.setVolume (0.6f);
    // Without a fade-in the constant sample shows the bare gain: 1.0 x 0.5 x 0.6 = 0.3. Frame 2000
    // lies far from the end of the sample, so no ending can lower it.
    engine.setFadeInTime (0.0f);
    engine.start();

    Runner runner (engine, 512);
    runner.run (4096, true);

    EXPECT_NEAR (runner.left[2000], 0.3f, 1e-4f);
    EXPECT_NEAR (runner.right[2000], 0.3f, 1e-4f);
}

TEST_F (SequencerFixture, EachSampleIsFittedToTheHarmonyAtItsTrigger)
{
    samples.dc ("triad", rate, 48000, 0.1f, { 0, 4, 7 });
    samples.dc ("minorSecond", rate, 48000, 0.1f, { 0, 1 });
    // The lists hold pitch classes, 0 being C, and their order does not matter. The triad moved by
    // 2 gives 2, 6 and 9, which are all in this scale.
    const HarmonyPitches dMajor { 2, 4, 6, 7, 9, 11, 1 };
    engine.setScale (dMajor);

    engine.addTrack (track ("triad", 0.0));
    engine.addTrack (track ("minorSecond", 0.0, 0.0, 1, 70));
    engine.setMidiOutput (true);
    engine.start();
    Runner runner (engine, 512);
    runner.run (512);

    // {0, 4, 7} fits D major at -5, -3 and +2 (+2 preferred); {0, 1} at -6 and +1 (+1 preferred).
    int voices = 0;
    // Collected in pool order. The checks below rely on the track added first having taken the
    // voice with the lower index.
    std::vector<double> transpositions;
    for (int i = 0; i < VoicePool::numVoices; ++i)
        if (engine.getPool().getVoice (i).isActive())
        {
            ++voices;
            transpositions.push_back (engine.getPool().getVoice (i).getTransposition());
        }
    ASSERT_EQ (voices, 2);
    EXPECT_DOUBLE_EQ (transpositions[0], 2.0);
    EXPECT_DOUBLE_EQ (transpositions[1], 1.0);
    EXPECT_EQ (runner.countOn(), 2);
}

TEST_F (SequencerFixture, ASampleThatFitsNowhereStaysSilentButSendsItsNote)
{
    // Four different pitch classes cannot fit into a harmony of three at any transposition. The
    // trigger then starts no voice, but the note does not depend on the fit.
    samples.dc ("cluster", rate, 48000, 0.1f, { 0, 1, 2, 3 });
    engine.setScale ({ 0, 4, 7 });
    engine.addTrack (track ("cluster", 0.0));
    engine.setMidiOutput (true);
    engine.start();
    Runner runner (engine, 512);
    runner.run (512);

    EXPECT_EQ (activeVoices (engine), 0);
    EXPECT_EQ (runner.countOn(), 1);
}

TEST_F (SequencerFixture, ChordSourceUsesTheChordAndFallsBackToTheScale)
{
    samples.dc ("fifth", rate, 48000, 0.1f, { 0, 7 });
    // No chord has been set yet, so the scale decides. The sample's pitches 0 and 7 are both in
    // it, hence a transposition of 0.
    engine.setScale ({ 0, 2, 4, 5, 7, 9, 11 });
    engine.addTrack (track ("fifth", 0.0));
    engine.start();

    Runner runner (engine, 512);
    runner.run (512);
    ASSERT_NE (firstActiveVoice (engine), nullptr);
    EXPECT_DOUBLE_EQ (firstActiveVoice (engine)->getTransposition(), 0.0);   // C major scale

    engine.setChord ({ 2, 6, 9 });        // D major triad: the sounding voice refits to +2
    // The track does not trigger again here. The voice started in the first block is still
    // sounding and is moved: 0 and 7 become 2 and 9, both in the chord.
    runner.run (512);
    EXPECT_DOUBLE_EQ (firstActiveVoice (engine)->getTransposition(), 2.0);
}

TEST_F (SequencerFixture, TrackAtTheLoopStartTriggersOnTheWrappingBlockOnly)
{
    engine.addTrack (track ("short", 0.0));
    engine.setMidiOutput (true);
    engine.setPosition (7.99);
    engine.start();

    Runner runner (engine, 1000);   // 7.99 s = frame 383520: the wrap falls 480 frames in
    // Three blocks are rendered, with the wrap in the first. A count of 1 shows that the track
    // neither fires early at 7.99 s nor a second time in the block after the wrap.
    runner.run (3000);
    ASSERT_EQ (runner.countOn(), 1);
    EXPECT_EQ (runner.events.front().frame, 480);
}

TEST_F (SequencerFixture, SeekingClearsTheTriggerMemory)
{
    engine.addTrack (track ("short", 2.0));
    engine.setMidiOutput (true);
    engine.setPosition (1.9);
    engine.start();
    Runner runner (engine, 480);
    // Renders 0.2 s, from 1.9 to 2.1, so the track at 2.0 has fired in this pass before the seek.
    runner.run (48000 / 5);
    EXPECT_EQ (runner.countOn(), 1);

    // Going back to 2.0 must let the same track fire again in the same pass. If the earlier
    // trigger were still remembered, the count would stay at 1.
    engine.setPosition (2.0);
    runner.run (480);
    EXPECT_EQ (runner.countOn(), 2);
    EXPECT_EQ (runner.events.back().frame, runner.clock - 480);   // at the block start
}

TEST_F (SequencerFixture, LengthIsClampedAndAShorterLoopWrapsThePosition)
{
    struct Case { double in, stored; };
    // Infinity is treated like not-a-number and gives the minimum of 1.0, whereas a finite value
    // that is too large gives the maximum.
    const Case cases[] = { { 0.5, 1.0 }, { -3.0, 1.0 }, { std::nan (""), 1.0 }, { 4.0, 4.0 },
                           { std::numeric_limits<double>::infinity(), 1.0 }, { 1e12, SequencerEngine::maximumLength } };
    for (const auto& c : cases)
    {
        engine.setLength (c.in);
        EXPECT_EQ (engine.getLength(), c.stored) << c.in;
    }

    engine.setLength (8.0);
    engine.setPosition (3.0);
    engine.start();
    Runner runner (engine, 480);
    runner.run (480);
    // The position of 3.01 now lies beyond the loop end. It is folded back by the new length and
    // not reset to 0.
    engine.setLength (2.0);
    runner.run (480);
    EXPECT_NEAR (engine.getPosition(), 1.02, 1e-9);   // 3.01 wraps to 1.01, plus one block
}

TEST_F (SequencerFixture, ClockKeepsExactTimeOverAnHour)
{
    // No sample of this name exists, so the hour is rendered without voices and only the clock and
    // the notes are exercised.
    engine.addTrack (track ("missing", 0.0));
    engine.setLength (7.0);
    engine.setMidiOutput (true);
    engine.start();

    Runner runner (engine, 4096);
    runner.run (48000LL * 3600);

    // 3600 / 7 = 514.3 loops: 515 starts, the last exactly at 514 x 7 s.
    ASSERT_EQ (runner.countOn(), 515);
    int64_t lastOn = -1;
    for (auto& e : runner.events)
        if (e.on)
            lastOn = e.frame;
    // Exact equality is intended: a rounding error added up from block to block or loop to loop
    // would move this frame.
    EXPECT_EQ (lastOn, 514LL * 7 * 48000);
    // The last note starts at 3598 s and ends half a second later, still inside the hour, so each
    // note-on has its partner.
    EXPECT_EQ (runner.countOff(), 515);
}

TEST_F (SequencerFixture, PendingNoteOffsAreNeverDropped)
{
    // Each action interrupts a sounding note in a different way. Two of them change the engine and
    // leave the buffer alone; the flush writes into the given buffer itself.
    struct Case { const char* what; std::function<void (SequencerEngine&, juce::MidiBuffer&)> action; };
    const Case cases[] = {
        { "midi output off", [] (SequencerEngine& e, juce::MidiBuffer&) { e.setMidiOutput (false); } },
        { "stop", [] (SequencerEngine& e, juce::MidiBuffer&) { e.stop(); } },
        { "suspended", [] (SequencerEngine& e, juce::MidiBuffer& m) { e.flushPendingNoteOffs (m); } },
    };

    for (const auto& c : cases)
    {
        SequencerEngine e (samples.getLibrary());
        e.prepare (rate, 512);
        e.addTrack (track ("short", 0.0, 2.0, 3, 50));
        e.setMidiOutput (true);
        e.start();
        Runner runner (e, 512);
        // 2048 frames are far short of the note's 2 s, so its note-off is still pending when the
        // action comes.
        runner.run (512 * 4);
        ASSERT_EQ (runner.countOn(), 1) << c.what;
        ASSERT_EQ (runner.countOff(), 0) << c.what;

        // The buffer still belongs to the last block. Emptied first, it shows whether the action
        // itself has written something.
        runner.midi.clear();
        c.action (e, runner.midi);
        // An empty buffer means that the note-off has to come with the next block. Otherwise it is
        // already there and is collected directly, without rendering, since run would clear it.
        if (runner.midi.isEmpty())
            runner.run (512);
        else
            runner.collect (512);

        ASSERT_EQ (runner.countOff(), 1) << c.what;
        EXPECT_EQ (runner.events.back().channel, 3) << c.what;
        EXPECT_EQ (runner.events.back().note, 50) << c.what;
        // Three seconds pass the frame at which the note-off was first due, but not the loop end
        // at 8 s, where the track would start anew. A second note-off could only be a repeat.
        runner.run (48000 * 3);
        EXPECT_EQ (runner.countOff(), 1) << c.what << ": sent once";
    }
}

TEST_F (SequencerFixture, StopHonoursGracefulStop)
{
    samples.dc ("long", rate, 48000, 0.5f);
    for (bool graceful : { true, false })
    {
        SequencerEngine e (samples.getLibrary());
        e.prepare (rate, 512);
        e.addTrack (track ("long", 0.0));
        e.setGracefulStop (graceful);
        e.start();
        Runner runner (e, 512);
        runner.run (4096);
        ASSERT_EQ (activeVoices (e), 1);

        e.stop();
        // Both answers are expected straight after the call, before any block has been processed.
        EXPECT_FALSE (e.isPlaying());
        EXPECT_EQ (e.getPosition(), 0.0);
        runner.run (4096);
        // The sample has 48000 frames and only 8192 have been rendered. With a graceful stop the
        // voice plays on; without it the voice must have faded out within these 4096 frames.
        EXPECT_EQ (activeVoices (e), graceful ? 1 : 0) << "graceful " << graceful;
    }
}

// A stop (or a seek) that comes behind more transport changes than the queue holds is still
// applied, after them: the note-off goes out, the clock returns to where the last change put it.
TEST_F (SequencerFixture, TransportChangesBeyondTheQueueAreAppliedAfterIt)
{
    struct Case { const char* name; bool stopLast; double position; };
    for (const auto c : { Case { "stop", true, 0.0 }, Case { "seek", false, 3.0 } })
    {
        SCOPED_TRACE (c.name);
        SequencerEngine e (samples.getLibrary());
        e.prepare (rate, 512);
        e.addTrack (track ("short", 0.0, 4.0));
        e.setMidiOutput (true);
        e.setGracefulStop (false);
        e.start();
        Runner runner (e, 512);
        runner.run (4096);
        ASSERT_EQ (runner.countOn(), 1);
        ASSERT_EQ (runner.countOff(), 0);

        // No block is processed between these seeks, so nothing empties the queue. Their targets
        // lie between 1.000 and 1.006, clearly apart from both expected end positions.
        for (int i = 0; i < 1000; ++i)
            e.setPosition (1.0 + 0.001 * (i % 7));
        if (c.stopLast)
            e.stop();
        else
            e.setPosition (c.position);
        runner.run (512);

        // The note lasts 4 s, so only the stop can end it this early. The seek leaves it pending.
        EXPECT_EQ (runner.countOff(), c.stopLast ? 1 : 0);
        EXPECT_EQ (e.isPlaying(), ! c.stopLast);
        // A stopped clock stays at 0. After the seek it runs on for the one block rendered: 3.0 +
        // 512 / 48000 is about 3.0107.
        EXPECT_NEAR (e.getPosition(), c.position + (c.stopLast ? 0.0 : 512 / rate), 1e-9);
    }
}

TEST_F (SequencerFixture, StartKeepsThePositionAndStoppedClockHolds)
{
    engine.setPosition (2.5);
    Runner runner (engine, 480);
    runner.run (4800);
    EXPECT_DOUBLE_EQ (engine.getPosition(), 2.5);
    engine.start();
    // 4800 frames are 0.1 s. Starting continues from 2.5, and the same number of frames rendered
    // before the start has not moved the clock.
    runner.run (4800);
    EXPECT_NEAR (engine.getPosition(), 2.6, 1e-9);
}

TEST_F (SequencerFixture, BusyTrackLockSkipsTheTriggersOfOneBlock)
{
    engine.addTrack (track ("short", 0.0));
    engine.setMidiOutput (true);
    engine.start();
    Runner runner (engine, 512);
    {
        // The lock is held by the very thread that calls processBlock. The engine may only try to
        // take it: JUCE's spin lock is not re-entrant, so waiting here would never end.
        const juce::SpinLock::ScopedLockType lock (engine.getTrackLock());
        runner.run (512);
    }
    EXPECT_EQ (runner.countOn(), 0);
    EXPECT_EQ (activeVoices (engine), 0);
}

TEST_F (SequencerFixture, TrackEditsOutsideTheListDoNothing)
{
    engine.addTrack (track ("a", 0.0));
    engine.addTrack (track ("b", 1.0));
    engine.addTrack (track ("c", 2.0));

    // The indices are one or more outside the list on either side. Position 3 is just past the end
    // and is refused as a move target too.
    engine.removeTrack (5);
    engine.removeTrack (-1);
    engine.moveTrack (0, 3);
    engine.moveTrack (1, 1);
    EXPECT_EQ (engine.getNumTracks(), 3);
    EXPECT_EQ (engine.getTrack (3), nullptr);
    EXPECT_EQ (engine.getTrack (-1), nullptr);

    // Moving the first track to index 2 turns a, b, c into b, c, a. Removing index 1 then takes
    // out c, so a ends up at index 1.
    engine.moveTrack (0, 2);
    EXPECT_EQ (engine.getTrack (0)->sampleName, "b");
    EXPECT_EQ (engine.getTrack (2)->sampleName, "a");
    engine.removeTrack (1);
    EXPECT_EQ (engine.getTrack (1)->sampleName, "a");

    engine.clearTracks();
    EXPECT_EQ (engine.getNumTracks(), 0);
}

TEST_F (SequencerFixture, RemovingATrackFadesOutItsVoices)
{
    samples.dc ("long", rate, 48000, 0.5f);
    engine.addTrack (track ("long", 0.0));
    engine.start();
    Runner runner (engine, 512);
    runner.run (512);
    ASSERT_EQ (activeVoices (engine), 1);

    engine.removeTrack (0);
    // 4096 frames are about 85 ms, enough for the fade but far less than the rest of the sample.
    // The voice can only be idle because its track was removed.
    runner.run (4096);
    EXPECT_EQ (activeVoices (engine), 0);
}

//==================================================================================================
TEST_F (SequencerFixture, ShownTranspositionsFollowTheHarmonyOnTheMessageThread)
{
    samples.dc ("triad", rate, 4800, 0.1f, { 0, 4, 7 });
    samples.dc ("cluster", rate, 4800, 0.1f, { 0, 1, 2 });
    samples.dc ("plain", rate, 4800, 0.1f);
    engine.addTrack (track ("triad", 0.0));
    engine.addTrack (track ("cluster", 0.0));
    engine.addTrack (track ("plain", 0.0));
    {
        // The pointer leads into the list that the audio thread reads, so a field is written under
        // the track lock. The 4.0 is planted to show that the update below replaces it.
        const juce::SpinLock::ScopedLockType lock (engine.getTrackLock());
        engine.getTrack (1)->transposition = 4.0;
    }

    // The harmony update (audio thread) only marks the values as due.
    engine.setScale ({ 2, 4, 6, 7, 9, 11, 1 });
    EXPECT_EQ (engine.getTrack (0)->transposition, 0.0);
    EXPECT_EQ (engine.getNoteSource(), 1);

    // Returns true when values were due and have been worked out, false when there was nothing to
    // do, as in the second call.
    EXPECT_TRUE (engine.updateTrackTranspositions());
    EXPECT_EQ (engine.getTrack (0)->transposition, 2.0);   // -5, -3, +2: the smallest magnitude
    EXPECT_EQ (engine.getTrack (1)->transposition, 0.0);   // fits nowhere: 0
    EXPECT_EQ (engine.getTrack (2)->transposition, 0.0);
    EXPECT_FALSE (engine.updateTrackTranspositions());

    // The note source pass keeps a value that fits nowhere.
    {
        const juce::SpinLock::ScopedLockType lock (engine.getTrackLock());
        engine.getTrack (1)->transposition = 4.0;
    }
    engine.setChord ({ 0, 5, 9 });             // F major; stored, chord not yet the source's list
    // Refits the stored values within the call itself, with no updateTrackTranspositions in
    // between, even though the source was already 1.
    engine.setNoteSource (1);
    EXPECT_EQ (engine.getTrack (0)->transposition, 5.0);    // F A C from C E G: +5 or -7
    EXPECT_EQ (engine.getTrack (1)->transposition, 4.0);
    EXPECT_EQ (engine.getChord(), (HarmonyPitches { 0, 5, 9 }));
    EXPECT_EQ (engine.getScale(), (HarmonyPitches { 2, 4, 6, 7, 9, 11, 1 }));
}

TEST_F (SequencerFixture, NoteSourceRefitsSoundingVoicesOnTheAudioThread)
{
    samples.dc ("fifth", rate, 48000, 0.1f, { 0, 7 });
    // Source 0 takes the scale and 1 the chord. The chord is stored below as well but stays unused
    // until the source changes.
    engine.setNoteSource (0);
    engine.setScale ({ 0, 2, 4, 5, 7, 9, 11 });
    engine.setChord ({ 2, 6, 9 });
    engine.addTrack (track ("fifth", 0.0));
    engine.start();
    Runner runner (engine, 512);
    runner.run (512);
    ASSERT_NE (firstActiveVoice (engine), nullptr);
    EXPECT_DOUBLE_EQ (firstActiveVoice (engine)->getTransposition(), 0.0);

    // The call comes from outside the audio thread, so the voice is left alone until processBlock
    // picks up the change.
    engine.setNoteSource (1);
    EXPECT_DOUBLE_EQ (firstActiveVoice (engine)->getTransposition(), 0.0);   // not before the next block
    runner.run (512);
    EXPECT_DOUBLE_EQ (firstActiveVoice (engine)->getTransposition(), 2.0);
}

//==================================================================================================
TEST_F (SequencerFixture, SavedFormRoundTripsWithItsKeyOrder)
{
    // The values differ from the defaults and the fractions are exact in binary, so a lost field
    // shows and plain equality is enough after the trip through text.
    auto a = track ("short", 1.25, 0.75, 5, 72);
    a.transposition = -3.0;
    a.volume = 0.5f;
    a.muted = true;
    a.solo = true;
    a.file = "/somewhere/short.wav";
    // A colour other than the default, so that the check after loading can tell that it was not
    // stored.
    a.colour = juce::Colour (0xff112233);
    engine.addTrack (a);
    engine.addTrack (track ("unknown", 3.0));
    engine.setLength (12.0);

    const auto saved = engine.saveToVar();
    const auto text = juce::JSON::toString (saved, true);

    auto* root = saved.getDynamicObject();
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getProperties().size(), 2);
    EXPECT_EQ (root->getProperties().getName (0).toString(), "length");
    EXPECT_EQ (root->getProperties().getName (1).toString(), "tracks");

    // The order is part of the saved form. The file key is written only for a track that has a
    // file, hence the second list without it.
    const juce::StringArray withFile { "sampleName", "folder", "file", "startTime", "duration", "transposition",
                                       "volume", "muted", "solo", "midiNote", "midiChannel" };
    auto withoutFile = withFile;
    withoutFile.removeString ("file");

    const auto* list = saved["tracks"].getArray();
    ASSERT_EQ (list->size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        juce::StringArray keys;
        for (auto& p : list->getReference (i).getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        EXPECT_EQ (keys, i == 0 ? withFile : withoutFile) << i;
    }
    EXPECT_EQ (list->getReference (0)["folder"].toString(), "Test");   // the library's folder key
    EXPECT_EQ (list->getReference (1)["folder"].toString(), "");

    SequencerEngine loaded (samples.getLibrary());
    // Loading goes through the text rather than the object, so the way numbers and flags survive
    // printing and parsing is covered too.
    loaded.loadFromVar (juce::JSON::parse (text));
    EXPECT_EQ (loaded.getLength(), 12.0);
    ASSERT_EQ (loaded.getNumTracks(), 2);
    const auto& t = *loaded.getTrack (0);
    EXPECT_EQ (t.sampleName, "short");
    EXPECT_EQ (t.folder, "Test");
    EXPECT_EQ (t.file, "/somewhere/short.wav");
    EXPECT_EQ (t.startTime, 1.25);
    EXPECT_EQ (t.duration, 0.75);
    EXPECT_EQ (t.transposition, -3.0);
    EXPECT_EQ (t.volume, 0.5f);
    EXPECT_TRUE (t.muted);
    EXPECT_TRUE (t.solo);
    EXPECT_EQ (t.midiNote, 72);
    EXPECT_EQ (t.midiChannel, 5);
    EXPECT_EQ (t.colour, juce::Colour (0xff808080));   // not saved
    // Saving again must give the same text, including the key order and the missing file key of
    // the second track.
    EXPECT_EQ (juce::JSON::toString (loaded.saveToVar(), true), text);
}

TEST_F (SequencerFixture, DamagedSavedFormsLoadAsDefaultsWithoutHarm)
{
    auto parse = [] (const char* json) { return juce::JSON::parse (juce::String (json)); };
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Built by hand because JSON text cannot express not-a-number or infinity. Each var takes
    // shared ownership of its DynamicObject, so nothing needs deleting.
    auto nanObject = [nan]
    {
        auto* t = new juce::DynamicObject();
        t->setProperty ("sampleName", "short");
        t->setProperty ("startTime", nan);
        t->setProperty ("duration", std::numeric_limits<double>::infinity());
        t->setProperty ("volume", nan);
        t->setProperty ("transposition", -std::numeric_limits<double>::infinity());
        auto* root = new juce::DynamicObject();
        root->setProperty ("length", nan);
        root->setProperty ("tracks", juce::Array<juce::var> { juce::var (t) });
        return juce::var (root);
    };

    // 20000 entries exceed the number of tracks a load accepts; the expected count is that limit.
    auto hugeArray = []
    {
        juce::Array<juce::var> list;
        for (int i = 0; i < 20000; ++i)
        {
            auto* t = new juce::DynamicObject();
            t->setProperty ("sampleName", "short");
            list.add (juce::var (t));
        }
        auto* root = new juce::DynamicObject();
        root->setProperty ("tracks", list);
        return juce::var (root);
    };

    // Expected result for each input. A length of the wrong type gives 8.0, while a number out of
    // range is clamped, so 0 and -20 give 1.0. List entries that are not objects are skipped: of 7
    // and an object, one track remains. An object with unusable fields still counts as a track.
    struct Case { const char* what; juce::var input; double length; int tracks; };
    const Case cases[] = {
        { "number", juce::var (3), 8.0, 0 },
        { "string", juce::var ("tracks"), 8.0, 0 },
        { "array", parse ("[1, 2, {}]"), 8.0, 0 },
        { "empty object", parse ("{}"), 8.0, 0 },
        { "length 4, a number and a name", parse (R"({"length": 4, "tracks": [7, {"sampleName": "x"}]})"), 4.0, 1 },
        { "zero length", parse (R"({"length": 0, "tracks": []})"), 1.0, 0 },
        { "negative length", parse (R"({"length": -20})"), 1.0, 0 },
        { "text length", parse (R"({"length": "long"})"), 8.0, 0 },
        { "huge length", parse (R"({"length": 1e300})"), SequencerEngine::maximumLength, 0 },
        { "tracks not an array", parse (R"({"tracks": {"sampleName": "x"}})"), 8.0, 0 },
        { "wrong types", parse (R"({"tracks": [{"sampleName": 5, "folder": [], "startTime": "1", "duration": true,
                                   "volume": "x", "muted": "yes", "solo": {}, "midiNote": "C3", "midiChannel": 1e40}]})"), 8.0, 1 },
        { "not a number", nanObject(), 1.0, 1 },
        { "huge array", hugeArray(), 8.0, SequencerEngine::maxLoadedTracks },
    };

    for (const auto& c : cases)
    {
        SequencerEngine e (samples.getLibrary());
        e.prepare (rate, 512);
        // Put there to be replaced. The expected counts show that even an input such as a bare
        // number empties the list.
        e.addTrack (track ("old", 0.0));
        e.loadFromVar (c.input);

        EXPECT_EQ (e.getLength(), c.length) << c.what;
        EXPECT_EQ (e.getNumTracks(), c.tracks) << c.what;
        for (const auto& t : e.getTracks())
        {
            EXPECT_TRUE (std::isfinite (t.startTime) && std::isfinite (t.duration) && std::isfinite (t.transposition)) << c.what;
            EXPECT_TRUE (std::isfinite (t.volume)) << c.what;
        }

        // Whatever was loaded plays without harm.
        e.setMidiOutput (true);
        e.start();
        Runner runner (e, 512);
        runner.run (48000, true);
        for (float s : runner.left)
            ASSERT_TRUE (std::isfinite (s)) << c.what;
        EXPECT_TRUE (std::isfinite (e.getPosition())) << c.what;
    }

    SequencerEngine e (samples.getLibrary());
    // Checks the values themselves: text is not converted, so the start "1" becomes 0.0 and the
    // note "C3" becomes 60. The huge channel is clamped to index 15, counted from 0, and the
    // missing volume becomes 1.0.
    e.loadFromVar (parse (R"({"tracks": [{"sampleName": "x", "startTime": "1", "midiNote": "C3", "midiChannel": 1e40, "muted": "yes"}]})"));
    const auto& t = *e.getTrack (0);
    EXPECT_EQ (t.startTime, 0.0);
    EXPECT_EQ (t.midiNote, 60);
    EXPECT_EQ (t.clampedMidiChannelIndex(), 15);
    EXPECT_FALSE (t.muted);
    EXPECT_EQ (t.volume, 1.0f);
}

//==================================================================================================
TEST_F (SequencerFixture, BlocksWithTriggersAndAHarmonyChangeAllocateNothing)
{
    samples.dc ("triad", rate, 48000, 0.001f, { 0, 4, 7 });
    // As many tracks as may play at once all trigger on frame 0. Their notes last 0.01 s, or 480
    // frames, so the note-offs fall into the same block of 512.
    for (int i = 0; i < SequencerEngine::maxPlayingTracks; ++i)
        engine.addTrack (track (i % 2 == 0 ? "triad" : "short", 0.0, 0.01, 1 + i % 16, i % 128));
    engine.setScale ({ 0, 2, 4, 5, 7, 9, 11 });
    engine.setMidiOutput (true);
    engine.start();

    // The buffers and the harmony are created before counting starts, since they allocate
    // themselves.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (64 * 1024);
    const HarmonyPitches dMajor { 2, 4, 6, 7, 9, 11, 1 };

    // Everything from here to the check is counted. The three blocks cover triggers with their
    // note-offs, a refit of sounding voices, and MIDI output being switched off.
    allocationcount::Scope scope;
    engine.processBlock (buffer, midi);
    midi.clear();
    engine.setScale (dMajor);
    engine.processBlock (buffer, midi);
    engine.setMidiOutput (false);
    midi.clear();
    engine.processBlock (buffer, midi);
    EXPECT_EQ (scope.count(), 0);
}

// The audio thread renders (and takes harmony changes) while the message thread edits the
// timeline, seeks, starts and stops, and saves: nothing breaks and every note gets its note-off.
TEST_F (SequencerFixture, AudioThreadAndMessageThreadWorkTogether)
{
    samples.dc ("triad", rate, 9600, 0.1f, { 0, 4, 7 });
    engine.setMidiOutput (true);
    engine.setLength (1.0);
    engine.start();

    // These atomics are all that the two threads share besides the engine. The Runner and its
    // event list belong to the audio thread alone.
    std::atomic<bool> running { true };
    std::atomic<int> notesOn { 0 }, notesOff { 0 };
    std::atomic<size_t> noteEvents { 0 };
    std::thread audio ([&]
    {
        Runner runner (engine, 128);
        // The empty list is included so that a harmony without any pitches also turns up while
        // voices sound. The steps of 7 and 11 blocks make scale and chord change at different
        // times and run through all three lists.
        const HarmonyPitches harmonies[] = { { 0, 2, 4, 5, 7, 9, 11 }, { 2, 4, 6, 7, 9, 11, 1 }, {} };
        for (int block = 0; running.load(); ++block)
        {
            if (block % 7 == 0)
                engine.setScale (harmonies[block % 3]);
            if (block % 11 == 0)
                engine.setChord (harmonies[(block + 1) % 3]);
            runner.run (128);
            noteEvents = runner.events.size();
        }
        // By now the message thread has left its loop and cannot start the engine again. One more
        // block is needed after the stop, because the pending note-offs go out with it.
        engine.stop();
        runner.run (128);
        notesOn = runner.countOn();
        notesOff = runner.countOff();
    });

    // A third of a second of edits, and on until the audio thread has written notes (a busy machine
    // renders fewer blocks in the time).
    juce::Random random (42);
    // The fixed seed repeats the sequence of random draws, but how the edits interleave with the
    // blocks still differs from run to run.
    const auto now = [] { return juce::Time::getMillisecondCounter(); };
    const auto end = now() + 300, limit = now() + (juce::uint32) testwait::limitMs;
    // Runs for at least 300 ms, then only until a note has been seen. The limit ends the wait if
    // none ever comes, and the check for notes then fails.
    while (now() < limit && (now() < end || noteEvents.load() == 0))
    {
        switch (random.nextInt (8))
        {
            case 0: engine.addTrack (track (random.nextBool() ? "triad" : "short", random.nextDouble(), 0.01 + random.nextDouble(), 1 + random.nextInt (16))); break;
            // jmax is there because nextInt needs a positive bound. On an empty list index 0 is
            // passed, which removes nothing.
            case 1: engine.removeTrack (random.nextInt (juce::jmax (1, engine.getNumTracks()))); break;
            case 2: engine.moveTrack (random.nextInt (8), random.nextInt (8)); break;
            case 3:
            {
                // Held while the audio thread may be reading the start time. getTrack and
                // getNumTracks are called under it, so neither may wait for this lock itself.
                const juce::SpinLock::ScopedLockType lock (engine.getTrackLock());
                if (auto* t = engine.getTrack (random.nextInt (juce::jmax (1, engine.getNumTracks()))))
                    t->startTime = random.nextDouble();
                break;
            }
            case 4: engine.setNoteSource (random.nextInt (2)); break;
            case 5: engine.setPosition (random.nextDouble()); break;
            case 6: engine.updateTrackTranspositions(); juce::JSON::toString (engine.saveToVar()); break;
            default: if (random.nextBool()) engine.start(); else engine.stop(); break;
        }
        juce::Thread::sleep (random.nextInt (2));
    }

    // The join comes before the counts are read, since the audio thread stores them only at its
    // very end.
    running = false;
    audio.join();
    EXPECT_GT (notesOn.load(), 0);
    EXPECT_EQ (notesOn.load(), notesOff.load());
}
