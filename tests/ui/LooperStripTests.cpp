/*
 * Builds the Looper page's step column, strip controls, menu buttons, master control and controls
 * bar around a real processor, then checks what they show and what they write. A click is made by
 * calling the button's onClick directly, so its parameter can be read on the next line. The
 * engine's effective step and playing state are read after a block(), and a column or strip is
 * refreshed by hand before its look is checked against a change made elsewhere. Where the engine
 * is involved the order is thus change, block, refresh, check. Expected bounds, texts and colours
 * are literals, so a deliberate change of layout or wording has to be made here too.
 */
#include "LooperPageTestSupport.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/LooperControlsBar.h"
#include "ui/pages/LooperStepControl.h"
#include "ui/pages/StepColumn.h"
#include "ui/pages/StripControls.h"

using loopertest::LooperPageTest;
using ParameterIds::Pad;

namespace
{
const juce::String up = juce::String::fromUTF8 ("\xe2\x86\x91");
const juce::String down = juce::String::fromUTF8 ("\xe2\x86\x93");
const juce::Colour grey (0xff323232);

// Colours are looked up on the button, not sampled from a painted image, so these checks need no
// window and compare exactly, alpha included.
juce::Colour fillOf (juce::TextButton& button) { return button.findColour (juce::TextButton::buttonColourId); }
juce::Colour textOf (juce::TextButton& button) { return button.findColour (juce::TextButton::textColourOffId); }

// Every item of a menu, sub-menus flattened after their own entry.
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool ticked = false, header = false, hasSubMenu = false;
};

// The iterator's second argument makes it descend into sub-menus, so an octave entry is followed
// by its own notes. The fields are copied out, which lets callers pass a temporary menu and keep
// the result.
std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.text, item.itemID, item.isTicked, item.isSectionHeader, item.subMenu != nullptr });
    }
    return out;
}
} // namespace

class StepColumnTest : public LooperPageTest
{
protected:
    StepColumnTest()
    {
        // Root 7 has to match the root that the accent member below is made from, or every
        // comparison with the accent would be against another key's colour.
        column.setRootPitchClass (7);
        column.setSize (30, 218);
    }

    // The argument is the button's own place, -2 to 2, not the step being shown. The pointer is
    // dereferenced unchecked, so a step without a button must not be asked for.
    juce::TextButton& button (int step) { return *column.getStepButton (step); }

    // The pad's step through the real engine: a direct store, then the block that takes it over.
    void stepTo (int step)
    {
        processor.looperEngine.setPadStep (0, step);
        block();
        // Refreshing by hand after the block makes the new step visible at once, with no timer to
        // wait for.
        column.refreshStep (false);
    }

    // The processor belongs to the base class, so it is built before this column and destroyed
    // after it.
    StepColumn column { processor, looperStripParameterId (0) };
    const juce::Colour accent = accentColourForRoot (7);
};

