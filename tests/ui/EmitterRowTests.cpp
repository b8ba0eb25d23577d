/*
 * Tests one emitter row of the user interface against a real processor and a library folder made
 * for the test. The fixture owns the library, the processor and the look and feel; its helpers
 * build a row, set and read its parameters and send it mouse presses. The tests change the engine,
 * a parameter or a control, then check the other side: bounds, texts, painted pixels or engine
 * state. Timers are stepped by calling timerCallback directly, and work that the row puts off is
 * reached by pumping messages.
 */
#include "UiTestSupport.h"
#include "MessagePump.h"
#include "../processor/StateTestSupport.h"
#include "processor/ParameterIds.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/EmitterRow.h"

using Key = ParameterIds::Emitter;

namespace
{
// The expected x positions below hold for this width: the collapsed volume slider ends at 716 +
// 156 = 872, which leaves 4 pixels at the right edge.
constexpr int rowWidth = 876;

// Rows are locals of the test bodies, so they are gone before the members they refer to are
// destroyed.
class EmitterRowTest : public ::testing::Test
{
protected:
    // The counter is static and outlives each test, so ticks left by one test would shift the
    // pulse phase in the next.
    void SetUp() override { EmitterRow::pulseCounter = 0; }

    // The expanded state has to be set before the size, because preferredHeight is read for the
    // state the row is in at that moment.
    std::unique_ptr<EmitterRow> makeRow (int index, bool expanded = false)
    {
        auto row = std::make_unique<EmitterRow> (processor, index);
        row->setLookAndFeel (&lookAndFeel);
        row->setVisible (true);
        row->setExpanded (expanded);
        row->setSize (rowWidth, row->preferredHeight());
        return row;
    }

    // Values are in the parameter's own units, not 0 to 1: 12 means twelve voices, and 61 means
    // note choice 61.
    void setPlain (int row, Key key, float value)
    {
        statetest::setPlainValue (processor, ParameterIds::emitter (row, key), value);
    }

    float plain (int row, Key key) { return statetest::plainValue (processor, ParameterIds::emitter (row, key)); }

    // Writes a one-shot folder of `count` samples under the library location.
    void addFolder (const juce::String& name, int count)
    {
        std::vector<statetest::TemporaryLibrary::Sample> samples;
        // The file names come from the folder name: "Kick" with a count of 2 gives kick0.wav and
        // kick1.wav, each with an empty description.
        for (int i = 0; i < count; ++i)
            samples.push_back ({ name.toLowerCase() + juce::String (i) + ".wav", {} });
        library.addFolder (name, samples, false, "oneshot");
    }

    // Mouse-down at a point of the row, as the row itself receives it.
    static void pressAt (EmitterRow& row, juce::Point<int> position)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        // Calling the row's handler directly skips the hit test that would normally give the press
        // to a child. The row therefore also sees points covered by its controls and has to judge
        // them by position.
        const juce::MouseEvent event (source, position.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &row, &row, now,
                                      position.toFloat(), now, 1, false);
        row.mouseDown (event);
    }

    // The library comes first, so its folder exists before the processor is built and stays until
    // the processor is gone.
    statetest::TemporaryLibrary library;
    ORVELAudioProcessor processor;
    ORVELLookAndFeel lookAndFeel;
};
} // namespace

