/*
 * Runs the Looper inside a complete ORVELAudioProcessor and checks that parameters, MIDI and
 * transport flags reach its engine. The fixture writes two constant-level samples to a temporary
 * folder, loads them into the library under the keys "Tone" and "Flat", and prepares the
 * processor. Tests then set parameters, push 256-sample blocks through processBlock and read the
 * outcome from looperEngine, its step input, a voice or the returned audio. Order counts: a pad
 * needs its folder before its playing flag, and MIDI takes effect when a block carries it. In the
 * step input, slots 0 to 11 are the pads and slot 12 is the master.
 */
#include <gtest/gtest.h>

#include "MessagePump.h"
#include "ProcessorTestSupport.h"
#include "TestFiles.h"

using namespace processortest;

namespace
{
class LooperInProcessor : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 256;

    // GoogleTest builds a new fixture for each test, so parameters start from their defaults and
    // only the changes made here and in the test itself apply.
    void SetUp() override
    {
        // A long C (pitch class 0) at level 0.5, and an unpitched one.
        addSample ("Tone", "c", { 0 });
        // The empty pitch class list is what marks a sample as unpitched; its steps then count
        // semitones instead of scale places.
        addSample ("Flat", "noise", {});

        setParameter (p, "syncToLodestar", 0.0f); // the harmony stays the one prepared: C major
        p.prepareToPlay (rate, blockSize);
        // With no fade-in and master volume at 1, the sample level, pad volume and Looper volume
        // alone decide the output level.
        setParameter (p, "fade_in", 0.0f);
        setParameter (p, "masterVolume", 1.0f);
    }

    void addSample (const juce::String& folder, const juce::String& name, std::vector<int> pitchClasses)
    {
        const auto file = temp.child (folder).getChildFile (name + ".wav");
        // 96000 frames at 48000 Hz are two seconds, or 375 blocks, far more than a test here
        // plays. The constant 0.5 makes the expected output the same product of gains at whichever
        // frame is read.
        ASSERT_TRUE (testfiles::writeAudioFile (file, rate, 1, 96000, testfiles::constant (0.5f), 32));
        ASSERT_TRUE (p.library.loadSample (file, pitchClasses, folder, false));
    }

    // The caller's MIDI buffer goes in by reference, so a test can look at it afterwards to see
    // what the processor left for the host.
    juce::AudioBuffer<float> block (juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        p.processBlock (buffer, midi);
        return buffer;
    }

    juce::AudioBuffer<float> block()
    {
        juce::MidiBuffer none;
        return block (none);
    }

    // The folder comes first because a pad without one refuses to start. The block run here takes
    // up the start, so a block the test runs next is already the second one of the sound.
    void playPad (int pad, const juce::String& folder)
    {
        p.looperEngine.setPadFolder (pad, folder);
        setParameter (p, "looper_pad_" + juce::String (pad) + "_playing", 1.0f);
        block();
    }

