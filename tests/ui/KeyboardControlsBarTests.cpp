/*
 * Drives the controls bar against a real processor in both directions: clicks and selections must
 * reach the parameters, the mapping fields and the engine, and processor state must show in the
 * controls. Mapping and folder changes made on the processor reach the bar through
 * syncFromProcessor, while controls bound to parameters follow by themselves. triggerClick posts
 * its click, so messages are pumped before a result is read; changes sent with
 * sendNotificationSync act at once.
 */
#include "KeyboardPageSupport.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/KeyboardControlsBar.h"

using namespace keyboardtest;

namespace
{
// The base is built first, so the processor is prepared before the bar attaches to it, and the bar
// is destroyed before the processor.
struct BarRig : KeyboardPageRig
{
    BarRig() { bar.setBounds (0, 0, 898, 73); }

    // Reads the plain value, not the normalised one, so a choice compares as its index and a time
    // as milliseconds. The id must be a registered one, since getRawParameterValue gives null for
    // others.
    float parameter (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    KeyboardControlsBar bar { processor };
};
} // namespace

TEST (KeyboardControlsBar, MidiHereSwitchesBetweenTheKeyboardAndTheEmitters)
{
    BarRig rig;
    // 17 is 5 an octave up (17 - 12), so this accent matches only if the pitch class is folded
    // into one octave.
    const auto accent = accentColourForRoot (5);
    rig.bar.setRootPitchClass (17);

    // The last row shows that no earlier target is remembered: the row before it went from 3 to 2,
    // yet the next click gives 0, not 3.
    const std::pair<float, float> rows[] { { 0.0f, 2.0f }, { 1.0f, 2.0f }, { 3.0f, 2.0f }, { 2.0f, 0.0f } };
    for (const auto& [before, after] : rows)
    {
        rig.setParameter (ParameterIds::midiKeyboardTarget, before);
        rig.bar.getMidiHereButton().triggerClick();
        testpump::pumpPostedMessages();
        EXPECT_EQ (rig.parameter (ParameterIds::midiKeyboardTarget), after) << before;

        const bool here = after == 2.0f;
        auto& button = rig.bar.getMidiHereButton();
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), here ? accent : juce::Colour (0xff323232)) << before;
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), here ? juce::Colours::black : juce::Colours::white) << before;
    }
    // The loop ended with the target at 0, so the Tune button's accent does not depend on MIDI
    // being routed here.
    EXPECT_EQ (rig.bar.getTuneButton().findColour (juce::TextButton::buttonOnColourId), accent);
}

TEST (KeyboardControlsBar, MapModeAndOctaveShiftGoToTheProcessor)
{
    BarRig rig;
    ASSERT_TRUE (rig.load ("Piano"));
    auto& p = rig.processor;

    // Written straight to the field, so no map is built and the bar is not told. The "+2" below
    // shows that a mode change takes the shift from the processor, not from the bar's old label.
    p.keyboardOctaveShift = 2;
    const int version = p.keyboardMapVersion.load();
    // Item ids are the mode plus one, because a ComboBox keeps id 0 for no selection: id 3 is mode
    // 2.
    rig.bar.getMapBox().setSelectedId (3, juce::sendNotificationSync);   // "Chromatic"
    EXPECT_EQ (p.keyboardMapMode, 2);
    EXPECT_EQ (p.keyboardOctaveShift, 2);
    EXPECT_GT (p.keyboardMapVersion.load(), version);                    // the folder was mapped again
    EXPECT_EQ (rig.bar.getOctaveLabel().getText(), "+2");

    struct Step { juce::Button* button; int shift; juce::String label; };
    auto* down = &rig.bar.getOctaveDownButton();
    auto* up = &rig.bar.getOctaveUpButton();
    // The shift starts at 2. The second press at the lower limit of -4 changes nothing, and the up
    // press after it gives -3 at once, so presses beyond the limit are not counted.
    const Step steps[] { { down, 1, "+1" }, { down, 0, "0" }, { down, -1, "-1" }, { down, -2, "-2" }, { down, -3, "-3" },
                         { down, -4, "-4" }, { down, -4, "-4" }, { up, -3, "-3" } };
    for (const auto& step : steps)
    {
        step.button->triggerClick();
        testpump::pumpPostedMessages();
        EXPECT_EQ (p.keyboardOctaveShift, step.shift);
        EXPECT_EQ (rig.bar.getOctaveLabel().getText(), step.label);
        EXPECT_EQ (p.keyboardMapMode, 2);
    }

    // Puts the shift at its upper limit of 4, where the next up press must leave it.
    p.setKeyboardMapping (0, 4);
    rig.bar.syncFromProcessor();
    EXPECT_EQ (rig.bar.getMapBox().getSelectedId(), 1);
    up->triggerClick();
    testpump::pumpPostedMessages();
    EXPECT_EQ (p.keyboardOctaveShift, 4);
    EXPECT_EQ (rig.bar.getOctaveLabel().getText(), "+4");

    // The processor's own mode is shown, and choosing the shown item changes nothing.
    for (const auto& [mode, item] : { std::pair<int, int> { 1, 2 }, { 2, 3 }, { 0, 1 }, { 7, 1 } })
    {
        // Mode 7 has no item, so the box falls back to item 1, the one for mode 0.
        p.keyboardMapMode = mode;
        rig.bar.syncFromProcessor();
        EXPECT_EQ (rig.bar.getMapBox().getSelectedId(), item) << mode;
    }
    // The box shows "Auto"; choosing the mode the processor already has maps nothing again.
    p.keyboardMapMode = 1;
    const int unchanged = p.keyboardMapVersion.load();
    // The mode field was set without a sync, so the box still shows item 1. Selecting item 2 is
    // therefore a real change that notifies; setSelectedId with the id already shown would not
    // call the handler at all.
    rig.bar.getMapBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (p.keyboardMapVersion.load(), unchanged);
}