// Checks exact bounds in both states and which controls each state shows. The collapsed controls
// are all centred on y = 20, for example the play button at 6 + 28 / 2 and the remove button at 10
// + 20 / 2.
TEST_F (EmitterRowTest, CollapsedAndExpandedLayoutsShowTheirControls)
{
    auto row = makeRow (0);
    EXPECT_EQ (row->playButton.getBounds(), juce::Rectangle<int> (44, 6, 24, 28));
    EXPECT_EQ (row->folderButton->getBounds(), juce::Rectangle<int> (76, 6, 76, 28));
    EXPECT_EQ (row->removeButton.getBounds(), juce::Rectangle<int> (155, 10, 16, 20));
    EXPECT_EQ (row->tube->getBounds(), juce::Rectangle<int> (180, 8, 410, 24));
    EXPECT_EQ (row->summaryLabel.getBounds(), juce::Rectangle<int> (598, 6, 112, 28));
    EXPECT_EQ (row->volumeSlider.getBounds(), juce::Rectangle<int> (716, 8, 156, 24));

    const std::vector<juce::Component*> collapsedShown { &row->playButton, row->folderButton.get(), row->tube.get(),
                                                         &row->summaryLabel, &row->volumeSlider };
    // These controls are checked twice: hidden here while the row is collapsed, and visible after
    // it has been expanded.
    const std::vector<juce::Component*> expandedOnly { &row->volumeLabel, &row->voicesSlider, &row->voicesLabel, &row->orderBox,
                                                       &row->orderLabel, &row->sourceBox, &row->sourceLabel, &row->glideSlider,
                                                       &row->glideLabel, &row->dupToggle, &row->noteBox, &row->noteLabel,
                                                       &row->rateBox, &row->rateLabel };
    for (auto* c : collapsedShown)
        EXPECT_TRUE (c->isVisible()) << c->getName();
    for (auto* c : expandedOnly)
        EXPECT_FALSE (c->isVisible());
    EXPECT_FALSE (row->removeButton.isVisible()); // no folder yet

    // The row is resized by its owner, which the test plays here; the new height has to be asked
    // for after the state has changed.
    row->setExpanded (true);
    row->setSize (rowWidth, row->preferredHeight());
    EXPECT_EQ (row->getHeight(), 140);
    struct Bounds { juce::Component* c; juce::Rectangle<int> r; };
    // The right-hand column is stacked without overlap: the order box ends at 100, the glide
    // slider runs from 102 to 120 and the voices slider starts at 120. All three end at x = 870.
    for (const auto& b : { Bounds { row->folderButton.get(), { 44, 4, 136, 24 } }, Bounds { &row->playButton, { 6, 38, 32, 36 } },
                           Bounds { row->tube.get(), { 48, 36, 680, 40 } }, Bounds { &row->volumeSlider, { 736, 50, 136, 26 } },
                           Bounds { &row->sourceBox, { 50, 84, 238, 20 } }, Bounds { &row->noteBox, { 328, 84, 250, 20 } },
                           Bounds { &row->rateBox, { 328, 106, 250, 20 } }, Bounds { &row->orderBox, { 622, 84, 248, 16 } },
                           Bounds { &row->glideSlider, { 622, 102, 248, 18 } }, Bounds { &row->voicesSlider, { 630, 120, 240, 18 } } })
        EXPECT_EQ (b.c->getBounds(), b.r);

    for (auto* c : expandedOnly)
        EXPECT_TRUE (c->isVisible());
    EXPECT_FALSE (row->summaryLabel.isVisible());

    // The duplicate toggle sits in the top band, right of the remove button, with room to be clicked.
    const auto dup = row->dupToggle.getBounds();
    EXPECT_GE (dup.getX(), row->removeButton.getRight());
    // 28 is the bottom of the folder button in the same band, 4 + 24.
    EXPECT_LE (dup.getBottom(), 28);
    EXPECT_GE (dup.getHeight(), 20);
    EXPECT_LT (dup.getRight(), row->tube->getRight());

    // A MIDI note leaves no rate to set.
    row->noteBox.setSelectedId (62, juce::sendNotificationSync);
    // The rate box loses its area as well as its visibility. The synchronous notification above
    // means the new layout is in place when this line runs.
    EXPECT_FALSE (row->rateBox.isVisible());
    EXPECT_TRUE (row->rateBox.getBounds().isEmpty());
}

