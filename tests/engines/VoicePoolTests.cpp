/*
 * Checks how a voice pool hands out its voices, passes settings on to them, retunes them to a
 * pitch set and silences them. The fixture holds a prepared pool at 48 kHz, and the tests start
 * constant-valued samples in it, so levels can be worked out by hand. Transposition and the
 * silencing requests are posted first and take effect at a later pool call, such as a render or
 * applyPendingCommands. Tests that set values directly on a voice therefore have to do so after
 * the pending pool settings were applied, or these overwrite them.
 */
#include "VoiceTestSupport.h"
#include "engines/VoicePool.h"

using namespace voicetest;

namespace
{
constexpr double rate = 48000.0;

struct VoicePoolTest : ::testing::Test
{
    VoicePoolTest()
    {
        // With no fade-in a voice is at full level from its first frame, which the exact level
        // sums rely on. Tests about fades set their own time.
        pool.setFadeInTime (0.0f);
        pool.prepare (rate, 256);
        pool.applyPendingCommands();
    }

    void renderBlock (int frames = 256)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        buffer.clear();
        pool.renderNextBlock (buffer);
    }

    // Counts voices that still occupy a slot, including those fading out: a released voice has its
    // gate off but stays active until its fade ends.
    int countActive() const
    {
        int n = 0;
        for (int i = 0; i < VoicePool::numVoices; ++i)
            n += pool.getVoice (i).isActive() ? 1 : 0;
        return n;
    }

    TestSamples samples;
    VoicePool pool;
};
} // namespace

TEST_F (VoicePoolTest, The513thStartIsRefusedAndAll512KeepSounding)
{
    const auto* dc = samples.dc ("dc", rate, 48000);
    // Comparing with getVoice (i) also pins the order: free voices are handed out by rising index.
    for (int i = 0; i < VoicePool::numVoices; ++i)
        ASSERT_EQ (pool.startVoice (dc, 0.0, -1, true), &pool.getVoice (i)) << i;

    EXPECT_FALSE (pool.hasFreeVoice());
    EXPECT_EQ (pool.startVoice (dc, 0.0, -1, true), nullptr);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    pool.renderNextBlock (buffer);
    EXPECT_EQ (countActive(), 512);
    // Each voice adds 1.0 at unity gain, so the last frame sums to exactly 512. One voice lost or
    // cut short would show as 511.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 63), 512.0f);
}

TEST_F (VoicePoolTest, StartTakesTheFirstFreeVoiceWithThePoolSettings)
{
    const auto* dc = samples.dc ("dc", rate, 48000);
    pool.setGain (0.5f);
    pool.setGlideMs (250.0f);
    pool.setGlideType (glideSCurve);
    pool.setGlobalTranspose (3);

    auto* first = pool.startVoice (dc, 2.0, 7, true);
    auto* second = pool.startVoice (dc, 2.0, 7, true);
    ASSERT_EQ (first, &pool.getVoice (0));
    ASSERT_EQ (second, &pool.getVoice (1));
    // The voice holds the sum of its own and the global transposition: 2 + 3 = 5.
    EXPECT_EQ (first->getTransposition(), 5.0);
    EXPECT_EQ (first->getVolume(), 0.5f);
    EXPECT_EQ (first->getGlideType(), glideSCurve);
    EXPECT_FLOAT_EQ (first->getGlideSeconds(), 0.25f);
    // The step is the share of the glide covered per frame: 250 ms at 48 kHz are 12000 frames, so
    // 1/12000.
    EXPECT_DOUBLE_EQ (first->getGlideStep(), 1.0 / (0.25 * rate));
    EXPECT_EQ (first->getTag(), 7);
    EXPECT_FALSE (first->isLooping());
    EXPECT_EQ (pool.countVoicesWithTag (7), 2);

    // stopNow frees the slot at once, without a render, so the next start gets voice 0 again
    // although voice 1 still sounds.
    first->stopNow();
    EXPECT_EQ (pool.startVoice (dc, 0.0, 7, true), first);
}