TEST_F (StepColumnTest, ShowsTheStepOnItsButtons)
{
    struct Case
    {
        int step;
        juce::String top, bottom;
        int litStep;            // the button in the accent with black text; 99 for none
        int beyondStep;         // an outer button in the accent at 0x73; 99 for none
    };
    // Steps within two light their own button. Beyond that the outer button on that side shows the
    // number instead of its arrows and gets the weaker accent: step 5 puts "+5" on button 2 and
    // lights nothing, step -3 puts "-3" on button -2.
    const Case cases[] = {
        { 0, up + up, down + down, 0, 99 },
        { 1, up + up, down + down, 1, 99 },
        { 5, "+5", down + down, 99, 2 },
        { -3, up + up, "-3", 99, -2 },
        { -2, up + up, down + down, -2, 99 },
    };
    for (const auto& c : cases)
    {
        stepTo (c.step);
        EXPECT_EQ (button (2).getButtonText(), c.top) << c.step;
        EXPECT_EQ (button (-2).getButtonText(), c.bottom) << c.step;
        EXPECT_EQ (button (1).getButtonText(), up) << c.step;
        EXPECT_EQ (button (0).getButtonText(), "0") << c.step;
        // With step 5, litStep is 99 and matches no button, so all five keep white text; button 2
        // matches beyondStep and takes the accent at 0x73, and the other four stay grey.
        for (int step = -2; step <= 2; ++step)
        {
            const auto expectedFill = step == c.litStep ? accent : step == c.beyondStep ? accent.withAlpha ((juce::uint8) 0x73) : grey;
            EXPECT_EQ (fillOf (button (step)), expectedFill) << c.step << " button " << step;
            EXPECT_EQ (textOf (button (step)), step == c.litStep ? juce::Colours::black : juce::Colours::white) << c.step;
            EXPECT_EQ (button (step).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        }
    }
    EXPECT_EQ (button (2).getTooltip(), "Up two");
    EXPECT_EQ (button (0).getTooltip(), "No transposition");
    EXPECT_EQ (button (-1).getTooltip(), "Down one");
}

TEST_F (StepColumnTest, AClickOnButtonsWritesTheParameterAndTheEngine)
{
    button (-1).onClick();
    // Both values are read before any block has run: the click itself must store the step in the
    // parameter and in the engine's slot. The effective step is checked only after the block
    // below.
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::step)), -1.0f);
    EXPECT_EQ (processor.looperEngine.getStepInput().getSlotStep (0), -1);

    block();
    column.refreshStep (false);
    EXPECT_EQ (processor.looperEngine.getStepInput().getEffectiveStep (0), -1);
    EXPECT_EQ (fillOf (button (-1)), accent);
}