    // Gives the value in the parameter's own range, such as note 50, not the host's 0 to 1.
    float raw (const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

    // Declared before the processor, so it is destroyed after it and the sample files outlive
    // their user.
    testfiles::TempFolder temp;
    ORVELAudioProcessor p;
};

//==================================================================================================
TEST_F (LooperInProcessor, APadSoundsAtPadTimesLooperTimesMasterVolume)
{
    playPad (0, "Tone");
    const auto out = block();

    // Pad volume 0.7 and Looper volume 0.8 by default.
    EXPECT_TRUE (p.looperEngine.isPadPlaying (0));
    // 0.5 * 0.7 * 0.8 = 0.28, and the same on the right channel: the mono sample reaches both
    // sides at equal gain.
    EXPECT_NEAR (out.getSample (0, 100), 0.5f * 0.7f * 0.8f, 1e-5f);
    EXPECT_NEAR (out.getSample (1, 100), 0.5f * 0.7f * 0.8f, 1e-5f);
}

TEST_F (LooperInProcessor, KeysStepThePadOnlyWhileTheTargetIsLooperSteps)
{
    setParameter (p, "looper_pad0_noteSource", 0.0f);
    // Control 1 lets keys set the pad's step; the pitch wheel test below uses 2.
    setParameter (p, "looper_pad0_control", 1.0f);
    playPad (0, "Tone");
    setParameter (p, "midi_keyboardTarget", 1.0f);

    auto midi = noteOn (1, 64, 0.8f, 10);
    // A copy taken before the block, because processBlock could change the buffer it is handed.
    const auto incoming = midi;
    block (midi);

    // 64 is 4 above the neutral 60: four C major places up from C is G.
    EXPECT_EQ (p.looperEngine.getStepInput().getEffectiveStep (0), 4);
    EXPECT_DOUBLE_EQ (p.looperEngine.getPadTransposition (0), 7.0);
    EXPECT_TRUE (sameEvents (midi, incoming)) << "the incoming MIDI passes through unchanged";

    // Key 62 would give step 2 if it were heard. The step stays at 4, which also shows that a step
    // set by a key outlasts the change of target.
    setParameter (p, "midi_keyboardTarget", 0.0f);
    auto later = noteOn (1, 62, 0.8f, 0);
    block (later);
    EXPECT_EQ (p.looperEngine.getStepInput().getEffectiveStep (0), 4) << "the Emitters hear keys now";
    EXPECT_DOUBLE_EQ (p.looperEngine.getPadTransposition (0), 7.0);
}

TEST_F (LooperInProcessor, LeavingLooperStepsReleasesBendsOnce)
{
    setParameter (p, "looper_pad0_control", 2.0f);
    playPad (0, "Flat");
    setParameter (p, "midi_keyboardTarget", 1.0f);

    juce::MidiBuffer bend;
    // 16383 is the top of the wheel. It yields step 2 here because the bend range is left at its
    // default.
    bend.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    block (bend);
    ASSERT_EQ (p.looperEngine.getStepInput().getEffectiveStep (0), 2);
    EXPECT_DOUBLE_EQ (p.looperEngine.getPadTransposition (0), 2.0) << "an unpitched sample steps chromatically";

    // The next block carries no MIDI, so the change of target alone has to let go of the bend. No
    // wheel message back to the centre is needed.
    setParameter (p, "midi_keyboardTarget", 3.0f);
    block();
    EXPECT_EQ (p.looperEngine.getStepInput().getEffectiveStep (0), 0);
    EXPECT_DOUBLE_EQ (p.looperEngine.getPadTransposition (0), 0.0);
}

TEST_F (LooperInProcessor, ALearnedNoteReachesItsParameterThroughTheLearnWriter)
{
    struct Row { int slot; const char* id; };
    const Row rows[] = { { 3, "looper_pad3_neutral" }, { 12, "looper_masterNeutral" } };

    int note = 50;
    for (const auto& row : rows)
    {
        // Arms one slot. The first note of the block, 50 at sample 3, is learned; 57 at sample 9
        // must not replace it.
        p.looperEngine.toggleLearn (row.slot);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.9f), 3);
        midi.addEvent (juce::MidiMessage::noteOn (1, note + 7, 0.9f), 9);
        block (midi);

        EXPECT_EQ (midi.getNumEvents(), 2) << "the host output keeps both notes";
        EXPECT_EQ (p.looperEngine.getStepInput().getSlotNeutralNote (row.slot), note);
        // The step input has the note as soon as the block returns, but the parameter is written
        // later on the message thread, hence the pumping.
        EXPECT_TRUE (testpump::pumpUntil ([&] { return juce::roundToInt (raw (row.id)) == note; })) << row.id;
        // The second round uses 62 and 69, so a note left over from the first cannot pass for the
        // learned one.
        note += 12;
    }
}

