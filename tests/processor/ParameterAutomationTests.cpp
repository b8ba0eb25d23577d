#include <gtest/gtest.h>
#include "AllocationCounter.h"
#include "MessagePump.h"
#include "ProcessorTestSupport.h"
#include "TestFiles.h"

#include <functional>
#include <thread>

using namespace processortest;

// Hosts automate parameters from their audio thread between blocks (JUCE's VST3 wrapper calls the
// listeners there): a thread stands in for it.

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int lastRow = EmitterEngine::numRows - 1;
constexpr int lastPad = LooperEngine::numPads - 1;

// A processor whose first and last rows and pads have a folder and whose Sequencer has a track,
// so that starts, stops and refits do their real work.
class PlayableProcessor
{
public:
    PlayableProcessor()
    {
        const auto file = temp.child ("Tone").getChildFile ("c.wav");
        EXPECT_TRUE (testfiles::writeAudioFile (file, rate, 1, 96000, testfiles::sine (261.63, rate)));
        EXPECT_TRUE (p.library.loadSample (file, { 0, 4, 7 }, "Tone", false));

        setParameter (p, ParameterIds::syncToLodestar, 0.0f);
        p.prepareToPlay (rate, blockSize);
        for (int member : { 0, lastRow })
            p.emitterEngine.setRowFolder (member, "Tone");
        for (int member : { 0, lastPad })
            p.looperEngine.setPadFolder (member, "Tone");

        SequencerTrack track;
        track.sampleName = "c";
        p.sequencerEngine.addTrack (track);
        runBlock();
    }

    void runBlock()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    // Runs `body` on a thread of its own and returns the allocations it made there.
    static int onAnotherThread (const std::function<void()>& body)
    {
        int allocations = -1;
        std::thread audio ([&]
        {
            allocationcount::Scope counter;
            body();
            allocations = counter.count();
        });
        audio.join();
        return allocations;
    }

    float flagOf (const juce::String& id) { return p.apvts.getParameter (id)->getValue(); }

    testfiles::TempFolder temp;
    ORVELAudioProcessor p;
};
} // namespace

TEST (ParameterAllocation, EveryRoutedParameterSetFromTheAudioThreadAllocatesNothing)
{
    PlayableProcessor fixture;
    auto& p = fixture.p;
    const auto& table = ParameterTable::get();

    // Every routed parameter once, in host order, to a value other than its current one; then
    // both "all playing" switches off again, stopping what they started.
    std::vector<std::pair<juce::AudioProcessorParameter*, float>> changes;
    for (const auto& entry : table.getEntries())
        if (entry.route() != ParameterRoute::unrouted)
            if (auto* param = p.getParameters()[entry.hostIndex])
                changes.emplace_back (param, param->getValue() < 0.5f ? 1.0f : 0.0f);
    ASSERT_EQ (changes.size(), 827u);
    for (auto* id : { ParameterIds::emitterAllPlaying, ParameterIds::looperAllPlaying })
        changes.emplace_back (p.apvts.getParameter (id), 0.0f);

    bool startedEverything = false;
    const int allocations = PlayableProcessor::onAnotherThread ([&]
    {
        for (size_t i = 0; i + 2 < changes.size(); ++i)
            changes[i].first->setValueNotifyingHost (changes[i].second);

        startedEverything = p.emitterEngine.isRowPlaying (0) && p.emitterEngine.isRowPlaying (lastRow)
                         && p.looperEngine.isPadPlaying (0) && p.looperEngine.isPadPlaying (lastPad) && p.sequencerEngine.isPlaying();

        for (size_t i = changes.size() - 2; i < changes.size(); ++i)
            changes[i].first->setValueNotifyingHost (changes[i].second);
    });

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (startedEverything);
    EXPECT_FALSE (p.emitterEngine.isRowPlaying (0));
    EXPECT_FALSE (p.looperEngine.isPadPlaying (lastPad));

    // The engines took the values: a few of each kind.
    EXPECT_EQ (p.emitterEngine.getRowMidiNote (lastRow), 127);
    EXPECT_EQ (p.looperEngine.getStepInput().getSlotMidiChannel (lastPad), 16);
    EXPECT_EQ (p.keyboardEngine.getMaxVoices(), 64);
    EXPECT_EQ (p.sequencerEngine.getVolume(), 0.0f);
    EXPECT_TRUE (p.sequencerEngine.isMidiOutputOn());
    EXPECT_EQ (p.looperEngine.getExitModes(), (ExitModes { true, true, true }));
    fixture.runBlock();
}