TEST (KeyboardControlsBar, ControlsAreBoundToTheKeyboardParameters)
{
    BarRig rig;
    auto& bar = rig.bar;

    const auto itemTexts = [] (juce::ComboBox& box)
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts;
    };
    // Voices start at 1, so item id and value agree; bends start at 0, so an id is one above its
    // value.
    juce::StringArray voices, bends;
    for (int n = 1; n <= 64; ++n) voices.add (juce::String (n));
    for (int n = 0; n <= 24; ++n) bends.add (juce::String (n));
    EXPECT_EQ (itemTexts (bar.getVoicesBox()), voices);
    EXPECT_EQ (itemTexts (bar.getBendBox()), bends);
    EXPECT_EQ (itemTexts (bar.getCorrectionBox()), juce::StringArray ({ "Corrective", "Filter", "Stack (Chrom)", "Stack (White)", "Off" }));
    EXPECT_EQ (itemTexts (bar.getSourceBox()), juce::StringArray ({ "Scale", "Chord" }));
    EXPECT_EQ (itemTexts (bar.getMapBox()), juce::StringArray ({ "Auto", "Stretch", "Chromatic" }));

    // Parameter values shown, then each control writes its parameter.
    rig.setParameter (ParameterIds::keyboardRelease, 1000.0f);
    // The rig sets neither voices, bend nor glide, so these checks read the parameters' defaults.
    // Release is set above because the rig puts it at 0.
    EXPECT_EQ (bar.getVoicesBox().getText(), "32");
    EXPECT_EQ (bar.getBendBox().getText(), "2");
    EXPECT_EQ (bar.getReleaseSlider().getTextFromValue (bar.getReleaseSlider().getValue()), "Release 1000 ms");
    EXPECT_EQ (bar.getGlideSlider().getTextFromValue (bar.getGlideSlider().getValue()), "Glide 500 ms");
    // Display rounds to whole milliseconds, 12.6 to 13, but parsing drops the words and keeps the
    // fraction.
    EXPECT_EQ (bar.getGlideSlider().getTextFromValue (12.6), "Glide 13 ms");
    EXPECT_DOUBLE_EQ (bar.getGlideSlider().getValueFromText ("Glide 250.5 ms"), 250.5);
    EXPECT_EQ (bar.getGlideSlider().getSliderStyle(), juce::Slider::LinearBar);
    EXPECT_FALSE (bar.getGlideSlider().isTextBoxEditable());
    EXPECT_EQ (bar.getVolumeSlider().getTextBoxPosition(), juce::Slider::NoTextBox);

    // Voices id 16 gives 16 and bend id 13 gives 12. The other two lists store the index, so id 4
    // gives 3 and id 2 gives 1.
    bar.getVoicesBox().setSelectedId (16, juce::sendNotificationSync);
    bar.getBendBox().setSelectedId (13, juce::sendNotificationSync);
    bar.getCorrectionBox().setSelectedId (4, juce::sendNotificationSync);
    bar.getSourceBox().setSelectedId (2, juce::sendNotificationSync);
    bar.getReleaseSlider().setValue (250.0, juce::sendNotificationSync);
    bar.getVelocitySlider().setValue (0.25, juce::sendNotificationSync);
    bar.getOneShotButton().triggerClick();
    bar.getTuneButton().triggerClick();
    testpump::pumpPostedMessages();

    EXPECT_EQ (rig.parameter (ParameterIds::keyboardMaxVoices), 16.0f);
    EXPECT_EQ (rig.parameter (ParameterIds::keyboardBendRange), 12.0f);
    EXPECT_EQ (rig.parameter (ParameterIds::keyboardCorrection), 3.0f);
    EXPECT_EQ (rig.parameter (ParameterIds::keyboardNoteSource), 1.0f);
    // A slider's value passes through the parameter's normalised range, hence the tolerance; list
    // choices must match exactly.
    EXPECT_NEAR (rig.parameter (ParameterIds::keyboardRelease), 250.0f, 1.0f);
    EXPECT_NEAR (rig.parameter (ParameterIds::keyboardVelSens), 0.25f, 1.0e-3f);
    EXPECT_EQ (rig.parameter (ParameterIds::keyboardOneShot), 1.0f);
    EXPECT_EQ (rig.parameter (ParameterIds::keyboardTuneSamples), 0.0f);
    // No audio block has run since the changes, so the engine must take these values without one.
    EXPECT_EQ (rig.processor.keyboardEngine.getMaxVoices(), 16);
    EXPECT_EQ (rig.processor.keyboardEngine.getBendRange(), 12);
}