TEST_F (VoicePoolTest, DuplicateRuleByTag)
{
    const auto* kick = samples.dc ("kick", rate, 48000);
    const auto* snare = samples.dc ("snare", rate, 48000);

    struct Row { int sounding; int starting; bool allowDuplicate; bool starts; };
    const Row table[] = {
        { -1, -1, false, false }, // tag -1: sounding anywhere blocks
        { 3, -1, false, false },
        { 3, 3, false, false },   // tag 3: a tag-3 voice blocks
        { 4, 3, false, true },    // only tag 3 blocks
        { -1, 3, false, true },
        { 3, 3, true, true },     // duplicates allowed
    };

    for (const auto& r : table)
    {
        // Each row needs an empty pool: a kick left from the row before could block a start that
        // this row expects to succeed.
        pool.stopAllNow();
        ASSERT_NE (pool.startVoice (kick, 0.0, r.sounding, true), nullptr);
        EXPECT_EQ (pool.startVoice (kick, 0.0, r.starting, r.allowDuplicate) != nullptr, r.starts)
            << r.sounding << " " << r.starting << " " << r.allowDuplicate;
        EXPECT_NE (pool.startVoice (snare, 0.0, r.starting, false), nullptr); // another sample always starts
        EXPECT_EQ (pool.isPlaying ("kick", r.sounding), true);
    }

    // A null sample is refused with a null result even where duplicates are allowed.
    EXPECT_EQ (pool.startVoice (nullptr, 0.0, -1, true), nullptr);
}

TEST_F (VoicePoolTest, GlobalTransposeMovesSoundingVoicesAndLaterStarts)
{
    const auto* dc = samples.dc ("dc", rate, 48000);
    auto* jumping = pool.startVoice (dc, 1.0, -1, true);
    jumping->setGlideTime (0.0f);
    pool.setGlideMs (100.0f); // reaches every voice at the next pool call...
    auto* gliding = pool.startVoice (dc, -4.0, -1, true);
    jumping->setGlideTime (0.0f); // ...so this one is given no glide again
    pool.setGlobalTranspose (2);
    EXPECT_EQ (pool.getGlobalTranspose(), 0); // posted: applied by the audio thread
    renderBlock();

    EXPECT_EQ (pool.getGlobalTranspose(), 2);
    EXPECT_EQ (jumping->getTransposition(), 3.0);
    EXPECT_EQ (jumping->getGlidePitch(), 3.0);
    EXPECT_EQ (gliding->getTransposition(), -2.0);
    // One block is 256 of the 4800 glide frames, so the sounding pitch has left -4 but is still
    // short of the target -2, which getTransposition already reports.
    EXPECT_LT (gliding->getGlidePitch(), -2.0); // on its way over 100 ms

    auto* later = pool.startVoice (dc, 1.0, -1, true);
    EXPECT_EQ (later->getTransposition(), 3.0);

    pool.setGlobalTranspose (5);
    pool.setGlobalTranspose (2); // the latest value wins: nothing moves
    renderBlock();
    EXPECT_EQ (later->getTransposition(), 3.0);
}

TEST_F (VoicePoolTest, RefitPicksThePreferredFittingTransposition)
{
    struct Row { HarmonyPitches pitches; double expected; };
    // In these scores a move up costs half a semitone more than the same move down. For { 10, 2 }
    // the sample's pitch class 0 can go to -2 (score 2) or +2 (score 2.5), so -2 wins. For { 9,
    // 2.6 } it is 3 against 3.1.
    const Row table[] = {
        { { 9.0, 2.5 }, -3.0 }, // -3 scores 3, +2.5 scores 3: the lower wins
        { { 9.0, 2.0 }, 2.0 },  // -3 scores 3, +2 scores 2.5
        { { 10.0, 2.0 }, -2.0 },
        { { 9.0, 2.6 }, -3.0 },
    };

    const auto* pitched = samples.dc ("pitched", rate, 48000, 1.0f, { 0 });
    // A global transposition other than zero shows that the fitted move is chosen without it and
    // added on top: the first row ends at 1 - 3 = -2.
    pool.setGlobalTranspose (1);
    for (const auto& r : table)
    {
        pool.stopAllNow();
        auto* v = pool.startVoice (pitched, 0.0, 2, true);
        pool.refitToPitchSet (r.pitches);
        EXPECT_DOUBLE_EQ (v->getTransposition(), 1.0 + r.expected) << r.expected;
        EXPECT_EQ (pool.getPitchList().size(), (int) r.pitches.size());
        // Voice 100 was not started in this test, so this shows that idle voices receive the pitch
        // list too.
        EXPECT_EQ (pool.getVoice (100).getPitchList().size(), (int) r.pitches.size());
    }
}