// Each case writes the engine and the parameters first and builds the row afterwards, so the
// summary comes from a new row reading existing state. The second and third cases differ in the
// note choice alone: choice 0 shows the rate "1/4", choice 61 shows "C3" in its place and disables
// the rate box.
TEST_F (EmitterRowTest, SummariesNameSourceRateOrNoteOrderAndVoices)
{
    struct Case { int source; int rhythm; int mode; int voices; int noteChoice; const char* summary; bool rateEnabled; };
    const std::vector<Case> cases {
        { 1, 0, 0, 8, 0, "Chord \xc2\xb7 1/8 \xc2\xb7 Random \xc2\xb7 v8", true },
        { 0, 1, 1, 12, 0, "Scale \xc2\xb7 1/4 \xc2\xb7 Alpha \xc2\xb7 v12", true },
        { 0, 1, 1, 12, 61, "Scale \xc2\xb7 C3 \xc2\xb7 Alpha \xc2\xb7 v12", false },
        { 1, 3, 0, 64, 128, "Chord \xc2\xb7 G8 \xc2\xb7 Random \xc2\xb7 v64", false },
    };
    for (const auto& c : cases)
    {
        // The same row serves all cases, so each case has to set all five values; anything left
        // out would carry over from the case before.
        constexpr int index = 9;
        processor.emitterEngine.setRowNoteSource (index, c.source);
        setPlain (index, Key::rhythm, (float) c.rhythm);
        setPlain (index, Key::mode, (float) c.mode);
        setPlain (index, Key::maxParticles, (float) c.voices);
        setPlain (index, Key::midiNote, (float) c.noteChoice);
        auto row = makeRow (index);
        // The separators are UTF-8 middle dots, and juce::String's plain constructor expects
        // ASCII, hence fromUTF8.
        EXPECT_EQ (row->summaryLabel.getText(), juce::String::fromUTF8 (c.summary));
        EXPECT_EQ (row->rateBox.isEnabled(), c.rateEnabled) << c.summary;
        // Item ids are one above the engine's source number, since a combo box keeps id 0 for
        // "nothing selected".
        EXPECT_EQ (row->sourceBox.getSelectedId(), c.source == 1 ? 2 : 1);
    }
}

TEST_F (EmitterRowTest, NoteBoxListsOffAndEveryMidiNote)
{
    auto row = makeRow (0);
    struct Case { int id; const char* text; };
    // Id 1 is "Off" and id n stands for MIDI note n - 2. Id 62 is note 60, "C3"; id 129 is note
    // 127, which is 10 * 12 + 7 and so a G, ten octaves above C-2.
    for (const auto& c : { Case { 1, "Off" }, Case { 2, "C-2" }, Case { 3, "C#-2" }, Case { 62, "C3" }, Case { 129, "G8" } })
        EXPECT_EQ (row->noteBox.getItemText (row->noteBox.indexOfItemId (c.id)), juce::String (c.text));
    EXPECT_EQ (row->noteBox.getNumItems(), 129);

    // The box and its parameter follow each other: choice j is item id j + 1.
    row->noteBox.setSelectedId (62, juce::sendNotificationSync);
    // Checks both directions: the box writes choice 62 - 1 = 61, and writing 0 to the parameter
    // brings the box back to "Off".
    EXPECT_EQ (plain (0, Key::midiNote), 61.0f);
    setPlain (0, Key::midiNote, 0.0f);
    EXPECT_EQ (row->noteBox.getSelectedId(), 1);
}

// Compares four rows under one root to separate the two shades. Rows 0 and 3 share a brightness
// and differ in saturation, 0.85 against 1.0 of the base. Rows 0 and 4 share a saturation and
// differ in brightness, 0.9 against 0.95. Row 12 has the colour of row 0 again.
TEST_F (EmitterRowTest, RowsShadeTheRootColourBySaturationAndBrightness)
{
    std::vector<std::unique_ptr<EmitterRow>> rows;
    for (int i : { 0, 3, 4, 12 })
    {
        rows.push_back (makeRow (i));
        rows.back()->setRootPitchClass (5);
    }
    const auto r0 = rows[0]->accentColour(), r3 = rows[1]->accentColour(), r4 = rows[2]->accentColour(), r12 = rows[3]->accentColour();
    const juce::Colour base (pitchClassPalette[5]);

    EXPECT_EQ (r0, r12);
    EXPECT_NEAR (r0.getBrightness(), r3.getBrightness(), 0.005f);
    EXPECT_NEAR (r0.getSaturation(), base.getSaturation() * 0.85f, 0.01f);
    EXPECT_NEAR (r3.getSaturation(), base.getSaturation() * 1.0f, 0.01f);
    EXPECT_NEAR (r0.getSaturation(), r4.getSaturation(), 0.01f);
    EXPECT_NEAR (r0.getBrightness(), base.getBrightness() * 0.9f, 0.01f);
    EXPECT_NEAR (r4.getBrightness(), base.getBrightness() * 0.95f, 0.01f);
    EXPECT_NEAR (r0.getHue(), base.getHue(), 0.01f);
    // The tube keeps a colour of its own, which has to follow when the root changes.
    EXPECT_EQ (rows[0]->tube->getColour(), r0);

    // Roots outside 0..11 take their pitch class.
    rows[0]->setRootPitchClass (-7);
    // -7 + 12 = 5, the root used above. The C++ remainder of -7 by 12 is -7, so a bare % would not
    // give a valid palette index.
    EXPECT_EQ (rows[0]->accentColour(), r0);
}