TEST_F (StepColumnTest, KeyboardAndBendOwnTheStep)
{
    struct Case
    {
        int mode;
        juce::String tooltip;
    };
    for (const auto& c : { Case { 1, "Controlled by the keyboard" }, Case { 2, "Controlled by the pitch-bend wheel" } })
    {
        set (ParameterIds::pad (0, Pad::control), (float) c.mode);
        block();
        column.refreshStep (false);
        // The shown source has the same number as the control mode. Stopping here if it differs
        // keeps the checks below from judging a column that still belongs to the buttons.
        ASSERT_EQ (column.getShownSource(), c.mode);

        // Button 2 would store 2 if it still worked, so a 0 in both the parameter and the slot
        // proves the click was ignored.
        button (2).onClick();
        EXPECT_EQ (plain (ParameterIds::pad (0, Pad::step)), 0.0f) << "the click does nothing";
        EXPECT_EQ (processor.looperEngine.getStepInput().getSlotStep (0), 0);

        for (int step = -2; step <= 2; ++step)
        {
            EXPECT_EQ (button (step).getTooltip(), c.tooltip);
            EXPECT_EQ (button (step).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
        }
        // The current step 0 is the lit one, dimmed; the others dim their text too.
        EXPECT_EQ (fillOf (button (0)), accent.withAlpha ((juce::uint8) 140));
        EXPECT_EQ (textOf (button (0)), juce::Colours::black);
        // An alpha of 140 is about 55 % of 255 and 153 is 60 %. The lit button's black text stays
        // at full strength, unlike the white text here.
        EXPECT_EQ (fillOf (button (1)), grey.withAlpha ((juce::uint8) 140));
        EXPECT_EQ (textOf (button (1)), juce::Colours::white.withAlpha ((juce::uint8) 153));
    }
}

TEST_F (StepColumnTest, ReadOutTakesTheAccentBeyondTwo)
{
    // Paints the column anew on each call, so every count below sees the step set just before it.
    const auto readOut = [&] { return uitest::paintOver (column, juce::Colours::black); };
    stepTo (1);
    EXPECT_EQ (uitest::countNear (readOut(), { 0, 0, 30, 14 }, accent, 40), 0);
    // The grey pixels prove that something is drawn in the top 14 rows at step 1. Without this
    // check, the zero accent pixels above would also be found in an empty area.
    EXPECT_GT (uitest::countNear (readOut(), { 0, 0, 30, 14 }, juce::Colour (0xff808080), 40), 0);
    stepTo (4);
    EXPECT_GT (uitest::countNear (readOut(), { 0, 0, 30, 14 }, accent, 40), 0);
}

//==================================================================================================
class StripControlsTest : public LooperPageTest
{
protected:
    StripControlsTest()
    {
        strip.setRootPitchClass (7);
        strip.setSize (393, 47);
    }

    // The parameter is set as if from outside the strip, so refreshText has to follow before the
    // strip shows the new mode. No block is needed for that.
    void mode (int m)
    {
        set (ParameterIds::pad (2, Pad::control), (float) m);
        strip.refreshText();
    }

    StripControls strip { processor, looperStripParameterId (2) };
    const juce::Colour accent = accentColourForRoot (7);
};

TEST_F (StripControlsTest, WideKeyboardLayout)
{
    mode (1);
    EXPECT_EQ (strip.getPreferredHeight(), 47);
    // The expected numbers fill the 393 by 47 strip: the channel button ends at 329 + 64 = 393 and
    // the Learn button at 313 + 80 = 393, while the second row starts 3 pixels below the first and
    // ends at 25 + 22 = 47.
    EXPECT_EQ (strip.getModeButton (0).getBounds(), juce::Rectangle<int> (0, 0, 108, 22));
    EXPECT_EQ (strip.getModeButton (1).getBounds().getWidth(), 109);
    EXPECT_EQ (strip.getModeButton (2).getBounds().getWidth(), 109);
    EXPECT_EQ (strip.getChannelButton().getBounds(), juce::Rectangle<int> (329, 0, 64, 22));
    EXPECT_EQ (strip.getNeutralNoteButton().getBounds(), juce::Rectangle<int> (0, 25, 259, 22));
    EXPECT_EQ (strip.getLearnButton().getBounds(), juce::Rectangle<int> (313, 25, 80, 22));

    EXPECT_EQ (strip.getModeButton (1).getButtonText(), "Keyboard");
    EXPECT_EQ (fillOf (strip.getModeButton (1)), accent);
    EXPECT_EQ (textOf (strip.getModeButton (1)), juce::Colours::black);
    EXPECT_EQ (fillOf (strip.getModeButton (0)), grey);
    EXPECT_EQ (textOf (strip.getModeButton (0)), juce::Colour (0x80ffffff));
}

TEST_F (StripControlsTest, WhatEachModeShows)
{
    struct Case
    {
        int mode;
        bool neutral, learn, channel, label;
        int preferred;
    };
    // A preferred height of 22 is one row and 47 is two rows with a gap of 3. Only Keyboard needs
    // the second row, for the neutral note and Learn; Bend still listens to MIDI and so keeps the
    // channel button in the first.
    for (const auto& c : { Case { 0, false, false, false, false, 22 }, Case { 1, true, true, true, true, 47 },
                           Case { 2, false, false, true, false, 22 } })
    {
        mode (c.mode);
        EXPECT_EQ (strip.getNeutralNoteButton().isVisible(), c.neutral) << c.mode;
        EXPECT_EQ (strip.getLearnButton().isVisible(), c.learn) << c.mode;
        EXPECT_EQ (strip.getChannelButton().isVisible(), c.channel) << c.mode;
        EXPECT_EQ (strip.getNeutralLabel().isVisible(), c.label) << c.mode;
        EXPECT_TRUE (strip.getModeButton (0).isVisible());
        EXPECT_FALSE (strip.getCycleButton().isVisible());
        EXPECT_EQ (strip.getPreferredHeight(), c.preferred) << c.mode;
    }
}

TEST_F (StripControlsTest, ModeButtonsAndTheCycleButtonWriteTheControlId)
{
    strip.getModeButton (2).onClick();
    EXPECT_EQ (plain (ParameterIds::pad (2, Pad::control)), 2.0f);
    // The strip shows the mode it has just written without a refreshText call, unlike a change
    // that comes from outside.
    EXPECT_EQ (strip.getShownControlMode(), 2);

    // The short layout swaps the three mode buttons for the single cycle button, which carries the
    // current mode's name.
    strip.setLayoutMode (shortStripLayout);
    EXPECT_TRUE (strip.getCycleButton().isVisible());
    EXPECT_FALSE (strip.getModeButton (0).isVisible());
    EXPECT_EQ (strip.getCycleButton().getButtonText(), "Bend");

    // Bend -> Buttons -> Keyboard -> Bend.
    for (const int next : { 0, 1, 2 })
    {
        // Each click goes to the next mode and wraps after 2. Three clicks from Bend end at Bend
        // again, which the tooltip and fill checks below rely on.
        strip.getCycleButton().onClick();
        EXPECT_EQ (plain (ParameterIds::pad (2, Pad::control)), (float) next);
    }
    EXPECT_EQ (strip.getCycleButton().getTooltip(),
               "Control: Bend (click for the next: Buttons, Keyboard, Bend). Bend: the pitch-bend wheel moves the strip by steps; centre is 0");
    EXPECT_EQ (fillOf (strip.getCycleButton()), accent);
}

TEST_F (StripControlsTest, LearnArmsOneSlotAtATime)
{
    mode (1);
    auto& engine = processor.looperEngine;
    // Another slot is armed first, straight on the engine, so that the click has something to take
    // over.
    engine.toggleLearn (5);

    strip.getLearnButton().onClick();
    EXPECT_EQ (engine.getStepInput().getLearnSlot(), 2) << "arming strip 2 disarms strip 5";
    EXPECT_EQ (strip.getLearnButton().getButtonText(), "Play a key");
    EXPECT_EQ (fillOf (strip.getLearnButton()), accent);

    // The same button cancels: a second click while armed leaves no slot learning, which the
    // engine reports as -1.
    strip.getLearnButton().onClick();
    EXPECT_EQ (engine.getStepInput().getLearnSlot(), -1);
    EXPECT_EQ (strip.getLearnButton().getButtonText(), "Learn");
}

TEST_F (StripControlsTest, ALearnedKeyBecomesTheNeutralNote)
{
    mode (1);
    EXPECT_EQ (strip.getNeutralNoteButton().getButtonText(), "C3 (60)");
    strip.getLearnButton().onClick();

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 10);
    block (midi);

    // The processor's learn writer stores the note in its parameter on its next tick.
    ASSERT_TRUE (testpump::pumpUntil ([&] { return plain (ParameterIds::pad (2, Pad::neutral)) == 64.0f; }));
    // The strip is refreshed only after the parameter holds 64, since its text is expected to come
    // from the stored note. The same key press has also ended the learning.
    strip.refreshText();
    EXPECT_EQ (strip.getNeutralNoteButton().getButtonText(), "E3 (64)");
    EXPECT_EQ (strip.getLearnButton().getButtonText(), "Learn");
    EXPECT_FALSE (strip.isShownArmed());
}