TEST_F (VoicePoolTest, RefitSendsVoicesThatFitNowhereOut)
{
    const auto* pitched = samples.dc ("pitched", rate, 48000, 1.0f, { 0, 4, 7 });
    const auto* unpitched = samples.dc ("unpitched", rate, 48000);

    for (const bool withExit : { false, true })
    {
        pool.stopAllNow();
        pool.setExitModes ({ withExit, false, false });
        pool.setExitSeconds (0.2f);
        auto* leaving = pool.startVoice (pitched, 0.0, -1, true);
        auto* staying = pool.startVoice (unpitched, 0.0, -1, true);
        // An empty set leaves a pitched sample no transposition that fits. A sample without pitch
        // classes has nothing to fit, so it keeps sounding where it is.
        pool.refitToPitchSet ({});

        // With at least one exit mode on, the voice leaves through the exit; with none it takes
        // the plain release. The gate goes off either way.
        EXPECT_EQ (leaving->getEnvelopeState(), withExit ? envelopeExiting : envelopeReleasing);
        EXPECT_FALSE (leaving->isGateOn());
        EXPECT_TRUE (staying->isGateOn());
        EXPECT_EQ (staying->getTransposition(), 0.0);
    }
}

TEST_F (VoicePoolTest, RefitGlidesUntaggedVoicesWithThePoolGlideTime)
{
    const auto* pitched = samples.dc ("pitched", rate, 48000, 1.0f, { 0 });
    pool.setGlideMs (0.0f);
    auto* untagged = pool.startVoice (pitched, 0.0, -1, true);
    auto* tagged = pool.startVoice (pitched, 0.0, 5, true);
    pool.setGlideMs (200.0f);
    // This has to come before the two voice settings below. A pool glide time still pending would
    // be applied by the refit and overwrite the tagged voice's 50 ms.
    pool.applyPendingCommands(); // every voice takes 200 ms
    tagged->setGlideTime (0.05f); // the row's own glide
    untagged->setGlideTime (0.0f);

    pool.refitToPitchSet ({ 2.0 });
    // The voice was set to 0 just before, so reading 0.2 shows that the refit itself gave the
    // untagged voice the pool's time, while the tagged one kept its own.
    EXPECT_FLOAT_EQ (untagged->getGlideSeconds(), 0.2f);
    EXPECT_FLOAT_EQ (tagged->getGlideSeconds(), 0.05f);
    EXPECT_EQ (untagged->getTransposition(), 2.0);
    EXPECT_LT (untagged->getGlidePitch(), 2.0);
}

TEST_F (VoicePoolTest, FadeOutOldestTakesTheEarliestStart)
{
    const auto* dc = samples.dc ("dc", rate, 48000);
    auto* a = pool.startVoice (dc, 0.0, -1, true);
    auto* b = pool.startVoice (dc, 0.0, -1, true);
    a->stopNow();
    auto* c = pool.startVoice (dc, 0.0, -1, true); // reuses voice 0, now the newest
    ASSERT_EQ (c, a);

    // Age goes by the start serial, not by the slot: voice 0 was restarted after b, so the older
    // voice is b in slot 1.
    EXPECT_EQ (pool.fadeOutOldest(), b);
    EXPECT_FALSE (b->isGateOn());
    EXPECT_TRUE (c->isGateOn());
    EXPECT_GT (c->getStartSerial(), b->getStartSerial());
}

TEST_F (VoicePoolTest, FadeOutOldestPassesOverVoicesAlreadyLeaving)
{
    const auto* dc = samples.dc ("dc", rate, 48000);
    pool.setFadeInTime (0.01f);
    std::vector<SampleVoice*> started;
    for (int i = 0; i < 4; ++i)
        started.push_back (pool.startVoice (dc, 0.0, -1, true));
    // 600 frames carry the voices past their 10 ms fade-in (480 frames), so the fades below begin
    // from full level.
    renderBlock (600);

    started[1]->startExit ({ false, true, false }, 1.0f);

    // Oldest first, skipping the exiting one; the exit goes on untouched.
    for (int expected : { 0, 2, 3 })
    {
        EXPECT_EQ (pool.fadeOutOldest(), started[(size_t) expected]);
        EXPECT_EQ (started[(size_t) expected]->getEnvelopeState(), envelopeReleasing);
    }
    // Three voices are releasing and one is exiting, so none is left to fade and the result is
    // null.
    EXPECT_EQ (pool.fadeOutOldest(), nullptr);
    EXPECT_TRUE (started[1]->isExiting());

    // The faded voices end within their fade-out, whatever further calls come.
    for (int block = 0; block < 3; ++block)
    {
        // This finds nothing left to fade and must not restart a running fade, or the voices would
        // not be gone after these 768 frames (16 ms). The one voice still active is on its 1 s
        // exit.
        pool.fadeOutOldest();
        renderBlock (256);
    }
    EXPECT_EQ (countActive(), 1);
}

