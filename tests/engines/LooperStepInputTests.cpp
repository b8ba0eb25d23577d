/*
 * Checks how LooperStepInput turns held keys, pitch bends and plain settings into a semitone step
 * per slot, and which pads it asks to refit afterwards. Messages travel through events() and
 * send() into handleMidi, while apply() lets changed settings take effect without MIDI. The
 * fixture's input keeps its held keys, bends and settings between the calls of a test, so the
 * order of calls matters, whereas send() and apply() return the refits of that one call only.
 * Slots 0 to 11 are the pads and slot 12 is the master.
 */
#include <gtest/gtest.h>

#include "engines/LooperStepInput.h"

namespace
{
// Stamps the messages on samples 0, 1, 2 and so on, so they keep their order in the block and a
// removed one leaves a visible gap.
juce::MidiBuffer events (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer midi;
    int position = 0;
    for (const auto& m : messages)
        midi.addEvent (m, position++);
    return midi;
}

// The cast picks the overload with a 0 to 127 velocity; a plain int would be ambiguous between it
// and the one taking a float. Velocity 0 makes a message that JUCE treats as a note-off.
juce::MidiMessage on (int channel, int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage off (int channel, int note)
{
    return juce::MidiMessage::noteOff (channel, note);
}

class StepInputTest : public ::testing::Test
{
protected:
    StepRefits send (std::initializer_list<juce::MidiMessage> messages)
    {
        StepRefits refits;
        input.handleMidi (events (messages), refits);
        return refits;
    }

    StepRefits apply()
    {
        StepRefits refits;
        input.applyParameters (refits);
        return refits;
    }

    LooperStepInput input;
};

//==================================================================================================
TEST_F (StepInputTest, HeldKeysStackAndReleaseToTheKeyStillHeld)
{
    for (const bool stepReturn : { false, true })
    {
        LooperStepInput fresh;
        StepRefits refits;
        fresh.setSlotControl (0, LooperStepInput::keyboard);
        fresh.setStepReturn (stepReturn);

        struct Row { juce::MidiMessage message; int step; };
        // The neutral note is 60 here, so 64 gives 4 and 67 gives 7. Letting go of 67 falls back
        // to 64; letting go of 64 empties the stack, which gives 0 with step return and leaves 4
        // without it.
        const Row rows[] = {
            { on (1, 64), 4 },
            { on (1, 67), 7 },
            { off (1, 67), 4 },
            { off (1, 64), stepReturn ? 0 : 4 },
        };

        for (const auto& row : rows)
        {
            fresh.handleMidi (events ({ row.message }), refits);
            EXPECT_EQ (fresh.getEffectiveStep (0), row.step)
                << row.message.getDescription() << (stepReturn ? " with" : " without") << " step return";
        }
    }
}

TEST_F (StepInputTest, ASlotHearsItsOwnChannelOrAll)
{
    input.setSlotControl (0, LooperStepInput::keyboard);
    input.setSlotMidiChannel (0, 3);
    // Slot 1 gets no channel, and its default listens to all of them.
    input.setSlotControl (1, LooperStepInput::keyboard);

    send ({ on (2, 62) });
    EXPECT_EQ (input.getEffectiveStep (0), 0);
    EXPECT_EQ (input.getEffectiveStep (1), 2);

    const auto refits = send ({ on (3, 65) });
    EXPECT_EQ (input.getEffectiveStep (0), 5);
    EXPECT_EQ (input.getEffectiveStep (1), 5);
    EXPECT_TRUE (refits.includesPad (0));
    EXPECT_TRUE (refits.includesPad (1));
    EXPECT_FALSE (refits.includesPad (2));

    send ({ off (3, 65) });
    EXPECT_EQ (input.getEffectiveStep (1), 2) << "the any-channel slot falls back to the key on channel 2";
    EXPECT_EQ (input.getEffectiveStep (0), 5) << "channel 3 holds nothing: the step stays";
}

TEST_F (StepInputTest, BendStepsRoundHalvesAwayFromZero)
{
    struct Row { int value; int range; int steps; };
    // A step is the distance from the centre 8192, over 8192, times the range, rounded: 12288 at
    // range 3 is 4096 / 8192 * 3 = 1.5 and gives 2. Adding a half and flooring would turn -0.5
    // into 0 instead of -1.
    const Row rows[] = {
        { 16383, 2, 2 }, { 8192, 2, 0 }, { 0, 2, -2 },
        { 12288, 1, 1 }, { 4096, 1, -1 },        // exactly half a step
        { 12288, 3, 2 }, { 4096, 3, -2 },        // 1.5 steps
        { 10240, 2, 1 }, { 6144, 2, -1 },
    };

    for (const auto& row : rows)
        EXPECT_EQ (LooperStepInput::bendStepsFor (row.value, row.range), row.steps) << row.value << " at range " << row.range;

    input.setSlotControl (0, LooperStepInput::bend);
    input.setBendRange (2);
    send ({ juce::MidiMessage::pitchWheel (1, 16383) });
    EXPECT_EQ (input.getEffectiveStep (0), 2);
    send ({ juce::MidiMessage::pitchWheel (1, 0) });
    EXPECT_EQ (input.getEffectiveStep (0), -2);
    EXPECT_EQ (input.getDisplayBendStep(), -2);
}

TEST_F (StepInputTest, ANewBendRangeRescalesTheLastBendOfEveryChannel)
{
    input.setSlotControl (0, LooperStepInput::bend);
    input.setSlotMidiChannel (0, 2);
    input.setSlotControl (1, LooperStepInput::bend);
    input.setBendRange (3);
    // The bend on channel 5 comes second, so the any-channel slot follows it, while slot 0 hears
    // only channel 2.
    send ({ juce::MidiMessage::pitchWheel (2, 4096), juce::MidiMessage::pitchWheel (5, 12288) });
    EXPECT_EQ (input.getEffectiveStep (0), -2);  // -1.5
    EXPECT_EQ (input.getEffectiveStep (1), 2);   // any channel: the last bend, +1.5

    // No wheel moves after this, so the new steps have to come from the bends remembered per
    // channel: -0.5 and +0.5 at range 1.
    input.setBendRange (1);
    apply();
    EXPECT_EQ (input.getEffectiveStep (0), -1) << "-0.5 rounds away from zero here too";
    EXPECT_EQ (input.getEffectiveStep (1), 1) << "the channel bent last decides the any-channel step";
}

TEST_F (StepInputTest, LearningTakesOnlyTheFirstNoteOnOfTheBlock)
{
    juce::MidiBuffer output;
    // The velocity 0 message counts as a release, so 62 on sample 1 is the first note-on and the
    // one to be learned; 65 comes after it and has to pass through.
    const auto block = events ({ on (1, 40, 0), on (2, 62), juce::MidiMessage::controllerEvent (1, 7, 90), on (1, 65) });

    EXPECT_FALSE (input.captureMidiLearn (block, output)) << "nothing is armed";

    EXPECT_EQ (input.toggleLearn (3), -1);
    ASSERT_TRUE (input.captureMidiLearn (block, output));

    EXPECT_EQ (input.getSlotNeutralNote (3), 62);
    EXPECT_EQ (input.getLearnSlot(), -1);
    const auto learned = input.getLastLearnedNote();
    EXPECT_EQ (learned.counter, 1);
    EXPECT_EQ (learned.slot, 3);
    EXPECT_EQ (learned.note, 62);

    std::vector<juce::String> passed;
    std::vector<int> positions;
    for (const auto meta : output)
    {
        passed.push_back (meta.getMessage().getDescription());
        positions.push_back (meta.samplePosition);
    }
    EXPECT_EQ (passed, (std::vector<juce::String> { on (1, 40, 0).getDescription(),
                                                    juce::MidiMessage::controllerEvent (1, 7, 90).getDescription(),
                                                    on (1, 65).getDescription() }));
    EXPECT_EQ (positions, (std::vector<int> { 0, 2, 3 }));
    EXPECT_EQ (block.getNumEvents(), 4) << "the input keeps every event";

    EXPECT_FALSE (input.captureMidiLearn (block, output)) << "learning disarmed itself";
}

TEST_F (StepInputTest, ALearnedNoteBecomesTheKeyboardNeutral)
{
    input.setSlotControl (12, LooperStepInput::keyboard);
    input.toggleLearn (12);
    juce::MidiBuffer output;
    ASSERT_TRUE (input.captureMidiLearn (events ({ on (1, 48) }), output));

    send ({ on (1, 53) });
    EXPECT_EQ (input.getEffectiveStep (12), 5);
    EXPECT_EQ (input.getLastLearnedNote().slot, 12);
}

TEST_F (StepInputTest, ToggleLearnArmsMovesAndDisarms)
{
    // The result is the slot that was armed before the call, -1 for none. Toggling another slot
    // moves the arming there, and toggling the armed one turns learning off.
    EXPECT_EQ (input.toggleLearn (3), -1);
    EXPECT_EQ (input.getLearnSlot(), 3);
    EXPECT_EQ (input.toggleLearn (5), 3);
    EXPECT_EQ (input.getLearnSlot(), 5);
    EXPECT_EQ (input.toggleLearn (5), 5);
    EXPECT_EQ (input.getLearnSlot(), -1);
    input.toggleLearn (13);
    EXPECT_EQ (input.getLearnSlot(), -1) << "slot 13 does not exist";
}

TEST_F (StepInputTest, DisarmLearnOnlyEverDisarmsItsOwnSlot)
{
    struct Case
    {
        int armed, disarm;
        bool disarmed;
        int armedAfter;
    };
    for (const auto& c : { Case { 3, 3, true, -1 },    // the armed slot
                           Case { 5, 3, false, 5 },    // another strip's arming stays
                           Case { -1, 3, false, -1 },  // nothing armed: nothing is armed after
                           Case { 12, 12, true, -1 },  // the master
                           Case { 4, 13, false, 4 },   // no such slot
                           Case { 4, -1, false, 4 } })
    {
        if (c.armed >= 0)
            input.toggleLearn (c.armed);
        EXPECT_EQ (input.disarmLearn (c.disarm), c.disarmed) << c.armed << " " << c.disarm;
        EXPECT_EQ (input.getLearnSlot(), c.armedAfter) << c.armed << " " << c.disarm;
        // The cases share one input, so a slot still armed is toggled off here; left armed, it
        // would make the next case start from the wrong state.
        if (input.getLearnSlot() >= 0)
            input.toggleLearn (input.getLearnSlot());
        ASSERT_EQ (input.getLearnSlot(), -1);
    }
}

TEST_F (StepInputTest, DisarmingAfterTheAudioThreadTookTheNoteLeavesLearningOff)
{
    // The strip leaves Keyboard mode just after the audio thread took the note: unlike a
    // toggle, the disarm must not arm the slot again.
    input.toggleLearn (2);
    juce::MidiBuffer output;
    ASSERT_TRUE (input.captureMidiLearn (events ({ on (1, 64) }), output));
    EXPECT_FALSE (input.disarmLearn (2));
    EXPECT_EQ (input.getLearnSlot(), -1);
    // 65 must pass unlearned: had disarmLearn toggled, slot 2 would be armed again and its neutral
    // note would become 65.
    EXPECT_FALSE (input.captureMidiLearn (events ({ on (1, 65) }), output));
    EXPECT_EQ (input.getSlotNeutralNote (2), 64);
}

TEST_F (StepInputTest, SettingsClampToTheirRanges)
{
    // Steps run from -36 to 36, channels end at 16, notes at 127, the bend range at 12 and the
    // master source at 2. Writing to slot 13 does nothing, and reading it gives 0.
    input.setSlotStep (0, 50);
    input.setSlotStep (1, -40);
    input.setSlotMidiChannel (0, 20);
    input.setSlotNeutralNote (0, 200);
    input.setBendRange (30);
    input.setMasterSource (7);
    input.setSlotStep (13, 5);

    EXPECT_EQ (input.getSlotStep (0), 36);
    EXPECT_EQ (input.getSlotStep (1), -36);
    EXPECT_EQ (input.getSlotMidiChannel (0), 16);
    EXPECT_EQ (input.getSlotNeutralNote (0), 127);
    EXPECT_EQ (input.getBendRange(), 12);
    EXPECT_EQ (input.getMasterSource(), 2);
    EXPECT_EQ (input.getSlotStep (13), 0);

    // The getters above already give clamped values; effective and display steps are read once the
    // settings are applied.
    apply();
    EXPECT_EQ (input.getEffectiveStep (0), 36);
    EXPECT_EQ (input.getDisplayButtonStep (1), -36);
}

TEST_F (StepInputTest, AMasterChangeAsksEveryPadToRefit)
{
    // A step on slot 12 sets the master's own bit and the bits of all 12 pads.
    input.setSlotStep (12, 1);
    auto refits = apply();
    EXPECT_NE (refits.slots & StepRefits::masterBit, 0u);
    for (int pad = 0; pad < 12; ++pad)
        EXPECT_TRUE (refits.includesPad (pad));

    refits = apply();
    EXPECT_EQ (refits.slots, 0u) << "nothing changed since";

    input.setMasterSource (LooperStepInput::masterScale);
    refits = apply();
    EXPECT_TRUE (refits.includesPad (7)) << "a new master source refits every pad";

    input.setSlotStep (4, 2);
    refits = apply();
    EXPECT_EQ (refits.slots, 1u << 4);
}

TEST_F (StepInputTest, VelocityScalesTheGlideOfAKeyboardStep)
{
    input.setSlotControl (0, LooperStepInput::keyboard);
    input.setStepVelGlide (true);

    // The factor is 2^(1 - 2v / 127) for velocity v: 127 gives 2^-1 = 0.5 and 1 gives about 1.978,
    // so harder keys give smaller factors.
    auto refits = send ({ on (1, 62, 127) });
    EXPECT_FLOAT_EQ (refits.glideFactors[0], 0.5f);
    refits = send ({ on (1, 64, 1) });
    EXPECT_NEAR (refits.glideFactors[0], std::pow (2.0f, 1.0f - 2.0f / 127.0f), 1e-5f);

    input.setStepVelGlide (false);
    refits = send ({ on (1, 66, 127) });
    EXPECT_FLOAT_EQ (refits.glideFactors[0], 1.0f);
}

TEST_F (StepInputTest, AllNotesOffEmptiesTheStacks)
{
    input.setSlotControl (0, LooperStepInput::keyboard);
    send ({ on (1, 64), on (1, 67) });
    send ({ juce::MidiMessage::allNotesOff (1) });
    EXPECT_EQ (input.getEffectiveStep (0), 7) << "without step return the step stays";

    // Had 64 and 67 survived, letting go of 62 would bring back 67 and a step of 7.
    send ({ on (1, 62) });
    send ({ off (1, 62) });
    EXPECT_EQ (input.getEffectiveStep (0), 2) << "the stack was empty before 62: nothing to fall back to";

    input.setStepReturn (true);
    send ({ on (1, 64), juce::MidiMessage::allNotesOff (1) });
    EXPECT_EQ (input.getEffectiveStep (0), 0);
}

TEST_F (StepInputTest, ASeventeenthHeldNoteDropsTheOldest)
{
    input.setSlotControl (0, LooperStepInput::keyboard);
    input.setStepReturn (true);
    // The stack holds 16 notes, so the seventeenth, 56, pushes out 40. Releasing 56 down to 42
    // then leaves 41, a step of -19.
    for (int note = 40; note < 57; ++note)
        send ({ on (1, note) });

    for (int note = 56; note > 41; --note)
        send ({ off (1, note) });
    EXPECT_EQ (input.getEffectiveStep (0), 41 - 60);

    send ({ off (1, 41) });
    EXPECT_EQ (input.getEffectiveStep (0), 0) << "40 was dropped: the stack is empty";
}

TEST_F (StepInputTest, ResetForgetsHeldNotesAndBendsButKeepsKeyboardSteps)
{
    input.setSlotControl (0, LooperStepInput::keyboard);
    input.setSlotControl (1, LooperStepInput::bend);
    send ({ on (1, 64), juce::MidiMessage::pitchWheel (1, 16383) });
    ASSERT_EQ (input.getEffectiveStep (1), 2);

    StepRefits refits;
    input.reset (refits);
    EXPECT_EQ (input.getEffectiveStep (0), 4);
    EXPECT_EQ (input.getEffectiveStep (1), 0);
    EXPECT_TRUE (refits.includesPad (1));

    // With step return on, releasing a key that was still held would end in 0; staying at 4 shows
    // that reset emptied the stack.
    input.setStepReturn (true);
    send ({ off (1, 64) });
    EXPECT_EQ (input.getEffectiveStep (0), 4) << "the released key was no longer held";
}

TEST_F (StepInputTest, SwitchingToKeyboardTakesTheKeyAlreadyHeld)
{
    // Slot 2 is set to follow the keyboard only after this key arrives, so the held key has to be
    // remembered until then: 65 - 60 = 5.
    send ({ on (1, 65) });
    input.setSlotControl (2, LooperStepInput::keyboard);
    apply();
    EXPECT_EQ (input.getEffectiveStep (2), 5);
    EXPECT_EQ (input.getDisplayControlMode (2), LooperStepInput::keyboard);

    input.setSlotControl (2, 9);
    apply();
    EXPECT_EQ (input.getDisplayControlMode (2), LooperStepInput::bend) << "modes clamp to 0..2 when applied";
}
} // namespace