TEST_F (StripControlsTest, LeavingKeyboardOrGoingAwayDisarms)
{
    mode (1);
    strip.getLearnButton().onClick();
    ASSERT_EQ (processor.looperEngine.getStepInput().getLearnSlot(), 2);

    // Nothing but the change of mode and the refresh happens here, and the slot must be free
    // afterwards. Learn is hidden outside Keyboard, so an armed slot could not be cancelled from
    // its own button.
    mode (0);
    EXPECT_EQ (processor.looperEngine.getStepInput().getLearnSlot(), -1);

    // A note-on now reaches the modules instead of becoming a hidden neutral note.
    juce::MidiBuffer midi, output;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
    EXPECT_FALSE (processor.looperEngine.captureMidiLearn (midi, output));

    // A strip that goes away disarms its own slot, not another strip's.
    {
        StripControls other (processor, looperStripParameterId (3));
        // Slot 3 is armed through the engine, not through this strip's button. The strip is
        // destroyed at the closing brace, and its slot has to be free after that.
        processor.looperEngine.toggleLearn (3);
    }
    EXPECT_EQ (processor.looperEngine.getStepInput().getLearnSlot(), -1);
    processor.looperEngine.toggleLearn (5);
    {
        // Now slot 5 is armed while strip 3 comes and goes. A destructor that disarmed without
        // comparing slots would leave -1 here.
        StripControls other (processor, looperStripParameterId (3));
    }
    EXPECT_EQ (processor.looperEngine.getStepInput().getLearnSlot(), 5);
}

