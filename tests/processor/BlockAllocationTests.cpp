/*
 * Drives whole ORVELAudioProcessor instances through processBlock and requires that the counted
 * blocks make no heap allocation. Each test prepares the processor and sets its content first,
 * then opens an allocationcount::Scope around the block alone, so that building MIDI, publishing
 * harmony and recording output stay out of the count. Checks on sound and MIDI go with the counts,
 * since a block that did nothing would also allocate nothing. BusyProcessor bundles a fixed scene
 * whose output can be compared across host block lengths.
 */
#include <gtest/gtest.h>
#include "AllocationCounter.h"
#include "CompanionWriter.h"
#include "ProcessorTestSupport.h"
#include "TestFiles.h"
#include "Waiting.h"

#include <map>
#include <tuple>

using namespace processortest;

TEST (BlockAllocation, PreparedBlocksAllocateNothing)
{
    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    // One warm-up block, then every routine path through the block.
    p.processBlock (buffer, midi);

    // Each pass selects another keyboard target and renders the same note, so the four routes are
    // counted separately and a failure names its target.
    for (int target = 0; target < 4; ++target)
    {
        setParameter (p, "midi_keyboardTarget", (float) target);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.9f), 5);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);

        allocationcount::Scope counter;
        // One counter spans all four lengths, down to a single frame and an empty block. The views
        // share the big buffer's channel pointers, so shortening a block needs no new sample
        // memory.
        for (int n : { 512, 256, 1, 0 })
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            p.processBlock (view, midi);
        }
        EXPECT_EQ (counter.count(), 0) << "target " << target;
    }
}

// The control for the zero counts in the other tests: growing an array from empty and creating an
// int on the heap must register as at least two allocations.
TEST (BlockAllocation, CounterSeesJuceContainersAndNew)
{
    allocationcount::Scope counter;
    juce::Array<int> grown;
    grown.add (1);
    auto owned = std::make_unique<int> (3);
    EXPECT_GE (counter.count(), 2);
}

TEST (BlockAllocation, HarmonyChangesWhileTracksSoundAllocateNothing)
{
    testfiles::TempFolder folder;
    const auto file = folder.child ("tone.wav");
    ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, 2, 48000, testfiles::sine (261.63, 48000.0)));

    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (p.library.loadSample (file, { 0, 4, 7 }, "Seq", false));

    // Starts are 0.01 s apart, which is 480 frames, or a little under two blocks of 256. The last
    // track starts at 0.15 s, inside the 64 blocks (about 0.34 s) rendered below, so harmony
    // changes meet tracks that are just starting as well as running ones.
    for (int i = 0; i < 16; ++i)
    {
        SequencerTrack track;
        track.sampleName = "tone";
        track.startTime = 0.01 * i;
        p.sequencerEngine.addTrack (track);
    }
    setParameter (p, "sequencer_playing", 1.0f);
    setParameter (p, "seq_midiOutput", 1.0f);

    companiontest::SharedStateWriter companion;
    ASSERT_TRUE (companion.isOpen());
    ASSERT_TRUE (companiontest::awaitLinkOnSharedState (p.companionLink));

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Room is reserved up front so that events written into the buffer during a counted block do
    // not make it grow.
    midi.ensureSize (16384);
    p.processBlock (buffer, midi);

    const int roots[] = { 2, 7, 9, 4, 11, 5, 0, 3 };
    int total = 0;
    float loudest = 0.0f;
    for (int block = 0; block < 64; ++block)
    {
        // A new harmony goes out every eighth block, eight in all. At block 40, for example, the
        // root is roots[5] = 5, the second argument is 1 + 5 % 3 = 3 and the mask is 0, because 40
        // is not a multiple of 16.
        if (block % 8 == 0)
        {
            companion.publish (roots[(block / 8) % 8], 1 + (block / 8) % 3, 0, (uint16_t) (block % 16 == 0 ? 0x091 : 0), "");
            // Without waiting for the link's next read, the block could run before the published
            // harmony has arrived, and the change would go uncounted.
            ASSERT_TRUE (p.companionLink.awaitNextRead (testwait::limitMs));
        }
        midi.clear();
        allocationcount::Scope counter;
        p.processBlock (buffer, midi);
        total += counter.count();
        loudest = juce::jmax (loudest, buffer.getMagnitude (0, 256));
    }
    EXPECT_EQ (total, 0);
    // At least five of the eight published changes must have been counted by the processor, and
    // some sound must have come out; otherwise the zero total would prove nothing.
    EXPECT_GT (p.harmonyChangeCount.load(), 4);
    EXPECT_GT (loudest, 0.0f);
    companion.reset();
}

