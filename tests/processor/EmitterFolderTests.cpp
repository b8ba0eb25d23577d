/*
 * Runs a real processor over a temporary sample library to check how emitter rows get their
 * folders and how those folders are loaded. removeEmitter closes the gap in the rows and refills
 * row 87 from the one-shot folders through autoPopulateCursor; loadEmitterFolders works through a
 * list in timed steps. Both report through onEmittersChanged, counted in notices, and loading also
 * through onEmitterLoadProgress. Timed steps advance while messages are pumped, so those tests
 * pump until the notice or the wanted state appears.
 */
#include <gtest/gtest.h>

#include "MessagePump.h"
#include "StateTestSupport.h"

#include <climits>

using namespace statetest;

namespace
{
// lib is declared before p, so the library exists when the processor is constructed and outlives
// it. The callbacks write to the fixture, which is still there when a test destroys the processor
// early.
class EmitterFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made in this order, so oldest first is also name order.
        for (auto* name : { "One 1", "One 2", "One 3" })
            lib.addFolder (name, { { juce::String (name).removeCharacters (" ") + ".wav", { 0 } } }, false, "oneshot");
        // These carry no one-shot type, so they do not take part in the refill: the cursor counts
        // through the three One folders alone.
        for (int i = 0; i < 12; ++i)
            lib.addFolder ("Set" + juce::String (i), { { "set" + juce::String (i) + ".wav", {} } });

        p->onEmittersChanged = [this] { ++notices; };
    }

    void fillRows()
    {
        // Valid rows run from 0 to 87. The Row names have no folder on disk; they just mark each
        // row so that a shift shows as a changed number.
        for (int row = 0; row < 88; ++row)
            p->emitterEngine.setRowFolder (row, "Row" + juce::String (row));
    }

    juce::StringArray sets (int count) const
    {
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add ("Set" + juce::String (i));
        return names;
    }

    bool isLoaded (const juce::String& folder) const { return p->library.getNumSamplesInFolder (folder) > 0; }

    struct Progress
    {
        int done, total;
        double time;
        int loaded;   // how many of the sets were in the library at that moment
    };

    void recordProgress()
    {
        p->onEmitterLoadProgress = [this] (int done, int total)
        {
            // Counting inside the callback ties the library's contents to the report: done = 3
            // must find three sets loaded, not a fourth as well.
            int loaded = 0;
            for (int i = 0; i < 12; ++i)
                loaded += isLoaded ("Set" + juce::String (i)) ? 1 : 0;
            progress.push_back ({ done, total, juce::Time::getMillisecondCounterHiRes(), loaded });
        };
    }

    TemporaryLibrary lib;
    std::unique_ptr<ORVELAudioProcessor> p = std::make_unique<ORVELAudioProcessor>();
    int notices = 0;
    std::vector<Progress> progress;
};
} // namespace

TEST_F (EmitterFolders, RemovingARowShiftsTheLaterRowsUpAndRefillsTheLast)
{
    fillRows();
    // A cursor of 1 picks the second one-shot folder, One 2, and moves on to 2. Starting at 0
    // would not show whether the cursor is honoured.
    p->autoPopulateCursor = 1;

    p->removeEmitter (3);

    for (int row = 0; row < 3; ++row)
        EXPECT_EQ ("Row" + juce::String (row), p->emitterEngine.getRowFolder (row));
    for (int row = 3; row < 87; ++row)
        EXPECT_EQ ("Row" + juce::String (row + 1), p->emitterEngine.getRowFolder (row));
    EXPECT_EQ (juce::String ("One 2"), p->emitterEngine.getRowFolder (87));
    EXPECT_EQ (2, p->autoPopulateCursor);
    EXPECT_TRUE (isLoaded ("One 2"));
    EXPECT_FALSE (isLoaded ("One 1"));
    EXPECT_EQ (1, notices);
}

TEST_F (EmitterFolders, RemovingTheLastRowOnlyRefillsItAndOtherIndicesDoNothing)
{
    fillRows();

    // -1 and 88 lie just outside the valid rows. They must leave rows, cursor and notices alone,
    // so those are checked before the valid removal changes them.
    for (int index : { -1, 88, 1000 })
        p->removeEmitter (index);
    EXPECT_EQ (0, notices);
    EXPECT_EQ (juce::String ("Row87"), p->emitterEngine.getRowFolder (87));
    EXPECT_EQ (0, p->autoPopulateCursor);

    p->removeEmitter (87);
    for (int row = 0; row < 87; ++row)
        EXPECT_EQ ("Row" + juce::String (row), p->emitterEngine.getRowFolder (row));
    EXPECT_EQ (juce::String ("One 1"), p->emitterEngine.getRowFolder (87));
    EXPECT_EQ (1, p->autoPopulateCursor);
    EXPECT_EQ (1, notices);
}