// Follows one row from idle through playing and pulsing to stopped, checking single pixels and
// colour counts. After each change in the engine the row is ticked by hand, because the tick is
// where it picks up the playing state.
TEST_F (EmitterRowTest, APlayingRowPaintsItsNumberBoxInTheAccentWithBlackDigitsAndAPulsingDot)
{
    addFolder ("Kick", 2);
    processor.library.loadFolder (library.root().getChildFile ("Kick"), "Kick");
    processor.emitterEngine.setRowFolder (0, "Kick");

    auto row = makeRow (0);
    row->setRootPitchClass (3); // a bright yellow
    const auto idle = uitest::paintOver (*row, juce::Colour (0xff0a0a0f));
    // The point (20, 10) lies in the number box just above the area of the digits, which starts at
    // y = 12, so it shows the plain fill.
    EXPECT_TRUE (uitest::pixelIs (idle, 20, 10, row->shaded (juce::Colour (0xff2a2a2a))));

    processor.emitterEngine.startRow (0);
    row->timerCallback();
    ASSERT_TRUE (row->isShownPlaying());
    // U+25A0 is a filled square, the stop sign; the stopped row below shows U+25B6, the triangle.
    EXPECT_EQ (row->playButton.getButtonText(), juce::String::charToString (0x25a0));
    EXPECT_EQ (row->getTimerInterval(), EmitterRow::collapsedIntervalMs);

    const auto image = uitest::paintOver (*row, juce::Colour (0xff0a0a0f));
    const auto accent = row->accentColour();
    // Keeps the black count below meaningful: on a very dark accent the fill itself could pass for
    // black digits.
    ASSERT_GT (accent.getBrightness(), 0.5f);
    EXPECT_TRUE (uitest::pixelIs (image, 20, 10, accent));
    // Glyph edges are blended with the fill, so the check counts nearly black pixels and asks for
    // a handful rather than an exact shape.
    EXPECT_GT (uitest::countNear (image, { 16, 12, 20, 18 }, juce::Colour (0xff000000), 60), 4);
    EXPECT_EQ (uitest::countNear (image, { 16, 12, 20, 18 }, juce::Colour (0xffffffff), 60), 0);
    // The dot between the box and the play button, in the unshaded palette colour.
    EXPECT_TRUE (uitest::pixelIs (image, 40, 20, juce::Colour (pitchClassPalette[3])));

    // The shared counter pulses on every 5th tick of a collapsed row, for 2 ticks.
    EmitterRow::pulseCounter = 3;
    // Each tick adds one to the counter: 4 is off, 5 and 6 are on, and 7 is off again.
    row->timerCallback();
    EXPECT_FALSE (row->isPulseOn());
    row->timerCallback();
    EXPECT_TRUE (row->isPulseOn());
    const auto pulsed = uitest::paintOver (*row, juce::Colour (0xff0a0a0f));
    EXPECT_TRUE (uitest::pixelIs (pulsed, 40, 20, juce::Colour (pitchClassPalette[3]).brighter (0.3f)));
    row->timerCallback();
    EXPECT_TRUE (row->isPulseOn());
    row->timerCallback();
    EXPECT_FALSE (row->isPulseOn());

    // Stopped: white digits on the grey box again.
    processor.emitterEngine.stopRow (0);
    row->timerCallback();
    EXPECT_EQ (row->playButton.getButtonText(), juce::String::charToString (0x25b6));
    const auto stopped = uitest::paintOver (*row, juce::Colour (0xff0a0a0f));
    EXPECT_GT (uitest::countNear (stopped, { 16, 12, 20, 18 }, juce::Colour (0xffffffff), 60), 4);
}

