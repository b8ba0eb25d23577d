/*
 * Renders Sequencer tracks through a real processor and checks their level, mute and solo, pitch
 * fitting and the notes sent to the host. Tests add tracks, switch playback on and push blocks
 * through, mostly with run(), which gathers audio and MIDI on one running frame count so that
 * checks can name exact frames. Of the two one-second samples, the constant 1.0 turns output level
 * directly into gain, and the slope of the ramp gives the playback speed.
 */
#include <gtest/gtest.h>
#include "ProcessorTestSupport.h"
#include "TestFiles.h"

#include <cmath>

using namespace processortest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A prepared processor with real samples in its library and the companion link off.
struct SequencerProcessor : ::testing::Test
{
    void SetUp() override
    {
        setParameter (p, "syncToLodestar", 0.0f);
        p.prepareToPlay (rate, blockSize);
        load ("dc", testfiles::constant (1.0f), {});
        load ("rampTriad", testfiles::ramp (frames), { 0, 4, 7 });
    }

    void load (const juce::String& name, const testfiles::SampleGenerator& generator, std::vector<int> pitchClasses)
    {
        const auto file = folder.child (name + ".wav");
        // The ramp climbs 1/48000 per frame, about 0.000021, which is less than one 16-bit step
        // (0.000031); 32 bits keep its slope readable.
        ASSERT_TRUE (testfiles::writeAudioFile (file, rate, 1, frames, generator, 32));
        ASSERT_TRUE (p.library.loadSample (file, pitchClasses, "Seq", false));
    }

    int addTrack (const juce::String& name, double start, float volume = 1.0f, double duration = 0.0, int channel = 1)
    {
        // A duration of 0 does not mean silence: the level and solo tests hear such tracks long
        // after their start. The returned index is what getTrack() takes.
        SequencerTrack t;
        t.sampleName = name;
        t.startTime = start;
        t.volume = volume;
        t.duration = duration;
        t.midiChannel = channel;
        return p.sequencerEngine.addTrack (t);
    }

    // Runs blocks; keeps channel 0 and 1 of the output and the host MIDI of each block.
    void run (int numBlocks, const juce::MidiBuffer& incoming = {})
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            // A fresh copy for each block, because processBlock leaves its MIDI output in the
            // buffer it was given.
            juce::MidiBuffer midi (incoming);
            p.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                left.push_back (buffer.getSample (0, i));
                right.push_back (buffer.getSample (1, i));
            }
            // Positions inside a block start again at 0, so adding the clock turns them into
            // frames since the clock was last zeroed.
            for (const auto meta : midi)
                hostMidi.push_back ({ clock + meta.samplePosition, meta.getMessage() });
            clock += blockSize;
        }
    }

    // Plays a ramp sample from 0.0 and reads back how many sample frames it advances per frame.
    double playedRate (const juce::String& name)
    {
        addTrack (name, 0.0);
        setParameter (p, "sequencer_playing", 1.0f);
        run (8);
        // 0.8 * 0.8 is Sequencer times master volume where a test sets neither. Frames 1000 and
        // 1001 lie past the 240-frame fade-in, so only the ramp moves the output: a step of 0.64 /
        // 48000 reads as a rate of 1. The indexes count from the first run() of the test, so a
        // second call would read the old frames again.
        const float gain = 0.8f * 0.8f;
        return (double) (left[1001] - left[1000]) / gain * frames;
    }

    int count (bool noteOn) const
    {
        int n = 0;
        // JUCE's isNoteOff() also accepts a note-on with velocity 0, and isNoteOn() rejects it, so
        // such a message counts as an off.
        for (auto& e : hostMidi)
            n += (noteOn ? e.message.isNoteOn() : e.message.isNoteOff()) ? 1 : 0;
        return n;
    }

    struct Event { int64_t frame; juce::MidiMessage message; };

    static constexpr int frames = 48000;
    testfiles::TempFolder folder;
    ORVELAudioProcessor p;
    std::vector<float> left, right;
    std::vector<Event> hostMidi;
    int64_t clock = 0;
};
} // namespace

TEST_F (SequencerProcessor, TrackLevelIsTrackTimesSequencerTimesMasterVolume)
{
    struct Case { float track, sequencer, master; };
    const Case cases[] = { { 1.0f, 0.8f, 0.8f }, { 0.5f, 1.0f, 1.0f }, { 0.25f, 0.5f, 0.6f }, { 1.0f, 0.0f, 1.0f } };

    for (const auto& c : cases)
    {
        // A processor of its own for each case, so that no track from an earlier case adds to the
        // level.
        ORVELAudioProcessor q;
        setParameter (q, "syncToLodestar", 0.0f);
        setParameter (q, "seq_volume", c.sequencer);
        setParameter (q, "masterVolume", c.master);
        q.prepareToPlay (rate, blockSize);
        ASSERT_TRUE (q.library.loadSample (folder.child ("dc.wav"), {}, "Seq", false));

        SequencerTrack t;
        t.sampleName = "dc";
        t.volume = c.track;
        q.sequencerEngine.addTrack (t);
        setParameter (q, "sequencer_playing", 1.0f);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 8; ++b)
            q.processBlock (buffer, midi);   // past the 5 ms fade-in

        // The sample is 1.0 throughout, so the output is the bare product of the gains: the third
        // case gives 0.25 * 0.5 * 0.6 = 0.075.
        const float expected = c.track * c.sequencer * c.master;
        EXPECT_NEAR (buffer.getSample (0, 100), expected, 1e-4f) << c.track << " " << c.sequencer << " " << c.master;
        EXPECT_NEAR (buffer.getSample (1, 100), expected, 1e-4f);
    }
}