TEST_F (EmitterFolders, TheCursorWrapsAndANegativeOneGivesAnEmptyFolder)
{
    struct Case { int cursor; const char* folder; int cursorAfter; };
    // The cursor modulo 3 picks the folder: 4 % 3 = 1 and INT_MAX % 3 = 1 both give One 2. INT_MAX
    // stays put, since adding one would overflow. A negative cursor picks nothing but still steps
    // up, from -2 to -1.
    for (const auto& c : { Case { 4, "One 2", 5 }, Case { 2, "One 3", 3 }, Case { -2, "", -1 }, Case { INT_MAX, "One 2", INT_MAX } })
    {
        p->autoPopulateCursor = c.cursor;
        p->removeEmitter (50);
        EXPECT_EQ (juce::String (c.folder), p->emitterEngine.getRowFolder (87)) << c.cursor;
        EXPECT_EQ (c.cursorAfter, p->autoPopulateCursor) << c.cursor;
    }
}

TEST_F (EmitterFolders, WithoutOneShotFoldersTheRowStaysEmptyAndTheRootIsNotLoaded)
{
    for (auto* name : { "One 1", "One 2", "One 3" })
        lib.root().getChildFile (name).deleteRecursively();
    // A description at the library location itself must not load under an empty folder key.
    ASSERT_TRUE (TemporaryLibrary::writeTone (lib.root().getChildFile ("rootsample.wav")));
    lib.root().getChildFile ("samples_data.json").replaceWithText (R"({"rootsample.wav": {}})");
    fillRows();
    // With nothing to pick, the cursor must keep its 2, while the shift and the single notice
    // still happen.
    p->autoPopulateCursor = 2;

    p->removeEmitter (0);
    EXPECT_EQ (juce::String ("Row1"), p->emitterEngine.getRowFolder (0));
    EXPECT_EQ (juce::String(), p->emitterEngine.getRowFolder (87));
    EXPECT_EQ (2, p->autoPopulateCursor);
    EXPECT_EQ (nullptr, p->library.lockedFindSample ("rootsample"));
    EXPECT_EQ (1, notices);
}

TEST_F (EmitterFolders, ListLoadsOneFolderEvery50MsWithProgressThenOneNotice)
{
    recordProgress();
    constexpr int count = 12;

    p->loadEmitterFolders (sets (count), 0, count);
    ASSERT_EQ (1u, progress.size());        // (0, 12) at once, nothing loaded yet
    EXPECT_EQ (0, progress[0].loaded);

    ASSERT_TRUE (testpump::pumpUntil ([this] { return notices > 0; }));
    // One report before loading starts and one after each folder: 13 for 12 folders.
    ASSERT_EQ ((size_t) count + 1, progress.size());
    for (int i = 0; i <= count; ++i)
    {
        EXPECT_EQ (i, progress[(size_t) i].done);
        EXPECT_EQ (count, progress[(size_t) i].total);
        EXPECT_EQ (i, progress[(size_t) i].loaded);    // folder i - 1 loaded just before, in list order
        // JUCE's timers may fire a few milliseconds early; the chain never runs loads back to back.
        if (i > 0)
        {
            EXPECT_GE (progress[(size_t) i].time - progress[(size_t) i - 1].time, 25.0) << i;
        }
    }
    // A single gap may shrink to 25 ms, half the step, but the whole chain is held tighter: 45 ms
    // a step, or 540 ms for 12.
    EXPECT_GE (progress.back().time - progress.front().time, 45.0 * count);
    EXPECT_TRUE (isLoaded ("Set" + juce::String (count - 1)));
    EXPECT_EQ (1, notices);
}

TEST_F (EmitterFolders, EmptyAndMissingNamesLoadNothingButStillCount)
{
    ASSERT_TRUE (TemporaryLibrary::writeTone (lib.root().getChildFile ("rootsample.wav")));
    lib.root().getChildFile ("samples_data.json").replaceWithText (R"({"rootsample.wav": {}})");
    recordProgress();

    // An empty name, a missing folder, a name that leaves the library, one real folder, and
    // an end beyond the list.
    p->loadEmitterFolders ({ "", "Gone", "../Library/Set1", "Set0" }, 0, 5);
    ASSERT_TRUE (testpump::pumpUntil ([this] { return notices > 0; }));

    std::vector<std::pair<int, int>> seen;
    for (const auto& e : progress)
        seen.emplace_back (e.done, e.total);
    // The end of 5 exceeds the four names, so index 4 has none. It still takes its step, which
    // lets the count reach its total.
    EXPECT_EQ ((std::vector<std::pair<int, int>> { { 0, 5 }, { 1, 5 }, { 2, 5 }, { 3, 5 }, { 4, 5 }, { 5, 5 } }), seen);
    EXPECT_TRUE (isLoaded ("Set0"));
    EXPECT_FALSE (isLoaded ("Set1"));
    EXPECT_EQ (nullptr, p->library.lockedFindSample ("rootsample"));
    EXPECT_EQ (0, p->library.getNumSamplesInFolder (""));
}