namespace
{
// What a processor sends out over a run of blocks.
struct Recording
{
    std::vector<float> left;
    std::vector<std::tuple<int64_t, juce::String>> events; // frame, description
};

// A processor prepared for `preparedBlock` with a Sequencer timeline of short notes and a
// Keyboard folder played by MIDI.
struct BusyProcessor
{
    explicit BusyProcessor (int preparedBlock)
    {
        const auto folder = temp.child ("Tones");
        auto description = std::make_unique<juce::DynamicObject>();
        for (const auto* name : { "Tones_C3", "Tones_G3" })
        {
            EXPECT_TRUE (testfiles::writeAudioFile (folder.getChildFile (juce::String (name) + ".wav"), 48000.0, 1, 9000,
                                                    testfiles::sine (261.63, 48000.0, 0.3f)));
            auto entry = std::make_unique<juce::DynamicObject>();
            // The var takes over the released object by reference counting, so nothing here
            // deletes it. The JSON has to be on disk before loadKeyboardFolder runs.
            entry->setProperty ("pitch_classes", juce::Array<juce::var> { 0 });
            description->setProperty (juce::String (name) + ".wav", juce::var (entry.release()));
        }
        EXPECT_TRUE (folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description.release()))));

        setParameter (p, "syncToLodestar", 0.0f);
        p.prepareToPlay (48000.0, preparedBlock);
        EXPECT_TRUE (p.loadKeyboardFolder ("Tones", temp.get().getFullPathName()));
        setParameter (p, "midi_keyboardTarget", 2.0f);
        // At 48 kHz the tracks start near frames 53, 197, 341, 485, 629 and 773 and last 192
        // frames each. Neighbours therefore overlap by 48 frames, and starts and ends fall at odd
        // places inside the 256-frame chunks.
        for (int i = 0; i < 6; ++i)
        {
            SequencerTrack track;
            track.sampleName = i % 2 == 0 ? "Tones_C3" : "Tones_G3";
            track.startTime = 0.003 * i + 0.0011;
            track.duration = 0.004;
            track.midiNote = 40 + i;
            p.sequencerEngine.addTrack (track);
        }
        setParameter (p, "seq_midiOutput", 1.0f);
        setParameter (p, "sequencer_playing", 1.0f);
    }

    // Renders `total` frames in host blocks of `hostBlock`, with the same notes at the same
    // frames whatever the block length; counts allocations after the first block.
    Recording run (int hostBlock, int total, int& allocations)
    {
        Recording r;
        juce::AudioBuffer<float> buffer (2, hostBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (16384);
        const std::vector<std::pair<int64_t, juce::MidiMessage>> input {
            { 1100, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },   // the Keyboard
            { 2100, juce::MidiMessage::noteOff (1, 60) },
        };
        allocations = 0;

        // The total should be a multiple of hostBlock, because a last partial block would still be
        // rendered and recorded in full. 5120 frames give 20 blocks of 256, 10 of 512 or 4 of
        // 1280.
        for (int64_t done = 0; done < total; done += hostBlock)
        {
            midi.clear();
            // Absolute frames become block positions: the note-on at 1100 lands at 76 in the
            // 256-frame block starting at 1024, but at 1100 in a first block of 1280.
            for (const auto& [frame, message] : input)
                if (frame >= done && frame < done + hostBlock)
                    midi.addEvent (message, (int) (frame - done));

            {
                // The scope closes before the output is recorded, as the push_back calls below
                // allocate themselves.
                allocationcount::Scope counter;
                p.processBlock (buffer, midi);
                if (done > 0)
                    allocations += counter.count();
            }

            for (int i = 0; i < hostBlock; ++i)
                r.left.push_back (buffer.getSample (0, i));
            for (const auto event : midi)
                if (event.getMessage().isNoteOnOrOff())
                    r.events.emplace_back (done + event.samplePosition, event.getMessage().getDescription());
        }
        // Events at the same frame are put in order of their description, so recordings compare
        // equal whatever order the buffer held them in.
        std::sort (r.events.begin(), r.events.end());
        return r;
    }

    // Declared before the processor and so destroyed after it: the folder outlives the processor
    // that loaded from it.
    testfiles::TempFolder temp;
    ORVELAudioProcessor p;
};
} // namespace