//==================================================================================================
TEST_F (LooperPageTest, NeutralNoteMenuAndWheel)
{
    NeutralNoteButton button (processor, ParameterIds::pad (0, Pad::neutral));
    EXPECT_EQ (button.getButtonText(), "C3 (60)");

    const auto menu = entries (button.buildMenu());
    ASSERT_FALSE (menu.empty());
    EXPECT_TRUE (menu[0].header);
    EXPECT_EQ (menu[0].text, "Neutral note (step 0)");

    juce::StringArray octaves;
    int notes = 0;
    for (const auto& e : menu)
    {
        if (e.hasSubMenu)
        {
            octaves.add (e.text);
            // The octave that holds the current note is ticked as well, so the way to it shows
            // while the sub-menu is closed. Note 60 lies in octave 60 / 12 - 2 = 3.
            EXPECT_EQ (e.ticked, e.text == "Octave 3") << e.text;
        }
        else if (! e.header)
        {
            ++notes;
            // Item ids are the note plus one, because a menu result of 0 means it was dismissed.
            // Note 0 has id 1 and note 60 has id 61.
            const int note = e.id - 1;
            EXPECT_EQ (e.text, NeutralNoteButton::noteText (note));
            EXPECT_EQ (e.ticked, note == 60);
        }
    }
    EXPECT_EQ (octaves, juce::StringArray ({ "Octave -2", "Octave -1", "Octave 0", "Octave 1", "Octave 2", "Octave 3",
                                             "Octave 4", "Octave 5", "Octave 6", "Octave 7", "Octave 8" }));
    // Ten full octaves give 120 notes and "Octave 8" holds the remaining 8, up to note 127.
    EXPECT_EQ (notes, 128);

    button.applyMenuResult (0);
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::neutral)), 60.0f) << "a dismissed menu changes nothing";
    button.applyMenuResult (61);
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::neutral)), 60.0f) << "id 61 is note 60";
    button.applyMenuResult (22);
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::neutral)), 21.0f);
    EXPECT_EQ (button.getButtonText(), "A-1 (21)");

    struct Wheel
    {
        int from;
        float dx, dy;
        int to;
    };
    // The handler needs a mouse event, but the cases below vary only the wheel details, so one
    // event serves them all.
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &button, &button, juce::Time(), {}, juce::Time(), 1, false);
    // The axis with the larger movement decides, and a positive horizontal movement goes down: dx
    // 0.3 with dy 0.1 takes 60 to 59. A movement of 0.1 or 0.3 is one note either way, the ends 0
    // and 127 hold, and no movement changes nothing.
    for (const auto& w : { Wheel { 60, 0.0f, 0.1f, 61 }, Wheel { 60, 0.0f, -0.1f, 59 }, Wheel { 60, 0.3f, 0.1f, 59 },
                           Wheel { 60, -0.3f, 0.1f, 61 }, Wheel { 127, 0.0f, 1.0f, 127 }, Wheel { 0, 0.0f, -1.0f, 0 },
                           Wheel { 60, 0.0f, 0.0f, 60 } })
    {
        set (ParameterIds::pad (0, Pad::neutral), (float) w.from);
        button.refreshText();
        juce::MouseWheelDetails details { w.dx, w.dy, false, false, false };
        button.mouseWheelMove (event, details);
        EXPECT_EQ (plain (ParameterIds::pad (0, Pad::neutral)), (float) w.to) << w.from << " " << w.dx << " " << w.dy;
        EXPECT_EQ (button.getButtonText(), NeutralNoteButton::noteText (w.to));
    }
}

