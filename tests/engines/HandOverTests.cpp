/*
 * Checks how work passes between threads without locks in the tests: a bounded queue that several
 * threads post to and one thread drains, and a swap that publishes a whole object to readers who
 * pin it. Each is first exercised on its own, in one thread and then with several. The last test
 * puts both inside a small engine, where posting threads fill the queue and replace the harmony
 * while a render thread applies them block by block and another thread reads the voices. Totals
 * are compared only after the threads are joined, so plain counters owned by one thread can be
 * read then.
 */
#include "VoiceTestSupport.h"
#include "Waiting.h"
#include "engines/EngineCommandQueue.h"
#include "engines/SharedSwap.h"
#include "engines/VoicePool.h"

#include <chrono>
#include <random>
#include <thread>
#include <utility>

using namespace voicetest;

namespace
{
// Carries who posted it and its place in that thread's run, so the consumer can check order per
// producer; no order between producers is expected.
struct Numbered
{
    int32_t producer = 0;
    int32_t sequence = 0;
};

// Counts its own constructions and destructions.
struct Tracked
{
    // The counter is held by reference, so it has to outlive every object counting in it; the test
    // declares it before the swap for that reason.
    explicit Tracked (std::atomic<int>& liveCount, int v) : live (liveCount), value (v) { ++live; }
    ~Tracked() { --live; }
    std::atomic<int>& live;
    int value;
};
} // namespace