// The switch starts (stops) its engine's members at once on whichever thread sets it; their own
// flags follow on the message thread within one tick of the processor's timer, and following
// changes nothing in the engine.
TEST (ParameterAutomation, AllPlayingFromTheAudioThreadActsAtOnceAndTheMemberFlagsFollowWithinATick)
{
    struct Group
    {
        const char* all;
        ParameterRoute memberRoute;
        std::function<bool (ORVELAudioProcessor&, int)> isPlaying;
        int last;
    };
    const Group groups[] = {
        { ParameterIds::emitterAllPlaying, ParameterRoute::rowPlaying, [] (auto& p, int row) { return p.emitterEngine.isRowPlaying (row); }, lastRow },
        { ParameterIds::looperAllPlaying, ParameterRoute::padPlaying, [] (auto& p, int pad) { return p.looperEngine.isPadPlaying (pad); }, lastPad },
    };

    for (const auto& g : groups)
    {
        SCOPED_TRACE (g.all);
        PlayableProcessor fixture;
        auto& p = fixture.p;

        juce::StringArray members;
        for (const auto& entry : ParameterTable::get().getEntries())
            if (entry.route() == g.memberRoute)
                members.add (entry.id);
        ASSERT_EQ (members.size(), g.last + 1);

        auto flagsRead = [&] (float value)
        {
            for (auto& id : members)
                if (fixture.flagOf (id) != value)
                    return false;
            return true;
        };

        for (const bool on : { true, false })
        {
            auto* all = p.apvts.getParameter (g.all);
            EXPECT_EQ (PlayableProcessor::onAnotherThread ([&] { all->setValueNotifyingHost (on ? 1.0f : 0.0f); }), 0);
            EXPECT_EQ (g.isPlaying (p, 0), on);
            EXPECT_EQ (g.isPlaying (p, g.last), on);
            EXPECT_EQ (g.isPlaying (p, 1), false);   // no folder: refused
            EXPECT_TRUE (flagsRead (on ? 0.0f : 1.0f)) << "no flag changes off the message thread";

            EXPECT_TRUE (testpump::pumpUntil ([&] { return flagsRead (on ? 1.0f : 0.0f); }));
            fixture.runBlock();
            EXPECT_EQ (g.isPlaying (p, 0), on);
            EXPECT_EQ (g.isPlaying (p, g.last), on);
        }

        // The switch set on the message thread (a state restore, a page) before the tick
        // supersedes the request still waiting.
        auto* all = p.apvts.getParameter (g.all);
        PlayableProcessor::onAnotherThread ([all] { all->setValueNotifyingHost (1.0f); });
        all->setValueNotifyingHost (0.0f);
        ASSERT_TRUE (testpump::pumpTimerTicks (ORVELAudioProcessor::tickIntervalMs));
        EXPECT_TRUE (flagsRead (0.0f));
        EXPECT_FALSE (g.isPlaying (p, 0));
    }
}

// Automation of transport flags and settings between the blocks of a running audio thread, while
// the message thread follows the switches and a page toggles flags too. Once both are quiet, one
// switch and one tick bring flags and engines together again. Run under ThreadSanitizer as well.
TEST (ParameterAutomationStress, AutomationBetweenBlocksWhileThePageAndTheTimerWriteFlags)
{
    PlayableProcessor fixture;
    auto& p = fixture.p;
    const auto& table = ParameterTable::get();

    std::vector<juce::AudioProcessorParameter*> automated;
    for (const auto& entry : table.getEntries())
        if (ParameterTable::isTransport (entry.route()) ? (entry.member <= 0 || entry.member == lastRow || entry.member == lastPad)
                                                        : entry.route() != ParameterRoute::unrouted && entry.member <= 0)
            automated.push_back (p.getParameters()[entry.hostIndex]);
    auto* page = p.apvts.getParameter (table.id (ParameterIds::Emitter::playing, 0));

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::Random random (16);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < 300; ++block)
        {
            for (int change = 0; change < 8; ++change)
                automated[(size_t) random.nextInt ((int) automated.size())]->setValueNotifyingHost (random.nextFloat());
            p.processBlock (buffer, midi);
        }
        done = true;
    });

    for (bool on = true; ! done.load(); on = ! on)
    {
        page->setValueNotifyingHost (on ? 1.0f : 0.0f);
        testpump::pumpMessages (7);
    }
    audio.join();

    for (auto* id : { ParameterIds::emitterAllPlaying, ParameterIds::looperAllPlaying })
    {
        auto* all = p.apvts.getParameter (id);
        PlayableProcessor::onAnotherThread ([all] { all->setValueNotifyingHost (0.0f); all->setValueNotifyingHost (1.0f); });
    }
    auto agree = [&]
    {
        for (int row : { 0, lastRow })
            if (! p.emitterEngine.isRowPlaying (row) || fixture.flagOf (table.id (ParameterIds::Emitter::playing, row)) != 1.0f)
                return false;
        for (int pad : { 0, lastPad })
            if (! p.looperEngine.isPadPlaying (pad) || fixture.flagOf (table.id (ParameterIds::Pad::playing, pad)) != 1.0f)
                return false;
        return true;
    };
    EXPECT_TRUE (testpump::pumpUntil (agree));
    fixture.runBlock();
    EXPECT_TRUE (agree());
}
