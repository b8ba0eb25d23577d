/*
 * Checks the processor's start-up values and bus layouts, then how unloadAllSamples behaves with
 * and without a running audio thread. With no blocks arriving the call waits and then gives up.
 * With a thread looping over processBlock it returns once blockCount has moved on. The last test
 * adds sounding modules and uses its own block counter to tell sound before the unload from sound
 * after it. Threads share only atomics with the test body, and each is joined before the processor
 * is destroyed.
 */
#include <gtest/gtest.h>
#include "PlayingHost.h"
#include "ProcessorTestSupport.h"
#include "StateTestSupport.h"

#include <thread>

using namespace processortest;

TEST (ProcessorCore, FreshProcessorDefaults)
{
    ORVELAudioProcessor p;
    EXPECT_EQ (p.getName(), "Orvel");
    EXPECT_DOUBLE_EQ (p.bpm, 120.0);
    EXPECT_EQ (p.padCount, 4);
    EXPECT_EQ (p.expandedEmitter, -1);
    EXPECT_TRUE (p.syncEnabled.load());
    EXPECT_EQ (p.sharedScaleFamily.load(), 1);
    EXPECT_TRUE (p.keyboardFolderName.isEmpty());
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorCore, AcceptsOnlyStereoOutput)
{
    ORVELAudioProcessor p;
    using Set = juce::AudioChannelSet;

    struct Case { Set in, out; bool ok; };
    // The input layout makes no difference in these cases; the output decides. Mono, 5.1 and
    // disabled outputs are all refused.
    const Case cases[] = {
        { Set::disabled(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::create5point1(), Set::stereo(), true },
        { Set::disabled(), Set::mono(), false },
        { Set::disabled(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

// Nothing calls processBlock here, so the wait can only end by timing out. The unload must still
// lift the suspension, keep the keyboard folder's name and path, and raise the map version exactly
// once.
TEST (ProcessorCore, UnloadWithoutBlocksGivesUpAfterAboutHalfASecond)
{
    ORVELAudioProcessor p;
    p.keyboardFolderName = "Piano";
    p.keyboardFolderPath = "/somewhere/Piano";
    const int version = p.keyboardMapVersion.load();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.unloadAllSamples();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // Only a lower bound, so a slow machine cannot fail the test.
    EXPECT_GE (elapsed, 450.0);
    EXPECT_FALSE (p.suspended.load());
    EXPECT_EQ (p.keyboardFolderName, "Piano");
    EXPECT_EQ (p.keyboardFolderPath, "/somewhere/Piano");
    EXPECT_EQ (p.keyboardMapVersion.load(), version + 1);
}

TEST (ProcessorCore, UnloadReturnsAfterTwoBlocksWhileAudioRuns)
{
    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            p.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Read before the call, so blocks that finish in between count too and the check can only be a
    // minimum.
    const auto before = p.blockCount.load();
    p.unloadAllSamples();
    EXPECT_GE (p.blockCount.load(), before + 2);
    // Must come before the join, or the audio loop would never end.
    running = false;
    audio.join();
}

// Every module sounds from library samples while the library location changes: the unload waits
// for the audio thread, and nothing reads a freed sample afterwards (AddressSanitizer watches).
TEST (ProcessorCore, StressUnloadingWhileEveryModuleSoundsLeavesSilence)
{
    statetest::TemporaryLibrary lib;
    lib.addFolder ("Drops", { { "drop1.wav", { 0 } }, { "drop2.wav", { 7 } } }, false, "oneshot");
    lib.addFolder ("Pads", { { "padA.wav", { 0, 4, 7 } } }, true);
    lib.addFolder ("Keys", { { "Piano C3.wav", { 0 } }, { "Piano G3.wav", { 7 } } }, true);

    // Declared before the processor, so it is destroyed after it and the play head pointer stays
    // valid.
    PlayingHost head;

    ORVELAudioProcessor p;
    setParameter (p, "syncToLodestar", 0.0f);
    setParameter (p, "keyboard_tuneSamples", 0.0f);
    setParameter (p, "fade_in", 0.0f);
    p.setPlayHead (&head);
    p.prepareToPlay (48000.0, 256);

    for (auto* name : { "Drops", "Pads" })
        ASSERT_TRUE (p.library.loadFolder (lib.root().getChildFile (name), name));
    p.emitterEngine.setRowFolder (0, "Drops");
    setParameter (p, "emitter_0_playing", 1.0f);
    p.looperEngine.setPadFolder (0, "Pads");
    setParameter (p, "looper_pad_0_playing", 1.0f);
    SequencerTrack track;
    track.sampleName = "drop1";
    track.folder = "Drops";
    track.duration = 1.0;
    p.sequencerEngine.addTrack (track);
    setParameter (p, "sequencer_playing", 1.0f);
    ASSERT_TRUE (p.loadKeyboardFolder ("Keys", lib.root().getFullPathName()));
    p.keyboardEngine.queueUiNote (60, 0.8f, true);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<float> loudest { 0.0f };
    std::atomic<int> lastLoudBlock { -1 };
    // From here on the test uses only EXPECT: a failing ASSERT would return and destroy a joinable
    // thread, which terminates the process.
    std::thread audio ([&]
    {
        // Reused without clearing, so the silence check relies on processBlock overwriting the
        // previous block.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running.load())
        {
            p.processBlock (buffer, midi);
            const auto level = buffer.getMagnitude (0, 256);
            // Stores the zero-based index, as blocks is raised afterwards: a loud first block
            // gives 0.
            if (level > 0.0f)
                lastLoudBlock = blocks.load();
            loudest = juce::jmax (loudest.load(), level);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    const auto waitBlocks = [&] (int count)
    {
        // A block already in progress counts towards the target. Without a running audio thread
        // this would wait forever.
        const int target = blocks.load() + count;
        while (blocks.load() < target)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    waitBlocks (40);
    EXPECT_GT (loudest.load(), 0.05f) << "the modules sound before the unload";

    p.unloadAllSamples();
    const int afterUnload = blocks.load();
    EXPECT_EQ (0, p.library.getNumSamplesInFolder ("Drops"));
    EXPECT_EQ (nullptr, p.keyboardEngine.getKeyMap());

    waitBlocks (40);
    running = false;
    audio.join();
    p.setPlayHead (nullptr);
    // Equality is allowed for the block in progress at the reading: if 57 blocks were done,
    // indices 0 to 56 are finished and 57 may have begun earlier. Index 58 onwards must be silent.
    EXPECT_LE (lastLoudBlock.load(), afterUnload) << "silence once the library is empty";
}