//==============================================================================
TEST (EngineCommandQueue, KeepsOrderAndRefusesWhenFull)
{
    EngineCommandQueue<Numbered, 8> queue;
    EXPECT_TRUE (queue.isEmpty());

    // Five rounds of eight make 40 posts through 8 cells, so each cell is reused.
    for (int round = 0; round < 5; ++round) // wraps round the cells several times
    {
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE (queue.post ({ 0, i }));
        // The ninth post must be refused and leave no trace: 99 may not turn up among the commands
        // seen below.
        EXPECT_FALSE (queue.post ({ 0, 99 }));
        EXPECT_FALSE (queue.isEmpty());

        std::vector<int> seen;
        EXPECT_EQ (queue.applyAll ([&] (const Numbered& c) { seen.push_back (c.sequence); }), 8);
        EXPECT_EQ (seen, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
        EXPECT_TRUE (queue.isEmpty());
        EXPECT_EQ (queue.applyAll ([] (const Numbered&) { FAIL(); }), 0);
    }
}

TEST (EngineCommandQueue, ManyProducersOneConsumerLoseNothing)
{
    constexpr int producers = 4, perProducer = 20000;
    // 64 places for 80000 commands, so producers can find the queue full and have to retry.
    EngineCommandQueue<Numbered, 64> queue;
    std::atomic<int> running { producers };
    std::vector<std::thread> threads;

    for (int p = 0; p < producers; ++p)
        threads.emplace_back ([&, p]
        {
            // The same command is retried until accepted; moving on after a refusal would leave a
            // gap in this producer's sequence.
            for (int i = 0; i < perProducer; ++i)
                while (! queue.post ({ p, i }))
                    std::this_thread::yield();
            // Lowered only after this producer's last command is in the queue, so a count of 0
            // means nothing more will be posted.
            --running;
        });

    // Per producer, the sequence number due next, which is also how many have been taken. With 0
    // and 1 taken the entry is 2, so a 3 arriving then clears inOrder for good.
    std::vector<int> next (producers, 0);
    bool inOrder = true;
    const auto take = [&] (const Numbered& c)
    {
        inOrder = inOrder && c.sequence == next[(size_t) c.producer];
        ++next[(size_t) c.producer];
    };

    while (running.load() > 0)
        if (queue.applyAll (take) == 0)
            std::this_thread::yield();
    // A producer can post its last command and lower the count just after a drain that found
    // nothing; the loop then ends with that command still queued, and this call takes it.
    queue.applyAll (take);

    // Joining has to wait until the draining is done, since a producer facing a full queue spins
    // until somebody empties it.
    for (auto& t : threads)
        t.join();

    EXPECT_TRUE (inOrder);
    for (int p = 0; p < producers; ++p)
        EXPECT_EQ (next[(size_t) p], perProducer);
}

//==============================================================================
TEST (SharedSwap, ReadersKeepTheObjectTheyPinned)
{
    std::atomic<int> live { 0 };
    SharedSwap<Tracked> swap;
    {
        SharedSwap<Tracked>::Reader empty (swap);
        EXPECT_FALSE (empty);
    }

    swap.emplace (live, 1);
    {
        SharedSwap<Tracked>::Reader first (swap);
        ASSERT_TRUE (first);
        EXPECT_EQ (first->value, 1);

        swap.emplace (live, 2); // the first object is still pinned
        EXPECT_EQ (live.load(), 2);
        EXPECT_EQ (first->value, 1);
        EXPECT_EQ (swap.getNumRetired(), 1u);

        // A reader made after the replacement gets the new object while the older reader on the
        // same thread still holds the first.
        SharedSwap<Tracked>::Reader second (swap);
        EXPECT_EQ (second->value, 2);
    }

    // Both readers have gone with their scope, so the retired first object can be destroyed,
    // leaving only the published one alive.
    swap.collectGarbage();
    EXPECT_EQ (live.load(), 1);
    EXPECT_EQ (swap.getNumRetired(), 0u);

    // With no reader left, replacing the object by nothing destroys it within the call; no
    // collection follows before the count is checked.
    swap.publish (nullptr);
    EXPECT_EQ (live.load(), 0);
}

TEST (SharedSwap, ConcurrentReadersAlwaysSeeWholeObjects)
{
    {
        // Every version is 64 copies of its own number, so two different values in one list would
        // mean a reader saw parts of two versions. Starting with an object lets readers
        // dereference without testing for null.
        SharedSwap<std::vector<int>> swap (std::make_unique<std::vector<int>> (64, 0));
        std::atomic<bool> stop { false };
        std::atomic<int> torn { 0 };

        std::vector<std::thread> readers;
        for (int r = 0; r < 2; ++r)
            readers.emplace_back ([&]
            {
                while (! stop.load())
                {
                    SharedSwap<std::vector<int>>::Reader list (swap);
                    const int first = list->front();
                    for (const int v : *list)
                        if (v != first)
                            ++torn;
                }
            });

        for (int version = 1; version < 5000; ++version)
            swap.emplace (64, version);

        stop = true;
        for (auto& t : readers)
            t.join();
        // Runs after the joins because a list still pinned would stay retired and the count would
        // not be 0.
        swap.collectGarbage();
        EXPECT_EQ (swap.getNumRetired(), 0u);
        EXPECT_EQ (torn.load(), 0);
    }
}

//==============================================================================
// The hand-over under load: one thread renders blocks of a small engine built the way every
// engine is (a command queue for actions, a shared swap for the harmony, the pool's posted
// settings) while two threads post starts, re-pitches and stops and a page thread reads the
// voices. Meant to run under ThreadSanitizer as well (filter HandOverStress.*).
namespace
{
struct StressEngine
{
    struct Command
    {
        enum Type : int32_t { start, repitch, stop } type = start;
        int32_t sampleIndex = 0;
        int32_t tag = -1;
        double semitones = 0.0;
    };

    explicit StressEngine (std::vector<const LibrarySample*> s) : samples (std::move (s))
    {
        pool.prepare (48000.0, 256);
    }

    // Audio thread.
    void processBlock (juce::AudioBuffer<float>& buffer)
    {
        commands.applyAll ([this] (const Command& c)
        {
            // Counts every command taken, even one whose tag matches no voice, so the total can be
            // compared with the number posted.
            ++applied;
            switch (c.type)
            {
                case Command::start:
                    // The last argument is true for tags 0, 2 and 4, and false for -1, 1 and 3, as
                    // -1 % 2 is -1 in C++.
                    pool.startVoice (samples[(size_t) c.sampleIndex], c.semitones, c.tag, c.tag % 2 == 0);
                    break;
                case Command::repitch:
                    // Several voices may share a tag, so the search goes on after a match.
                    for (int i = 0; i < VoicePool::numVoices; ++i)
                        if (auto& v = pool.getVoice (i); v.isActive() && v.getTag() == c.tag)
                            v.setTransposition (c.semitones);
                    break;
                case Command::stop:
                    for (int i = 0; i < VoicePool::numVoices; ++i)
                        if (auto& v = pool.getVoice (i); v.isActive() && v.getTag() == c.tag)
                            v.startExit ({ true, true, true }, 0.05f);
                    break;
            }
        });

        {
            // The pin lasts for this scope, covering the comparison and the refit, and is released
            // before rendering.
            SharedSwap<HarmonyPitches>::Reader pitches (harmony);
            if (pitches && ! sameAsLast (*pitches))
            {
                lastHarmony.assign (*pitches);
                pool.refitToPitchSet (*pitches);
            }
        }

        pool.renderNextBlock (buffer);
    }

    bool sameAsLast (const HarmonyPitches& pitches) const
    {
        // Equal sizes are settled first, which keeps the indexing below in range. Comparing values
        // rather than addresses means that publishing the same pitches again in a new object
        // causes no refit.
        if ((int) pitches.size() != lastHarmony.size())
            return false;
        for (int i = 0; i < lastHarmony.size(); ++i)
            if (pitches[(size_t) i] != lastHarmony[i])
                return false;
        return true;
    }

    std::vector<const LibrarySample*> samples;
    VoicePool pool;
    EngineCommandQueue<Command, 256> commands;
    SharedSwap<HarmonyPitches> harmony;
    VoicePitchList lastHarmony;
    // A plain int, because only the thread calling processBlock changes it, and the test reads it
    // after that thread is joined.
    int applied = 0;
};
} // namespace

TEST (HandOverStress, RenderingWhileTwoThreadsPostStartsRepitchesAndStops)
{
    // Owns the samples that the engine holds as bare pointers, so it is declared ahead of the
    // engine and destroyed after it.
    TestSamples library;
    std::vector<const LibrarySample*> samples {
        library.dc ("a", 48000.0, 4800, 0.01f, { 0, 4, 7 }),
        library.dc ("b", 44100.0, 9000, 0.01f, { 2 }),
        library.ramp ("c", 48000.0, 2400, { 0 }),
        library.dc ("d", 96000.0, 20000, 0.01f),
    };
    for (const auto* s : samples)
        ASSERT_NE (s, nullptr);

    StressEngine engine (samples);
    std::atomic<bool> stop { false };
    std::atomic<int> posted { 0 };
    std::atomic<int64_t> pageReads { 0 };
    std::atomic<int> oddReads { 0 };

    const auto poster = [&] (unsigned seed, bool stopsAndSettings)
    {
        std::mt19937 random (seed);
        // Gives 0 to n - 1. The fixed seeds repeat each thread's choices, though not how the
        // threads interleave.
        const auto pick = [&] (int n) { return (int) (random() % (unsigned) n); };
        while (! stop.load())
        {
            StressEngine::Command c;
            c.type = stopsAndSettings ? (pick (3) == 0 ? StressEngine::Command::stop : StressEngine::Command::repitch)
                                      : (pick (4) == 0 ? StressEngine::Command::repitch : StressEngine::Command::start);
            c.sampleIndex = pick ((int) samples.size());
            // Tags run from -1 to 4, the range the page checks for.
            c.tag = pick (6) - 1;
            c.semitones = pick (25) - 12;
            // Only accepted posts are counted; a command refused by a full queue is dropped, and
            // counting it would break the final comparison with applied.
            if (engine.commands.post (c))
                ++posted;

            if (stopsAndSettings)
            {
                switch (pick (8))
                {
                    case 0: engine.pool.setGlobalTranspose (pick (5) - 2); break;
                    case 1: engine.pool.setGain (0.5f + 0.1f * (float) pick (5)); break;
                    case 2: engine.pool.setGlideMs ((float) pick (200)); break;
                    case 3: engine.pool.setGlideType (pick (7)); break;
                    case 4: engine.pool.setExitModes ({ pick (2) == 0, pick (2) == 0, pick (2) == 0 }); break;
                    case 5: engine.pool.fadeOutTag (pick (5)); break;
                    case 6: engine.harmony.emplace (pick (2) == 0 ? HarmonyPitches { 0, 2, 4, 5, 7, 9, 11 } : HarmonyPitches { 1, 3, 6, 8, 10 }); break;
                    default: engine.pool.releaseVoicesOfTrack ("b"); break;
                }
            }
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    };

    // A page: reads what the voices publish, as the particle view does.
    const auto page = [&]
    {
        while (! stop.load())
        {
            for (int i = 0; i < VoicePool::numVoices; ++i)
            {
                const auto& v = std::as_const (engine.pool).getVoice (i);
                // A voice can change or end between this test and the reads below, so the checks
                // accept any value a voice may publish, an empty name included.
                if (! v.isActive())
                    continue;
                const float x = v.getPlayPositionFraction();
                const auto name = v.getSampleName();
                const bool sane = x >= 0.0f && x <= 1.0f && v.getTag() >= -1 && v.getTag() <= 4
                                  && v.getExitProgress() >= 0.0f && std::isfinite (v.getTransposition())
                                  && (name.isEmpty() || name.length() == 1);
                ++pageReads;
                oddReads += sane ? 0 : 1;
            }
            // Replaced harmonies are also collected here, off the render thread.
            engine.harmony.collectGarbage();
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    };

    bool finite = true;
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        while (! stop.load())
        {
            buffer.clear();
            engine.processBlock (buffer);
            finite = finite && std::isfinite (buffer.getMagnitude (0, 256));
            ++blocks;
        }
    });

    // Two seconds of it, and on until the audio thread and the page have each had their turns (a
    // busy machine gives them fewer).
    std::thread first (poster, 1u, false), second (poster, 2u, true), reader (page);
    std::this_thread::sleep_for (std::chrono::seconds (2));
    testwait::waitUntil ([&] { return blocks.load() > 10 && pageReads.load() > 0; });
    stop = true;
    first.join();
    second.join();
    reader.join();
    audio.join();

    juce::AudioBuffer<float> buffer (2, 256);
    // The render thread is joined, so this thread may act as the queue's single consumer. If 1000
    // were posted and 998 applied when it stopped, this block takes the last two and the totals
    // agree.
    engine.processBlock (buffer); // whatever was posted last
    EXPECT_TRUE (finite);
    EXPECT_GT (blocks, 10);
    EXPECT_EQ (engine.applied, posted.load());
    EXPECT_GT (pageReads.load(), 0);
    EXPECT_EQ (oddReads.load(), 0);
}