// A host block twice (or five times) the prepared length renders in chunks of it: the same sound
// and the same MIDI as prepared blocks, and no allocation.
TEST (BlockAllocation, BlocksLongerThanPreparedRenderInChunksAsPreparedBlocksDo)
{
    constexpr int prepared = 256;
    constexpr int total = 20 * 256;
    int allocations = 0;
    const auto reference = BusyProcessor (prepared).run (prepared, total, allocations);
    EXPECT_EQ (allocations, 0);
    // The reference has to be audible and hold at least the on and off of the six Sequencer
    // tracks, 12 events, or two empty runs would match.
    ASSERT_GT (*std::max_element (reference.left.begin(), reference.left.end()), 0.1f);
    ASSERT_GE (reference.events.size(), 12u);

    for (const int factor : { 2, 5 })
    {
        SCOPED_TRACE (factor);
        BusyProcessor busy (prepared);
        const auto chunked = busy.run (factor * prepared, total, allocations);
        EXPECT_EQ (allocations, 0);
        // The internal buffer must still have the prepared length, which shows that the longer
        // block was not met by enlarging it.
        EXPECT_EQ (busy.p.emitterBuffer.getNumSamples(), prepared);
        ASSERT_EQ (chunked.left.size(), reference.left.size());
        for (size_t i = 0; i < reference.left.size(); ++i)
            ASSERT_NEAR (chunked.left[i], reference.left[i], 1e-6f) << "frame " << i;
        EXPECT_EQ (chunked.events, reference.events);
    }
}