TEST_F (LooperInProcessor, LooperParametersReachTheEngine)
{
    auto& looper = p.looperEngine;
    const auto& steps = looper.getStepInput();

    // Getters of different types are read as float, so one table and one comparison serve volumes,
    // indices and switches alike.
    struct Row { const char* id; float value; std::function<float()> read; };
    const Row rows[] = {
        { "looper_masterVolume", 0.5f,   [&] { return looper.getMasterVolume(); } },
        { "looper_soften", 0.25f,        [&] { return looper.getSoftenAmount(); } },
        { "looper_glide", 120.0f,        [&] { return looper.getPadGlideMs (11); } },
        { "looper_pad2_volume", 0.4f,    [&] { return looper.getPadVolume (2); } },
        { "looper_pad5_noteSource", 0.0f, [&] { return (float) looper.getPadNoteSource (5); } },
        { "looper_pad4_step", -3.0f,     [&] { return (float) steps.getSlotStep (4); } },
        { "looper_pad4_control", 2.0f,   [&] { return (float) steps.getSlotControl (4); } },
        { "looper_pad4_neutral", 72.0f,  [&] { return (float) steps.getSlotNeutralNote (4); } },
        { "looper_pad4_channel", 3.0f,   [&] { return (float) steps.getSlotMidiChannel (4); } },
        { "looper_step", 5.0f,           [&] { return (float) steps.getSlotStep (12); } },
        { "looper_masterControl", 1.0f,  [&] { return (float) steps.getSlotControl (12); } },
        { "looper_masterNeutral", 48.0f, [&] { return (float) steps.getSlotNeutralNote (12); } },
        { "looper_masterChannel", 16.0f, [&] { return (float) steps.getSlotMidiChannel (12); } },
        { "looper_masterSource", 2.0f,   [&] { return (float) steps.getMasterSource(); } },
        { "looper_bendRange", 7.0f,      [&] { return (float) steps.getBendRange(); } },
        { "looper_stepReturn", 1.0f,     [&] { return steps.getStepReturn() ? 1.0f : 0.0f; } },
        { "looper_stepVelGlide", 1.0f,   [&] { return steps.getStepVelGlide() ? 1.0f : 0.0f; } },
        { "gracefulStop", 0.0f,          [&] { return looper.isGracefulStop() ? 1.0f : 0.0f; } },
    };

    for (const auto& row : rows)
    {
        // No block runs between setting and reading: the parameter change must reach the engine
        // without help from processBlock.
        setParameter (p, row.id, row.value);
        EXPECT_NEAR (row.read(), row.value, 1e-4f) << row.id;
    }

    // Preparation re-applies them from the parameters.
    looper.setPadStep (4, 0);
    // These setters change the engine and leave the parameters at -3, 0.5 and 16, which is where
    // prepareToPlay finds the values again.
    looper.setMasterVolume (1.0f);
    looper.setSlotMidiChannel (12, 0);
    p.prepareToPlay (rate, blockSize);
    EXPECT_EQ (steps.getSlotStep (4), -3);
    EXPECT_FLOAT_EQ (looper.getMasterVolume(), 0.5f);
    EXPECT_EQ (steps.getSlotMidiChannel (12), 16);
}

TEST_F (LooperInProcessor, TransportFlagsStartAndStopPads)
{
    p.looperEngine.setPadFolder (3, "Tone");
    p.looperEngine.setPadFolder (4, "Flat");

    setParameter (p, "looper_pad_3_playing", 1.0f);
    block();
    EXPECT_TRUE (p.looperEngine.isPadPlaying (3));
    EXPECT_TRUE (p.looperEngine.getCurrentVoice (3)->isActive());

    // The switch raises the flags of all twelve pads, even those with no folder, so a raised flag
    // does not prove that the pad sounds.
    setParameter (p, "looper_allPlaying", 1.0f);
    block();
    for (int pad = 0; pad < 12; ++pad)
        EXPECT_FLOAT_EQ (raw ("looper_pad_" + juce::String (pad) + "_playing"), 1.0f) << pad;
    EXPECT_TRUE (p.looperEngine.isPadPlaying (4));
    EXPECT_FALSE (p.looperEngine.isPadPlaying (0)) << "a pad without a folder does not start";

    // Lowering one member's flag stops that pad alone; pad 4 plays on although "looper_allPlaying"
    // is still set.
    setParameter (p, "looper_pad_3_playing", 0.0f);
    block();
    EXPECT_FALSE (p.looperEngine.isPadPlaying (3));
    EXPECT_TRUE (p.looperEngine.isPadPlaying (4));
}

TEST_F (LooperInProcessor, GlobalTransposeMovesTheSoundingPadVoice)
{
    playPad (0, "Tone");
    ASSERT_DOUBLE_EQ (p.looperEngine.getCurrentVoice (0)->getTransposition(), 0.0);

    // Global transpose reaches the sounding voice without a restart. It is kept apart from the
    // pad's own transposition, which stays 0.
    setParameter (p, "globalTranspose", 3.0f);
    block();
    EXPECT_DOUBLE_EQ (p.looperEngine.getCurrentVoice (0)->getTransposition(), 3.0);
    EXPECT_DOUBLE_EQ (p.looperEngine.getPadTransposition (0), 0.0);
}
} // namespace