// All four points go to the row's own handler. The two on bare row area select it; the two in the
// middle of a control must not, which gives 7 twice.
TEST_F (EmitterRowTest, OnlyClicksOnTheRowItselfSelectIt)
{
    auto row = makeRow (7);
    std::vector<int> selected;
    row->onSelect = [&] (int index) { selected.push_back (index); };

    pressAt (*row, { 20, 20 });                                 // number box
    // The remove button ends at 155 + 16 = 171 and the tube starts at 180, so x = 174 falls in the
    // gap.
    pressAt (*row, { 174, 20 });                                // between the remove button and the tube
    pressAt (*row, row->volumeSlider.getBounds().getCentre());  // volume slider
    pressAt (*row, row->playButton.getBounds().getCentre());    // play button
    EXPECT_EQ (selected, (std::vector<int> { 7, 7 }));
}

// The toggle has to go by what the engine plays and not by the parameter, as the two can differ
// when a row has no folder.
TEST_F (EmitterRowTest, TheRowsPlayButtonStartsARowWithAFolderWhateverItsParameterReads)
{
    addFolder ("Snare", 1);
    processor.library.loadFolder (library.root().getChildFile ("Snare"), "Snare");
    auto row = makeRow (2);

    // Without a folder the parameter turns on but nothing plays.
    row->togglePlaying();
    EXPECT_EQ (plain (2, Key::playing), 1.0f);
    EXPECT_FALSE (processor.emitterEngine.isRowPlaying (2));

    // With a folder, one click plays although the parameter already read on.
    processor.emitterEngine.setRowFolder (2, "Snare");
    // The parameter already reads 1 here, so simply flipping it would turn the row off instead of
    // starting it.
    row->togglePlaying();
    EXPECT_TRUE (processor.emitterEngine.isRowPlaying (2));
    EXPECT_EQ (plain (2, Key::playing), 1.0f);

    row->togglePlaying();
    EXPECT_FALSE (processor.emitterEngine.isRowPlaying (2));
    EXPECT_EQ (plain (2, Key::playing), 0.0f);
}

TEST_F (EmitterRowTest, FollowingTheKeyboardShowsTheRowsNoteWithoutChangingItsParameter)
{
    struct Case { int index; const char* text; };
    // While following, row i shows MIDI note i + 21: row 0 is note 21, "A-1", row 39 is note 60,
    // "C3", and row 87 is note 108, "C7".
    for (const auto& c : { Case { 0, "A-1" }, Case { 87, "C7" }, Case { 39, "C3" } })
    {
        // Choice 5 is MIDI note 4, which is none of the expected texts, so a box still showing the
        // parameter would fail.
        setPlain (c.index, Key::midiNote, 5.0f);
        auto row = makeRow (c.index);
        row->setFollowKeyboard (true);
        EXPECT_EQ (row->noteBox.getText(), juce::String (c.text));
        EXPECT_FALSE (row->noteBox.isEnabled());
        EXPECT_EQ (plain (c.index, Key::midiNote), 5.0f);
        EXPECT_FALSE (row->rateBox.isEnabled());

        // A host change of the note shows nowhere while following.
        setPlain (c.index, Key::midiNote, 70.0f);
        EXPECT_EQ (row->noteBox.getText(), juce::String (c.text));
        EXPECT_EQ (plain (c.index, Key::midiNote), 70.0f);

        row->setFollowKeyboard (false);
        EXPECT_TRUE (row->noteBox.isEnabled());
        // Item id 71 is choice 70: the box takes up the host's change that it did not show while
        // following, and not the 5 from before.
        EXPECT_EQ (row->noteBox.getSelectedId(), 71);
    }
}

TEST_F (EmitterRowTest, SourceAndDuplicateGoStraightIntoTheEngine)
{
    auto row = makeRow (4, true);
    row->sourceBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.emitterEngine.getRowNoteSource (4), 0);
    row->sourceBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor.emitterEngine.getRowNoteSource (4), 1);

    EXPECT_FALSE (processor.emitterEngine.getRowAllowDuplicate (4));
    // The state is set silently and the handler is called by hand, so the handler runs once, with
    // the new state already in place.
    row->dupToggle.setToggleState (true, juce::dontSendNotification);
    row->dupToggle.onClick();
    EXPECT_TRUE (processor.emitterEngine.getRowAllowDuplicate (4));
}