// More Sequencer note-ons in one block than its MIDI reserve holds: nothing allocates, and every
// note-on and its note-off still arrive, in order, the ones without room a block later.
TEST (BlockAllocation, SequencerNotesBeyondTheMidiReserveArriveInTheNextBlock)
{
    constexpr int block = 96000; // two passes of a one-second loop
    testfiles::TempFolder temp;
    const auto file = temp.child ("click.wav");
    ASSERT_TRUE (testfiles::writeAudioFile (file, 48000.0, 1, 64, testfiles::constant (0.1f)));

    ORVELAudioProcessor p;
    setParameter (p, "syncToLodestar", 0.0f);
    p.prepareToPlay (48000.0, block);
    ASSERT_TRUE (p.library.loadSample (file, {}, "Clicks", false));
    p.sequencerEngine.setLength (1.0);
    // Channel and note together identify a track: i = 130 gives channel 2, note 2 and a start of
    // 0.003 s. The on / off order can then be followed per track below.
    for (int i = 0; i < SequencerEngine::maxPlayingTracks; ++i)
    {
        SequencerTrack track;
        track.sampleName = "click";
        track.startTime = 0.0001 * (i % 100);
        track.duration = 0.001;
        track.midiNote = i % 128;
        track.midiChannel = 1 + i / 128;
        p.sequencerEngine.addTrack (track);
    }
    const int expectedNotes = 2 * SequencerEngine::maxPlayingTracks;
    // Each expected note brings an on and an off, so the events of the two passes must exceed the
    // per-block limit for the overflow to happen at all.
    ASSERT_GT (2 * expectedNotes, SequencerEngine::maxMidiEventsPerBlock);
    setParameter (p, "seq_midiOutput", 1.0f);
    setParameter (p, "sequencer_playing", 1.0f);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.ensureSize (65536);
    std::map<std::pair<int, int>, std::vector<bool>> notes; // (channel, note) -> on / off in order
    int ons = 0, offs = 0, latePositions = 0;

    for (int b = 0; b < 6; ++b)
    {
        midi.clear();
        allocationcount::Scope counter;
        p.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0) << "block " << b;

        if (b == 0)
        {
            // No new notes after the first block: what it had no room for arrives later.
            const juce::SpinLock::ScopedLockType lock (p.sequencerEngine.getTrackLock());
            // Muting is done under the engine's track lock and only after the first block, so the
            // note total stays at exactly two per track while the remaining five blocks deliver
            // what was held back.
            for (int i = 0; i < p.sequencerEngine.getNumTracks(); ++i)
                p.sequencerEngine.getTrack (i)->muted = true;
        }

        for (const auto event : midi)
        {
            const auto m = event.getMessage();
            if (! m.isNoteOnOrOff())
                continue;
            notes[{ m.getChannel(), m.getNoteNumber() }].push_back (m.isNoteOn());
            (m.isNoteOn() ? ons : offs) += 1;
            latePositions += b > 0 ? 1 : 0;
        }
    }

    EXPECT_EQ (ons, expectedNotes);
    EXPECT_EQ (offs, expectedNotes);
    // Proves that the reserve really ran out: some events came after the first block.
    EXPECT_GT (latePositions, 0);
    for (const auto& [key, sequence] : notes)
    {
        // Each channel and note must read on, off, on, off. A lost or swapped event would leave an
        // odd length or break the alternation.
        ASSERT_EQ (sequence.size() % 2, 0u);
        for (size_t k = 0; k < sequence.size(); ++k)
            ASSERT_EQ (sequence[k], k % 2 == 0) << "channel " << key.first << " note " << key.second << " event " << k;
    }
}

// Host MIDI larger than the copy's reserve: the block allocates nothing and passes every event
// through untouched, and an armed learn slot waits for a block it can copy.
TEST (BlockAllocation, HostMidiBeyondTheCopysReserveKeepsTheLearnForALaterBlock)
{
    ORVELAudioProcessor p;
    setParameter (p, "syncToLodestar", 0.0f);
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (4 * ORVELAudioProcessor::hostMidiReserveBytes);
    p.processBlock (buffer, midi);

    p.looperEngine.toggleLearn (3);
    // Fills by stored bytes and not by event count, stopping at the first size above the reserve.
    // The buffer itself was given four times that room.
    for (int i = 0; midi.data.size() <= ORVELAudioProcessor::hostMidiReserveBytes; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), i % 256);
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 255);
    const auto original = midi;
    {
        allocationcount::Scope counter;
        p.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0);
    }
    EXPECT_TRUE (sameEvents (midi, original));
    // A counter still at 0 means that note 50 was not learned, although it passed through the
    // block while slot 3 was armed.
    EXPECT_EQ (p.looperEngine.getLastLearnedNote().counter, 0);

    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 90), 10);
    p.processBlock (buffer, midi);
    // The slot stayed armed across the oversized block: the next small one teaches it note 57.
    EXPECT_EQ (p.looperEngine.getLastLearnedNote().slot, 3);
    EXPECT_EQ (p.looperEngine.getLastLearnedNote().note, 57);
}
