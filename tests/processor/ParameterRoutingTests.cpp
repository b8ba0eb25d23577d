/*
 * Checks that parameter changes arrive in the sequencer engine, its voice pool and the processor's
 * own flags, with the right conversion. Changes take one of two ways: setParameter changes the
 * parameter itself, while a direct call of parameterChanged hands the listener an id and a raw
 * value and leaves the parameter as it was. The results are read back through getters, in one case
 * after a processed block. Further tests cover the group switches, unknown ids, the engine's
 * initial values and what prepareToPlay restores.
 */
#include <gtest/gtest.h>
#include "ProcessorTestSupport.h"

#include <functional>

using namespace processortest;

namespace
{
// Gives the default in real units, so it can be compared with engine settings. An unknown id fails
// the test here, and the 0 merely lets the function return.
float defaultOf (ORVELAudioProcessor& p, const juce::String& id)
{
    auto* param = p.apvts.getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return param != nullptr ? param->convertFrom0to1 (param->getDefaultValue()) : 0.0f;
}

// The normalised value, which is 0 or 1 for a flag. A missing id gives -1, which equals neither,
// so the caller's comparison fails.
float flagValue (ORVELAudioProcessor& p, const juce::String& id)
{
    auto* param = p.apvts.getParameter (id);
    return param != nullptr ? param->getValue() : -1.0f;
}

// One block, so that settings handed to the audio thread reach the voices.
void runBlock (ORVELAudioProcessor& p)
{
    // The tests that call this prepare the processor for blocks of 256 samples first.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

const VoicePool& sequencerPool (ORVELAudioProcessor& p) { return p.sequencerEngine.getPool(); }
} // namespace

// Each row of the routing table that has an engine behind it, through the real listener.
TEST (ParameterRouting, EachRowReachesItsSetting)
{
    struct Row
    {
        const char* id;
        float value;
        // Run right after the value is set. It may also change state, such as processing a block
        // or clearing a pending flag.
        std::function<bool (ORVELAudioProcessor&)> holds;
    };

    // The order matters, as all rows act on one processor. The exit rows add up: stutter, then
    // doppler, then filter, until all three are on. The masterVolume row relies on the 0.25 left
    // by seq_volume. The second globalTranspose row needs a block before the pool has the value.
    // Each keyboard_tuneSamples row clears the reload flag with exchange, so the next one must see
    // it raised anew.
    const Row rows[] = {
        { "syncToLodestar", 0.0f, [] (auto& p) { return ! p.syncEnabled.load(); } },
        { "gracefulStop", 0.0f, [] (auto& p) { return ! p.sequencerEngine.getGracefulStop(); } },
        { "globalTranspose", -5.0f, [] (auto& p) { return p.sequencerEngine.getGlobalTranspose() == -5; } },
        { "globalTranspose", 3.0f, [] (auto& p) { runBlock (p); return sequencerPool (p).getGlobalTranspose() == 3; } },
        { "seq_volume", 0.25f, [] (auto& p) { return p.sequencerEngine.getVolume() == 0.25f && sequencerPool (p).getGain() == 0.25f; } },
        { "seq_portamento", 120.0f, [] (auto& p) { return sequencerPool (p).getGlideMs() == 120.0f; } },
        { "seq_midiOutput", 1.0f, [] (auto& p) { return p.sequencerEngine.isMidiOutputOn(); } },
        { "exit_stutter", 1.0f, [] (auto& p) { return sequencerPool (p).getExitModes() == ExitModes { true, false, false }; } },
        { "exit_doppler", 1.0f, [] (auto& p) { return sequencerPool (p).getExitModes() == ExitModes { true, false, true }; } },
        { "exit_filter", 1.0f, [] (auto& p) { return sequencerPool (p).getExitModes() == ExitModes { true, true, true }; } },
        { "exit_duration", 1200.0f, [] (auto& p) { return std::abs (sequencerPool (p).getExitSeconds() - 1.2f) < 1e-6f; } },
        { "fade_in", 20.0f, [] (auto& p) { return std::abs (sequencerPool (p).getFadeInTime() - 0.02f) < 1e-6f; } },
        { "glide_type", 2.0f, [] (auto& p) { return sequencerPool (p).getGlideType() == 2; } },
        { "sequencer_playing", 1.0f, [] (auto& p) { return p.sequencerEngine.isPlaying(); } },
        { "sequencer_playing", 0.0f, [] (auto& p) { return ! p.sequencerEngine.isPlaying(); } },
        { "keyboard_tuneSamples", 0.0f, [] (auto& p) { return ! p.keyboardTuneSamples.load() && p.keyboardReloadPending.exchange (false); } },
        { "keyboard_tuneSamples", 1.0f, [] (auto& p) { return p.keyboardTuneSamples.load() && p.keyboardReloadPending.exchange (false); } },
        { "masterVolume", 0.1f, [] (auto& p) { return p.sequencerEngine.getVolume() == 0.25f; } },   // per block only: no engine change
    };

    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    // No row turns sync back on, so the sequencer_playing rows run with it off.
    setParameter (p, "syncToLodestar", 0.0f);

    for (const auto& row : rows)
    {
        setParameter (p, row.id, row.value);
        EXPECT_TRUE (row.holds (p)) << row.id << " = " << row.value;
    }
}

// Raw values that hosts may send between the parameter's steps: each conversion of the table.
TEST (ParameterRouting, RawValuesAreConvertedAsTheTableSays)
{
    // raw is in the parameter's units but need not lie on one of its steps.
    struct Case
    {
        const char* id;
        float raw;
        std::function<bool (ORVELAudioProcessor&)> holds;
    };

    // Whole-number settings are cut towards zero, so -2.7 gives -2 where rounding down would give
    // -3. Flags are on strictly above 0.5, hence the pair 0.5 and 0.51. The fade-in is converted
    // to seconds, 200 to 0.2, while the portamento stays in milliseconds.
    const Case cases[] = {
        { "globalTranspose", 2.7f, [] (auto& p) { return p.sequencerEngine.getGlobalTranspose() == 2; } },     // truncated
        { "globalTranspose", -2.7f, [] (auto& p) { return p.sequencerEngine.getGlobalTranspose() == -2; } },
        { "glide_type", 3.9f, [] (auto& p) { return sequencerPool (p).getGlideType() == 3; } },
        { "seq_midiOutput", 0.5f, [] (auto& p) { return ! p.sequencerEngine.isMidiOutputOn(); } },              // on above 0.5
        { "seq_midiOutput", 0.51f, [] (auto& p) { return p.sequencerEngine.isMidiOutputOn(); } },
        { "gracefulStop", 0.5f, [] (auto& p) { return ! p.sequencerEngine.getGracefulStop(); } },
        { "fade_in", 200.0f, [] (auto& p) { return std::abs (sequencerPool (p).getFadeInTime() - 0.2f) < 1e-6f; } }, // ms to s
        { "seq_portamento", 0.0f, [] (auto& p) { return sequencerPool (p).getGlideMs() == 0.0f; } },           // stays ms
        { "syncToLodestar", 0.7f, [] (auto& p) { return p.syncEnabled.load(); } },
    };

    ORVELAudioProcessor p;
    for (const auto& c : cases)
    {
        // Calls the listener directly, because setting the parameter would snap 2.7 to a whole
        // step before the conversion under test sees it.
        p.parameterChanged (c.id, c.raw);
        EXPECT_TRUE (c.holds (p)) << c.id << " = " << c.raw;
    }
}

// The exit value: the three flags and the duration are re-read together whenever one changes.
TEST (ParameterRouting, ExitSettingsAreReadTogether)
{
    ORVELAudioProcessor p;
    setParameter (p, "exit_filter", 1.0f);
    setParameter (p, "exit_duration", 50.0f);
    // The filter flag must still be set although the duration was changed after it.
    EXPECT_EQ (sequencerPool (p).getExitModes(), (ExitModes { false, true, false }));
    EXPECT_NEAR (sequencerPool (p).getExitSeconds(), 0.05f, 1e-6f);

    // Any "exit_" id re-reads the tree, whatever value it carries.
    p.sequencerEngine.setExitModes ({});
    // Changes the engine behind the tree's back, so 0.05 s can come back only by reading the tree
    // again.
    p.sequencerEngine.setExitSeconds (3.0f);
    p.parameterChanged ("exit_anything", 0.0f);
    EXPECT_EQ (sequencerPool (p).getExitModes(), (ExitModes { false, true, false }));
    EXPECT_NEAR (sequencerPool (p).getExitSeconds(), 0.05f, 1e-6f);
}

TEST (ParameterRouting, TransportFlagEqualToTheEngineStateDoesNothing)
{
    ORVELAudioProcessor p;
    p.prepareToPlay (48000.0, 256);
    p.sequencerEngine.start();
    // A position other than 0 is needed to tell playing on from starting again.
    p.sequencerEngine.setPosition (3.0);
    runBlock (p);

    p.parameterChanged ("sequencer_playing", 1.0f);   // already playing: no restart
    runBlock (p);
    // Two blocks of 256 samples at 48 kHz last about 11 ms in all, so a position above 3.0 shows
    // that playback went on from where it was set.
    EXPECT_GT (p.sequencerEngine.getPosition(), 3.0);

    p.parameterChanged ("sequencer_playing", 0.0f);
    EXPECT_FALSE (p.sequencerEngine.isPlaying());
    // Stopping through the flag also rewinds to the start.
    EXPECT_EQ (p.sequencerEngine.getPosition(), 0.0);
}

// Counts notifications as well as final values, so a switch that sets a flag which already has the
// right value would be noticed.
TEST (ParameterRouting, AllPlayingSwitchesSetEveryMemberFlagOnce)
{
    struct Group { const char* all; const char* prefix; int count; };
    const Group groups[] = { { "looper_allPlaying", "looper_pad_", 12 }, { "emitter_allPlaying", "emitter_", 88 } };

    for (const auto& g : groups)
    {
        // A new processor for each group, so that the flags start out off and no listeners are
        // left from the group before.
        ORVELAudioProcessor p;
        int changes = 0;
        struct Counter : juce::AudioProcessorValueTreeState::Listener
        {
            // Refers to the local changes, which the test resets between steps.
            int& count;
            explicit Counter (int& c) : count (c) {}
            void parameterChanged (const juce::String&, float) override { ++count; }
        } counter (changes);

        for (int i = 0; i < g.count; ++i)
            p.apvts.addParameterListener (g.prefix + juce::String (i) + "_playing", &counter);

        setParameter (p, g.prefix + juce::String ("3_playing"), 1.0f);
        // Turning flag 3 on was counted as well, so the count starts again before the group
        // switch.
        changes = 0;

        setParameter (p, g.all, 1.0f);
        // 11 notifications for the pads and 87 for the emitters.
        EXPECT_EQ (changes, g.count - 1) << g.all;   // flag 3 was already on
        for (int i = 0; i < g.count; ++i)
            EXPECT_EQ (flagValue (p, g.prefix + juce::String (i) + "_playing"), 1.0f) << g.all << " " << i;

        changes = 0;
        // Called directly, because the switch is already on and setting it to the same value would
        // not count as a change.
        p.parameterChanged (g.all, 1.0f);             // on again: nothing changes
        EXPECT_EQ (changes, 0) << g.all;

        setParameter (p, g.all, 0.0f);
        EXPECT_EQ (changes, g.count) << g.all;
        for (int i = 0; i < g.count; ++i)
            EXPECT_EQ (flagValue (p, g.prefix + juce::String (i) + "_playing"), 0.0f) << g.all << " " << i;

        // The counter is declared after the processor and so is destroyed before it. The processor
        // must not keep pointers to it.
        for (int i = 0; i < g.count; ++i)
            p.apvts.removeParameterListener (g.prefix + juce::String (i) + "_playing", &counter);
    }
}

TEST (ParameterRouting, UnknownAndMalformedIdsAreIgnored)
{
    ORVELAudioProcessor p;
    // Read beforehand for comparison. The 0.9 sent below differs from the parameter's default of
    // 0.8, so a wrongly accepted volume id would show.
    const float volume = p.sequencerEngine.getVolume();
    // Covers bare prefixes, extra characters after a valid id, missing or non-numeric numbers, and
    // numbers out of range: 88 and 12 are one past the last emitter and pad, and 99999999999 does
    // not fit in 32 bits.
    const char* const ids[] = { "", "seq_", "seq_volumeX", "sequencer_playingX", "emitter_", "emitter__volume", "emitter_x_volume",
                        "emitter_88_volume", "emitter_99999999999_volume", "emitter_3_", "emitter__playing",
                        "emitter_-1_playing", "looper_pad", "looper_pad_12_playing", "looper_pad_x_playing",
                        "looper_pad99_volume", "keyboard_", "keyboard_nothing", "fade_inX", "glide_typeX", "anything" };

    for (auto* id : ids)
        p.parameterChanged (id, 0.9f);

    EXPECT_EQ (p.sequencerEngine.getVolume(), volume);
    EXPECT_FALSE (p.sequencerEngine.isPlaying());
    EXPECT_TRUE (p.syncEnabled.load());
    EXPECT_TRUE (p.keyboardTuneSamples.load());
    EXPECT_FALSE (p.keyboardReloadPending.load());
}

// A parameter left at its default never reaches the engine, so the engine starts with it.
TEST (ParameterRouting, EngineDefaultsEqualTheParameterDefaults)
{
    // Deliberately not prepared, since prepareToPlay copies values from the tree into the engine
    // and would hide a difference.
    ORVELAudioProcessor p;
    auto& seq = p.sequencerEngine;
    const auto& pool = seq.getPool();

    EXPECT_EQ (seq.getVolume(), defaultOf (p, "seq_volume"));
    EXPECT_EQ (pool.getGain(), defaultOf (p, "seq_volume"));
    EXPECT_EQ (pool.getGlideMs(), defaultOf (p, "seq_portamento"));
    // Flags and whole numbers go through the same conversions as in the listener: above 0.5 is on,
    // and choices are cast to int.
    EXPECT_EQ (seq.isMidiOutputOn(), defaultOf (p, "seq_midiOutput") > 0.5f);
    EXPECT_EQ (seq.getGracefulStop(), defaultOf (p, "gracefulStop") > 0.5f);
    EXPECT_EQ (seq.isPlaying(), defaultOf (p, "sequencer_playing") > 0.5f);
    EXPECT_EQ (seq.getGlobalTranspose(), (int) defaultOf (p, "globalTranspose"));
    EXPECT_EQ (pool.getGlideType(), (int) defaultOf (p, "glide_type"));
    // The engine holds seconds, so the parameter's milliseconds are divided by 1000 and compared
    // with a small tolerance.
    EXPECT_NEAR (pool.getFadeInTime(), defaultOf (p, "fade_in") / 1000.0f, 1e-7f);
    EXPECT_NEAR (pool.getExitSeconds(), defaultOf (p, "exit_duration") / 1000.0f, 1e-7f);
    EXPECT_EQ (pool.getExitModes(), (ExitModes { defaultOf (p, "exit_stutter") > 0.5f, defaultOf (p, "exit_filter") > 0.5f,
                                                 defaultOf (p, "exit_doppler") > 0.5f }));
    EXPECT_EQ (p.syncEnabled.load(), defaultOf (p, "syncToLodestar") > 0.5f);
    EXPECT_EQ (p.keyboardTuneSamples.load(), defaultOf (p, "keyboard_tuneSamples") > 0.5f);
}

// prepareToPlay re-applies the routed values from the tree, whatever the engine holds.
TEST (ParameterRouting, PreparationReappliesTheRoutedValues)
{
    ORVELAudioProcessor p;
    setParameter (p, "seq_volume", 0.3f);
    setParameter (p, "exit_doppler", 1.0f);
    setParameter (p, "exit_duration", 800.0f);
    setParameter (p, "glide_type", 6.0f);
    setParameter (p, "fade_in", 40.0f);
    setParameter (p, "seq_portamento", 300.0f);

    auto& seq = p.sequencerEngine;
    // These setters bypass the tree. Each value differs from the one set above, so finding the
    // tree's value afterwards proves that preparation wrote it.
    seq.setVolume (1.0f);
    seq.setExitModes ({});
    seq.setExitSeconds (0.1f);
    seq.setGlideType (0);
    seq.setFadeInTime (0.0f);
    // 10 differs from both the tree's 300 and the default of 50, so a 10 at the end shows that
    // preparation left the portamento alone.
    seq.setPortamento (10.0f);

    p.prepareToPlay (44100.0, 128);

    const auto& pool = seq.getPool();
    EXPECT_EQ (seq.getVolume(), 0.3f);
    EXPECT_EQ (pool.getExitModes(), (ExitModes { false, false, true }));
    EXPECT_NEAR (pool.getExitSeconds(), 0.8f, 1e-6f);
    EXPECT_EQ (pool.getGlideType(), 6);
    EXPECT_NEAR (pool.getFadeInTime(), 0.04f, 1e-6f);
    EXPECT_EQ (pool.getGlideMs(), 10.0f);   // "seq_portamento" is not re-applied
}