// Choosing a folder works in two steps: the start is reported inside the call, and the load
// follows later from the message loop. That gap lets an overlay be painted before the load begins.
TEST_F (EmitterRowTest, AChosenFolderLoadsAfterTheOverlayHadTimeToShow)
{
    addFolder ("Kick", 12);
    auto row = makeRow (1);
    juce::StringArray started;
    int finished = 0;
    row->onFolderLoadStarted = [&] (const juce::String& name) { started.add ("Loading " + name + "..."); };
    row->onFolderLoadFinished = [&] { ++finished; };

    // These names must be refused without a start report. "../Library" leads out of the library
    // location, and "Kick/.." leads back to its root although Kick exists.
    for (auto* missing : { "Missing", "", "../Library", "Kick/.." })
        row->chooseFolder (missing);
    // Waits longer than the 45 ms checked below, so a load wrongly scheduled for one of these
    // names would have had time to run.
    testpump::pumpMessages (80);
    EXPECT_TRUE (started.isEmpty());
    EXPECT_EQ (row->folderButton->getButtonText(), juce::String ("Select folder..."));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    row->chooseFolder ("Kick");
    EXPECT_EQ (started, juce::StringArray { "Loading Kick..." });
    // The start has been reported but nothing is loaded yet, which shows that the load did not run
    // inside chooseFolder.
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Kick"), 0);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return finished == 1; }));
    // Sets a lower limit for the delay only; the time the load itself takes may come on top.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 45.0);
    EXPECT_EQ (row->folderButton->getButtonText(), juce::String ("Kick (12)"));
    EXPECT_TRUE (row->removeButton.isVisible());
    EXPECT_EQ (processor.emitterEngine.getRowFolder (1), juce::String ("Kick"));
}

TEST_F (EmitterRowTest, ARowDestroyedBeforeItsFolderLoadsLoadsNothing)
{
    addFolder ("Kick", 3);
    auto row = makeRow (1);
    row->chooseFolder ("Kick");
    row.reset();
    // Runs the message loop well past the load delay. The pending load must notice that its row is
    // gone and touch neither the library nor the engine.
    testpump::pumpMessages (150);
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Kick"), 0);
    EXPECT_EQ (processor.emitterEngine.getRowFolder (1), juce::String());
}

// Takes one real note through the whole path: file, library, engine, audio block, tube and painted
// pixels.
TEST_F (EmitterRowTest, ARowsTubeShowsItsVoicesInTheRowsAccent)
{
    const auto dir = library.root().getChildFile ("Tone");
    // One second of a constant level, so the voice is still sounding when the tube looks at the
    // engine after a single block of 512 samples.
    ASSERT_TRUE (testfiles::writeWav (dir.getChildFile ("tone.wav"), 48000.0, 1, 48000, testfiles::constant (0.6f)));
    ASSERT_TRUE (dir.getChildFile ("samples_data.json").replaceWithText (R"({ "tone.wav": {} })"));
    ASSERT_TRUE (processor.library.loadFolder (dir, "Tone"));
    processor.prepareToPlay (48000.0, 512);

    constexpr int index = 6;
    processor.emitterEngine.setRowFolder (index, "Tone");
    // Choice j stands for MIDI note j - 1, so 65 matches the note-on for 64 sent below.
    setPlain (index, Key::midiNote, 65.0f); // MIDI note 64
    auto row = makeRow (index);
    row->setRootPitchClass (8);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 110), 10);
    processor.processBlock (buffer, midi);

    // The tube fetches its particles on its own tick, so it has to be ticked after the block was
    // processed and before it is painted.
    row->tube->timerCallback();
    ASSERT_FALSE (row->tube->getParticles().empty());
    const auto image = uitest::paintOver (*row->tube, juce::Colour (0xff000000));
    EXPECT_GT (uitest::countNear (image, image.getBounds(), row->accentColour(), 8), 6);
    processor.releaseResources();
}
