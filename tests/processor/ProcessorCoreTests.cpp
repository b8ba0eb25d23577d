#include <gtest/gtest.h>
#include "ProcessorTestSupport.h"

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

TEST (ProcessorCore, UnloadWithoutBlocksGivesUpAfterAboutHalfASecond)
{
    ORVELAudioProcessor p;
    p.keyboardFolderName = "Piano";
    p.keyboardFolderPath = "/somewhere/Piano";
    const int version = p.keyboardMapVersion.load();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.unloadAllSamples();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_GE (elapsed, 450.0);
    EXPECT_FALSE (p.suspended.load());
    EXPECT_TRUE (p.keyboardFolderName.isEmpty());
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

    const auto before = p.blockCount.load();
    p.unloadAllSamples();
    EXPECT_GE (p.blockCount.load(), before + 2);
    running = false;
    audio.join();
}