TEST_F (SequencerProcessor, MutedTrackIsSilentAndSoloTrackPlays)
{
    const int muted = addTrack ("dc", 0.0);
    {
        // The pointer from getTrack() is used only while the track lock is held.
        const juce::SpinLock::ScopedLockType lock (p.sequencerEngine.getTrackLock());
        p.sequencerEngine.getTrack (muted)->muted = true;
    }
    setParameter (p, "sequencer_playing", 1.0f);
    run (8);
    EXPECT_EQ (*std::max_element (left.begin(), left.end()), 0.0f);

    // Playback has reached frame 2048 here and this track starts at 24000, so the next 100 blocks,
    // up to 27648, carry it over the start. The level expected then is that of one track; the
    // muted one must add nothing.
    const int solo = addTrack ("dc", 0.5);
    {
        const juce::SpinLock::ScopedLockType lock (p.sequencerEngine.getTrackLock());
        p.sequencerEngine.getTrack (solo)->solo = true;
    }
    run (100);
    EXPECT_NEAR (left.back(), 0.8f * 0.8f, 1e-4f);
}

// A {0, 4, 7} ramp under D major plays 2 semitones up: it reads 2^(2/12) frames per output frame.
// (Preparation pushed C major with its chord C E G B, where the ramp would play as it is.)
TEST_F (SequencerProcessor, SampleIsFittedToTheChordAtItsTrigger)
{
    p.sequencerEngine.setChord ({ 2, 6, 9 });
    EXPECT_NEAR (playedRate ("rampTriad"), std::pow (2.0, 2.0 / 12.0), 1e-3);
}

TEST_F (SequencerProcessor, SampleIsFittedToTheScaleAtItsTriggerUnderTheScaleSource)
{
    p.sequencerEngine.setNoteSource (0);
    // D major lacks pitch class 0, so the triad { 0, 4, 7 } does not fit as it is. Two semitones
    // up it becomes { 2, 6, 9 }, all in the scale, and no smaller shift up or down fits all three
    // notes.
    p.sequencerEngine.setScale ({ 2, 4, 6, 7, 9, 11, 1 });
    EXPECT_NEAR (playedRate ("rampTriad"), std::pow (2.0, 2.0 / 12.0), 1e-3);
}

TEST_F (SequencerProcessor, TrackNotesReachTheHostMidiOutWhenSwitchedOn)
{
    addTrack ("dc", 1.0, 1.0f, 0.25, 4);   // frame 48000: block 187, offset 128
    setParameter (p, "sequencer_playing", 1.0f);

    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);

    run (200, incoming);
    EXPECT_EQ (count (true), 0);
    EXPECT_EQ ((int) hostMidi.size(), 200);   // the incoming controller of every block, unchanged
    EXPECT_GT (left.back(), 0.5f);            // the track sounds all the same

    // Stopping and starting takes the timeline back to 0. The clock is zeroed with it, so that
    // recorded frames are timeline positions again, and the events of the first pass are dropped
    // so that they are not counted.
    setParameter (p, "sequencer_playing", 0.0f);
    setParameter (p, "seq_midiOutput", 1.0f);
    hostMidi.clear();
    clock = 0;
    setParameter (p, "sequencer_playing", 1.0f);
    // 250 blocks reach frame 64000, past the note-off due at 60000.
    run (250, incoming);

    ASSERT_EQ (count (true), 1);
    ASSERT_EQ (count (false), 1);
    int controllers = 0;
    for (auto& e : hostMidi)
    {
        if (e.message.isController())
        {
            ++controllers;
            EXPECT_EQ (e.frame % blockSize, 5);
        }
        else if (e.message.isNoteOn())
        {
            EXPECT_EQ (e.frame, 48000);
            EXPECT_EQ (e.message.getChannel(), 4);
            EXPECT_EQ (e.message.getVelocity(), 102);
            EXPECT_EQ (e.message.getNoteNumber(), 60);
        }
        else
        {
            // Whatever is neither controller nor note-on must be the one note-off, 0.25 s (12000
            // frames) after the note-on.
            EXPECT_EQ (e.frame, 48000 + 12000);
        }
    }
    EXPECT_EQ (controllers, 250);
}

TEST_F (SequencerProcessor, NoNoteIsLeftHangingAtTheHost)
{
    struct Case { const char* what; std::function<void (ORVELAudioProcessor&)> action; };
    const Case cases[] = {
        { "midi output off", [] (auto& q) { setParameter (q, "seq_midiOutput", 0.0f); } },
        { "sequencer stopped", [] (auto& q) { setParameter (q, "sequencer_playing", 0.0f); } },
        { "processing suspended", [] (auto& q) { q.suspended = true; } },
    };

    for (const auto& c : cases)
    {
        // All cases share one processor, so each pass first undoes what the last action left
        // behind. The clock runs on, which is why the check below is relative to it.
        hostMidi.clear();
        p.suspended = false;
        setParameter (p, "sequencer_playing", 0.0f);
        p.sequencerEngine.clearTracks();
        // Four seconds is far longer than the 10 blocks (2560 frames) played before the action, so
        // a note-off seen after it can only come from the action.
        addTrack ("dc", 0.0, 1.0f, 4.0);
        setParameter (p, "seq_midiOutput", 1.0f);
        setParameter (p, "sequencer_playing", 1.0f);

        run (10);
        ASSERT_EQ (count (true), 1) << c.what;
        ASSERT_EQ (count (false), 0) << c.what;

        c.action (p);
        run (1);
        EXPECT_EQ (count (false), 1) << c.what << ": note-off in that block";
        // run() has already moved the clock past the block, so this is the block's first frame.
        EXPECT_EQ (hostMidi.back().frame, clock - blockSize) << c.what;
        p.suspended = false;
    }
}