TEST_F (LooperPageTest, ChannelMenu)
{
    ChannelButton button (processor, ParameterIds::pad (4, Pad::channel));
    EXPECT_EQ (button.getButtonText(), "Ch Any");

    set (ParameterIds::pad (4, Pad::channel), 5.0f);
    button.refreshText();
    EXPECT_EQ (button.getButtonText(), "Ch 5");

    const auto menu = entries (button.buildMenu());
    // One header, "Any" and sixteen channels make 18. Ids are the channel plus one, so "Any"
    // (value 0) is id 1 and channel 16 is id 17; 0 is left for a dismissed menu.
    ASSERT_EQ (menu.size(), 18u);
    EXPECT_TRUE (menu[0].header);
    EXPECT_EQ (menu[0].text, "Listen to MIDI channel");
    EXPECT_EQ (menu[1].text, "Any");
    EXPECT_EQ (menu[1].id, 1);
    EXPECT_EQ (menu[17].text, "16");
    EXPECT_EQ (menu[17].id, 17);
    for (size_t i = 1; i < menu.size(); ++i)
        EXPECT_EQ (menu[i].ticked, menu[i].text == "5") << menu[i].text;

    button.applyMenuResult (6);
    EXPECT_EQ (plain (ParameterIds::pad (4, Pad::channel)), 5.0f);
    button.applyMenuResult (1);
    EXPECT_EQ (plain (ParameterIds::pad (4, Pad::channel)), 0.0f);
    EXPECT_EQ (button.getButtonText(), "Ch Any");
    button.applyMenuResult (0);
    EXPECT_EQ (plain (ParameterIds::pad (4, Pad::channel)), 0.0f);
}

//==================================================================================================
TEST_F (LooperPageTest, MasterStripLayoutAndSource)
{
    LooperStepControl master (processor);
    master.setSize (64, 561);
    EXPECT_EQ (master.getStripControls().getLayoutMode(), masterStripLayout);
    // From top to bottom, the column covers 14 to 443, the strip 451 to 523 and the source button
    // 537 to 561, the full height.
    EXPECT_EQ (master.getStripControls().getBounds(), juce::Rectangle<int> (0, 451, 64, 72));
    EXPECT_EQ (master.getStepColumn().getBounds(), juce::Rectangle<int> (0, 14, 64, 429));
    EXPECT_EQ (master.getSourceButton().getBounds(), juce::Rectangle<int> (0, 537, 64, 24));
    EXPECT_EQ (master.getSourceButton().getButtonText(), "Pad");

    for (const auto& text : { "Scale", "Chord", "Pad" })
    {
        master.getSourceButton().onClick();
        EXPECT_EQ (master.getSourceButton().getButtonText(), text);
    }
    // The third click has come round to the first source, so the parameter is back at 0.
    EXPECT_EQ (plain (ParameterIds::looperMasterSource), 0.0f);

    // Keyboard on the master grows its strip, and the strip is laid out again.
    master.getStripControls().getModeButton (1).onClick();
    EXPECT_EQ (plain (ParameterIds::looperMasterControl), 1.0f);
    // The strip grows upwards: 364 + 159 is 523, the same bottom edge as before. No setSize is
    // called here, so the click alone must make the parent lay itself out again.
    EXPECT_EQ (master.getStripControls().getBounds(), juce::Rectangle<int> (0, 364, 64, 159));
    EXPECT_TRUE (master.getStripControls().getLearnButton().isVisible());
    EXPECT_EQ (master.getStripControls().getLearnButton().getBounds(), juce::Rectangle<int> (0, 134, 64, 22));
}