TEST_F (VoicePoolTest, SilencingRequestsApplyAtTheNextBlock)
{
    const auto* kick = samples.dc ("kick", rate, 48000);
    const auto* snare = samples.dc ("snare", rate, 48000);
    auto* row1 = pool.startVoice (kick, 0.0, 1, true);
    auto* row2 = pool.startVoice (snare, 0.0, 2, true);
    auto* track = pool.startVoice (snare, 0.0, -1, true);
    // The highest tag used for a fade, maxFadeTags - 1, covers the upper edge of the tag range.
    auto* lastTag = pool.startVoice (kick, 0.0, VoicePool::maxFadeTags - 1, true);

    pool.fadeOutTag (1);
    pool.fadeOutTag (VoicePool::maxFadeTags - 1);
    EXPECT_TRUE (row1->isGateOn()); // nothing touched before the audio thread applies it
    // One frame is enough for the pool to apply what was posted. The test then looks at the gates,
    // as the fades themselves take longer.
    renderBlock (1);
    EXPECT_FALSE (row1->isGateOn());
    EXPECT_FALSE (lastTag->isGateOn());
    EXPECT_TRUE (row2->isGateOn());

    // A release by name reaches that sample's voices whatever their tag: here tag 2 and the
    // untagged one.
    pool.releaseVoicesOfTrack ("snare");
    renderBlock (1);
    EXPECT_FALSE (row2->isGateOn());
    EXPECT_FALSE (track->isGateOn());

    pool.startVoice (kick, 0.0, 9, true);
    pool.releaseAll();
    renderBlock (1);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (pool.getVoice (i).isGateOn()) << i;

    // Unlike the releases above, stopAll ends voices without a fade, so applying it leaves no
    // active voice even though nothing is rendered.
    pool.stopAll();
    pool.applyPendingCommands();
    EXPECT_EQ (countActive(), 0);
}

// However many requests come before a block, none is lost: more track releases than their queue
// holds still silence every named track (the overflow fades every voice).
TEST_F (VoicePoolTest, NoSilencingRequestIsLostInABurst)
{
    const auto* kick = samples.dc ("kick", rate, 48000);
    const auto* snare = samples.dc ("snare", rate, 48000);

    for (const int burst : { 10, 5000 })
    {
        SCOPED_TRACE (burst);
        pool.stopAll();
        auto* tagged = pool.startVoice (kick, 0.0, 3, true);
        auto* track = pool.startVoice (snare, 0.0, -1, true);
        for (int i = 0; i < burst; ++i)
        {
            pool.releaseVoicesOfTrack ("other" + juce::String (i));
            pool.fadeOutTag (4);
        }
        // The requests that matter are posted last, behind the whole burst, where a full queue
        // would be the first to drop them.
        pool.releaseVoicesOfTrack ("snare");
        pool.fadeOutTag (3);
        renderBlock (1);
        EXPECT_FALSE (tagged->isGateOn());
        EXPECT_FALSE (track->isGateOn());
    }

    // A burst of stops ends every voice however full the other requests are.
    for (int i = 0; i < 5000; ++i)
        pool.releaseVoicesOfTrack ("other" + juce::String (i));
    pool.startVoice (kick, 0.0, 3, true);
    pool.stopAll();
    pool.applyPendingCommands();
    EXPECT_EQ (countActive(), 0);
}

TEST_F (VoicePoolTest, GainAndFadeInReachTheVoices)
{
    const auto* dc = samples.dc ("dc", rate, 48000);
    pool.setFadeInTime (0.001f); // 48 frames
    auto* v = pool.startVoice (dc, 0.0, -1, true);
    EXPECT_FLOAT_EQ (v->getFadeInSeconds(), 0.001f);
    EXPECT_FLOAT_EQ (pool.getVoice (300).getFadeInSeconds(), 0.001f);

    const auto out = renderChannel (pool, 100, 100);
    // Frame 23 is the 24th of the 48 fade-in frames, so the level is 24/48 = 0.5.
    EXPECT_NEAR (out[23], 0.5f, 1e-5);
    EXPECT_FLOAT_EQ (out[99], 1.0f);

    pool.setGain (0.5f);
    const auto after = renderChannel (pool, 100, 100);
    // A gain change is ramped rather than jumped: halfway from 1.0 to 0.5 is 0.75, again at the
    // 24th frame.
    EXPECT_NEAR (after[23], 0.75f, 1e-5);
    EXPECT_FLOAT_EQ (after[99], 0.5f);
    EXPECT_FLOAT_EQ (pool.getGain(), 0.5f);
}

TEST_F (VoicePoolTest, ExitSettingsAreStored)
{
    pool.setExitModes ({ true, false, true });
    pool.setExitSeconds (1.5f);
    // These settings read back at once, with no pool call in between, unlike the global
    // transposition, which shows its old value until it is applied.
    EXPECT_EQ (pool.getExitModes(), (ExitModes { true, false, true }));
    EXPECT_EQ (pool.getExitSeconds(), 1.5f);
}