TEST (KeyboardControlsBar, GroupsLieInTwoRows)
{
    BarRig rig;
    auto& bar = rig.bar;
    struct Row { juce::Component* component; juce::Rectangle<int> bounds; };
    // The captions have no getters, so they are found by their text among the bar's direct
    // children. A missing one gives null, which the loop below stops at before reading its bounds.
    const auto labelled = [&bar] (const juce::String& text) -> juce::Component*
    {
        for (auto* child : bar.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
                return label;
        return nullptr;
    };
    // A group starts 5 pixels after the one before: "Vol" at 4 + 220 + 5 = 229. Its control starts
    // 2 after the label, at 229 + 28 + 2 = 259, and ends 2 before the group does, so it is 100 -
    // 28 - 4 = 68 wide. Glide and release are inset by 2 on both sides: 120 - 4 = 116.
    const Row rows[] {
        // The first row, at y 4: folder 220, "Vol" 100 (label 28), glide 120, "Source" 118 (40), "Correction" 170 (54), "MIDI here" 80.
        { &bar.getFolderButton(), { 4, 4, 220, 28 } },
        { labelled ("Vol"), { 229, 4, 28, 28 } },       { &bar.getVolumeSlider(), { 259, 4, 68, 28 } },
        { &bar.getGlideSlider(), { 336, 4, 116, 28 } },
        { labelled ("Source"), { 459, 4, 40, 28 } },    { &bar.getSourceBox(), { 501, 4, 74, 28 } },
        { labelled ("Correction"), { 582, 4, 54, 28 } }, { &bar.getCorrectionBox(), { 638, 4, 112, 28 } },
        { &bar.getMidiHereButton(), { 757, 4, 80, 28 } },
        // The second row, at y 40: "Map" 130 (34), octave 114, release 140, "Vel" 100 (28), "Voices" 110 (46), "Bend" 96 (38),
        // "One-shot" 84, "Tune" 52.
        { labelled ("Map"), { 4, 40, 34, 28 } },        { &bar.getMapBox(), { 40, 40, 92, 28 } },
        { labelled ("Oct"), { 139, 40, 30, 28 } },      { &bar.getOctaveDownButton(), { 169, 40, 24, 28 } },
        { &bar.getOctaveLabel(), { 193, 40, 36, 28 } }, { &bar.getOctaveUpButton(), { 229, 40, 24, 28 } },
        { &bar.getReleaseSlider(), { 260, 40, 136, 28 } },
        { labelled ("Vel"), { 403, 40, 28, 28 } },      { &bar.getVelocitySlider(), { 433, 40, 68, 28 } },
        { labelled ("Voices"), { 508, 40, 46, 28 } },   { &bar.getVoicesBox(), { 556, 40, 60, 28 } },
        { labelled ("Bend"), { 623, 40, 38, 28 } },     { &bar.getBendBox(), { 663, 40, 54, 28 } },
        { &bar.getOneShotButton(), { 724, 40, 84, 28 } },
        { &bar.getTuneButton(), { 813, 40, 52, 28 } },
    };
    for (const auto& row : rows)
    {
        ASSERT_NE (row.component, nullptr);
        EXPECT_EQ (row.component->getBounds(), row.bounds) << row.component->getName() << " " << row.bounds.toString();
    }

    // A narrow bar cuts the groups to what is left.
    bar.setSize (300, 73);
    // With a margin of 4 the row ends at 296, so the "Vol" group keeps 296 - 229 = 67 pixels and
    // its slider 67 - 28 - 4 = 35. Groups that start beyond the end get width 0, not a negative
    // one.
    EXPECT_EQ (bar.getVolumeSlider().getBounds(), juce::Rectangle<int> (259, 4, 35, 28));
    EXPECT_EQ (bar.getGlideSlider().getWidth(), 0);
    EXPECT_EQ (bar.getMidiHereButton().getWidth(), 0);
}

TEST (KeyboardControlsBar, TheFolderButtonShowsTheProcessorsFolder)
{
    BarRig rig;
    juce::StringArray chosen;
    // The page starts a load from this callback, so a sync that called it would load the shown
    // folder again.
    rig.bar.onFolderChosen = [&chosen] (const juce::String& name) { chosen.add (name); };

    ASSERT_TRUE (rig.load ("Piano"));
    rig.bar.syncFromProcessor();
    EXPECT_EQ (rig.bar.getFolderButton().getFolder(), "Piano");
    EXPECT_EQ (rig.bar.getFolderButton().getButtonText(), "Piano (4)");
    EXPECT_TRUE (chosen.isEmpty());   // showing a folder is no choice
}