TEST_F (LooperPageTest, ControlsBar)
{
    LooperControlsBar bar (processor);
    bar.setSize (898, 36);

    // "MIDI here": from Keyboard or Off to Looper Steps, from Looper Steps to Emitters.
    struct Case
    {
        int from, to;
    };
    // Target 1 is the Looper's steps. Any other target leads to it, and from it the button goes to
    // 0, not back to the target it came from.
    for (const auto& c : { Case { 0, 1 }, Case { 2, 1 }, Case { 3, 1 }, Case { 1, 0 } })
    {
        set (ParameterIds::midiKeyboardTarget, (float) c.from);
        bar.getMidiHereButton().onClick();
        EXPECT_EQ (plain (ParameterIds::midiKeyboardTarget), (float) c.to) << c.from;
        EXPECT_EQ (fillOf (bar.getMidiHereButton()), c.to == 1 ? accentColourForRoot (0) : grey) << c.from;
    }

    set (ParameterIds::looperSoften, 0.37f);
    EXPECT_EQ (bar.getSoftenSlider().getTextFromValue (bar.getSoftenSlider().getValue()), "37%");

    auto& bend = bar.getBendRangeBox();
    ASSERT_EQ (bend.getNumItems(), 12);
    const auto plusMinus = juce::String::fromUTF8 ("\xc2\xb1");
    EXPECT_EQ (bend.getItemText (0), "Bend " + plusMinus + "1");
    EXPECT_EQ (bend.getItemText (11), "Bend " + plusMinus + "12");
    EXPECT_EQ (bend.getSelectedId(), 2) << "the default range";
    // The synchronous notification runs the box's handlers before the call returns, so the
    // parameter and the engine can be checked at once. Item ids equal the range itself.
    bend.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (plain (ParameterIds::looperBendRange), 7.0f);
    EXPECT_EQ (processor.looperEngine.getStepInput().getBendRange(), 7);

    EXPECT_EQ (bar.getGlideSlider().getTextFromValue (50.0), "50 ms");
    EXPECT_EQ (bar.getPadCountBox().getSelectedId(), 4);
}

TEST_F (LooperPageTest, PlayAllStartsAndStopsEveryPad)
{
    // Only pads 0 to 3 get samples; the other eight show what happens to pads that cannot start.
    for (int pad = 0; pad < 4; ++pad)
    {
        makeFolder ("Loop" + juce::String (pad), { { "tone" + juce::String (pad), { 0, 4, 7 } } });
        bindPad (pad, "Loop" + juce::String (pad));
    }

    LooperControlsBar bar (processor);
    bar.setVisible (true); // hidden, it polls nothing
    const auto playText = juce::String::fromUTF8 ("\xe2\x96\xb6 All");
    EXPECT_EQ (bar.getPlayAllButton().getButtonText(), playText);

    bar.getPlayAllButton().onClick();
    // The button raises the playing flag of all twelve pads. The engine decides in the next block
    // which of them start, so flag and engine differ for pads 4 to 11.
    for (int pad = 0; pad < 12; ++pad)
        EXPECT_EQ (plain (ParameterIds::pad (pad, Pad::playing)), 1.0f) << pad;
    block();
    for (int pad = 0; pad < 12; ++pad)
        EXPECT_EQ (processor.looperEngine.isPadPlaying (pad), pad < 4) << "pads without samples refuse " << pad;

    // The label follows the engine by polling, so messages have to be pumped until it changes. The
    // next click is then made on a button that offers to stop.
    ASSERT_TRUE (testpump::pumpUntil ([&] { return bar.getPlayAllButton().getButtonText() == juce::String::fromUTF8 ("\xe2\x96\xa0 All"); }));

    bar.getPlayAllButton().onClick();
    for (int pad = 0; pad < 12; ++pad)
        EXPECT_EQ (plain (ParameterIds::pad (pad, Pad::playing)), 0.0f) << pad;
    block();
    for (int pad = 0; pad < 12; ++pad)
        EXPECT_FALSE (processor.looperEngine.isPadPlaying (pad));

    // Flags left on by refused starts do not keep the next press from starting the pads.
    set (ParameterIds::pad (5, Pad::playing), 1.0f);
    block();
    // Pad 5 has no samples, so its flag is on while nothing plays. A button that went by the flags
    // would take this press as a stop; it has to go by what really plays.
    bar.getPlayAllButton().onClick();
    block();
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (0));
}