TEST_F (EmitterFolders, FoldersLinkedFromAnotherDiskLoadLikeAnyOther)
{
    // A tone folder and a one-shot folder kept on another disk, linked into the library; the
    // library's own one-shot folders moved away so that the link is the one left.
    const auto disk = lib.home().getChildFile ("OtherDisk");
    const auto tones = disk.getChildFile ("Tones");
    const auto hits = disk.getChildFile ("Hits");
    for (const auto& [dir, file] : { std::pair { tones, "tone.wav" }, std::pair { hits, "hit.wav" } })
    {
        dir.createDirectory();
        ASSERT_TRUE (TemporaryLibrary::writeTone (dir.getChildFile (file)));
        dir.getChildFile ("samples_data.json").replaceWithText (
            "{\"_library_type\": \"oneshot\", \"" + juce::String (file) + "\": {\"pitch_classes\": [0]}}");
        ASSERT_TRUE (dir.createSymbolicLink (lib.root().getChildFile (dir.getFileName()), true));
    }
    for (auto* name : { "One 1", "One 2", "One 3" })
        ASSERT_TRUE (lib.root().getChildFile (name).deleteRecursively());

    p->loadEmitterFolders ({ "Tones" }, 0, 1);
    ASSERT_TRUE (testpump::pumpUntil ([this] { return notices > 0; }));
    EXPECT_EQ (1, p->library.getNumSamplesInFolder ("Tones"));

    ASSERT_EQ (2, SampleLibrary::listOneShotFolders (lib.root()).size());
    p->autoPopulateCursor = 0;
    p->removeEmitter (87);
    // Both linked folders are marked oneshot and this test fixes no order between them, so either
    // name is accepted as long as the chosen folder was loaded.
    const auto refill = p->emitterEngine.getRowFolder (87);
    EXPECT_TRUE (refill == "Hits" || refill == "Tones") << refill;
    EXPECT_EQ (1, p->library.getNumSamplesInFolder (refill));
}

TEST_F (EmitterFolders, FirstAtOrBeyondTheEndReportsAtOnce)
{
    recordProgress();
    // No messages are pumped here, so both calls must report and notify before they return. The
    // reported done is the end, not first: 7 with an end of 3 gives (3, 3).
    p->loadEmitterFolders (sets (3), 5, 5);
    p->loadEmitterFolders (sets (3), 7, 3);
    ASSERT_EQ (2u, progress.size());
    EXPECT_EQ (5, progress[0].done);
    EXPECT_EQ (5, progress[0].total);
    EXPECT_EQ (3, progress[1].done);
    EXPECT_EQ (3, progress[1].total);
    EXPECT_EQ (2, notices);
    EXPECT_FALSE (isLoaded ("Set0"));
}

TEST_F (EmitterFolders, DeletingTheProcessorMidChainEndsIt)
{
    recordProgress();
    p->loadEmitterFolders (sets (12), 0, 12);
    ASSERT_TRUE (testpump::pumpUntil ([this] { return progress.size() >= 3; }));

    // The count is taken after the processor is destroyed; 300 ms of pumping then covers several
    // 50 ms steps in which a leftover job could show itself.
    p.reset();
    const auto seen = progress.size();
    testpump::pumpMessages (300);   // every pending job runs and finds the processor gone
    EXPECT_EQ (seen, progress.size());
    EXPECT_EQ (0, notices);
}

TEST_F (EmitterFolders, ChainsRunSideBySideWithoutAnyPage)
{
    // Without a callback there is no notice to wait for, so the wait watches the last folder of
    // each chain in the library.
    p->onEmittersChanged = nullptr;
    p->loadEmitterFolders ({ "Set0", "Set1" }, 0, 2);
    p->loadEmitterFolders ({ "Set2", "Set3", "Set4" }, 1, 3);

    EXPECT_TRUE (testpump::pumpUntil ([this] { return isLoaded ("Set1") && isLoaded ("Set4"); }));
    EXPECT_TRUE (isLoaded ("Set0"));
    EXPECT_TRUE (isLoaded ("Set3"));
    EXPECT_FALSE (isLoaded ("Set2"));   // before `first`
}
