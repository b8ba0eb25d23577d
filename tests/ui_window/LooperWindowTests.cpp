#include "WindowTestSupport.h"
#include "TemporaryHome.h"
#include "TestFiles.h"
#include "../ui/UiTestSupport.h"
#include "processor/ParameterIds.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/KeyboardPanel.h"
#include "ui/pages/LooperPanel.h"

#include <algorithm>

using ParameterIds::Pad;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// The editor on the desktop at its Looper tab, over a prepared processor whose blocks the test runs.
class LooperOnDesktop : public ::testing::Test
{
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs
    // and has to cope with an editor that was never made. The samples root is set before the
    // editor exists, so its pages are built over the temporary folder.
    void SetUp() override
    {
        ORVEL_SKIP_WITHOUT_DISPLAY();
        root.createDirectory();
        AppSettings::getInstance().setSamplesRoot (root);
        set (ParameterIds::syncToLodestar, 0.0f);
        processor.prepareToPlay (rate, blockSize);

        editor = std::make_unique<windowtest::EditorWindow> (processor);
        ASSERT_TRUE (editor->isShowing());
        editor->clickTab ("Looper");
        page = editor->page<LooperPanel> (1);
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->isShowing());
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        processor.releaseResources();
    }

    // Takes the value in the parameter's own units, as plain() gives it back: 2.0 is passed as
    // 2.0, and scaled to 0..1 only for the host call. An unknown id changes nothing and fails no
    // test.
    void set (const juce::String& id, float plainValue)
    {
        if (auto* param = processor.apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    float plain (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    // Plays the host's audio callback on the test's own thread: each pass hands over a new buffer
    // with no MIDI and drops the output.
    void blocks (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }
    }

    juce::File tone (const juce::String& path)
    {
        const auto file = home.child (path);
        EXPECT_TRUE (testfiles::writeWav (file, rate, 1, 24000, testfiles::sine (220.0, rate)));
        return file;
    }

    // The topmost window on the desktop that is not the editor's: an open pop-up menu.
    static juce::Component* openMenu (juce::Component& editorWindow)
    {
        // The desktop lists its windows from back to front, so counting down meets the front one
        // first.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* c = desktop.getComponent (i); c != &editorWindow && c->isShowing())
                return c;
        return nullptr;
    }

    // Picks the item `downs` rows below the highlighted one in the menu a click on `control`
    // opens, then waits until `chosen` holds. An open menu follows the window system's pointer,
    // which rests outside it, and can drop its highlight or close (as it does when another window
    // takes the focus) before the keys arrive: a menu that closed without the choice is opened
    // again, at most three times.
    bool chooseInMenu (juce::Component& control, int downs, const std::function<bool()>& chosen)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            windowtest::focusWindow (editor->get());
            windowtest::click (control);
            if (! testpump::pumpUntil ([&] { return openMenu (editor->get()) != nullptr; }))
                continue;
            juce::Component::SafePointer<juce::Component> menu (openMenu (editor->get()));
            for (int i = 0; i < downs && menu != nullptr; ++i)
                windowtest::keyPress (*menu, juce::KeyPress (juce::KeyPress::downKey));
            if (menu == nullptr)
                continue;
            windowtest::keyPress (*menu, juce::KeyPress (juce::KeyPress::returnKey));
            testpump::pumpUntil ([&] { return chosen() || menu == nullptr; });
            // A closed menu's result, and the control's change after it, come as posted messages.
            for (int i = 0; i < 3 && ! chosen(); ++i)
                testpump::pumpPostedMessages();
            if (chosen())
                return true;
        }
        return false;
    }

    // Declared in order of need: root is built from home, and the editor, declared after the
    // processor, is destroyed before it.
    testfiles::TemporaryHome home;
    juce::File root { home.child ("Samples") };
    ORVELAudioProcessor processor;
    std::unique_ptr<windowtest::EditorWindow> editor;
    LooperPanel* page = nullptr;
};
} // namespace

TEST_F (LooperOnDesktop, FilesDraggedFromAnotherProgramFillACardAndItPlays)
{
    const juce::StringArray files { tone ("Drop/one.wav").getFullPathName(), tone ("Drop/two.wav").getFullPathName() };
    auto* card = page->getCard (1);
    ASSERT_NE (card, nullptr);
    const juce::Point<int> overWaveform = card->getWaveformBox().getCentre();

    // While the files hover, the card takes them and fills with the accent.
    EXPECT_TRUE (windowtest::dragFilesOver (*card, overWaveform, files));
    EXPECT_TRUE (card->isDragHovering());
    const auto hovering = card->createComponentSnapshot (card->getLocalBounds());
    EXPECT_TRUE (uitest::near (hovering.getPixelAt (200, 26), accentColourForRoot (0).withAlpha ((juce::uint8) 0x33), 3))
        << hovering.getPixelAt (200, 26).toDisplayString (true);

    EXPECT_TRUE (windowtest::dropFiles (*card, overWaveform, files));
    EXPECT_FALSE (card->isDragHovering());
    blocks (2);

    EXPECT_EQ (processor.looperEngine.getPadFolder (1), "UserPad1");
    EXPECT_EQ (processor.looperEngine.getPadSampleNames (1), juce::StringArray ({ "one", "two" }));
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (1));
    EXPECT_EQ (plain (ParameterIds::pad (1, Pad::playing)), 1.0f);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return card->getProgress() > 0.0f; })) << "the card follows the voice";
    EXPECT_EQ (card->getSampleName(), "one");

    // Files of no audio type are refused while they hover: no fill.
    windowtest::dragFilesOver (*card, overWaveform, { home.child ("notes.txt").getFullPathName() });
    EXPECT_FALSE (card->isDragHovering());
}

TEST_F (LooperOnDesktop, AFileDroppedAgainAfterAnotherFolderPlaysAgain)
{
    // Two files on the pad, then another folder, then the second file once more.
    const auto one = tone ("Drop/one.wav"), two = tone ("Drop/two.wav");
    const auto other = root.getChildFile ("Other");
    ASSERT_TRUE (testfiles::writeWav (other.getChildFile ("third.wav"), rate, 1, 24000, testfiles::sine (330.0, rate)));
    auto* card = page->getCard (0);
    ASSERT_NE (card, nullptr);
    const juce::Point<int> overWaveform = card->getWaveformBox().getCentre();
    ASSERT_TRUE (windowtest::dropFiles (*card, overWaveform, { one.getFullPathName(), two.getFullPathName() }));
    blocks (2);
    ASSERT_EQ (processor.looperEngine.getPadFolder (0), "UserPad0");

    card->chooseFolder ("Other");
    blocks (2);
    ASSERT_EQ (processor.looperEngine.getPadFolder (0), "Other");
    ASSERT_FALSE (processor.looperEngine.isPadPlaying (0));

    EXPECT_TRUE (windowtest::dropFiles (*card, overWaveform, { two.getFullPathName() }));
    blocks (2);
    EXPECT_EQ (processor.looperEngine.getPadFolder (0), "UserPad0");
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (0));
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::playing)), 1.0f);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return card->getSampleName() == "two" && card->getProgress() > 0.0f; }))
        << card->getSampleName();
    EXPECT_EQ (card->getFolderButton().getButtonText(), "UserPad0 (2)");
}

TEST_F (LooperOnDesktop, ClicksPlayAPadAndStepIt)
{
    const auto folder = root.getChildFile ("Loops");
    ASSERT_TRUE (testfiles::writeWav (folder.getChildFile ("c.wav"), rate, 1, 24000, testfiles::sine (261.6, rate)));
    folder.getChildFile ("samples_data.json").replaceWithText (R"({"c.wav": {"pitch_classes": [0]}})");
    auto* card = page->getCard (0);
    card->chooseFolder ("Loops");

    windowtest::click (card->getPlayButton());
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::playing)), 1.0f);
    blocks (1);
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (0));

    windowtest::click (*card->getStepColumn().getStepButton (1));
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::step)), 1.0f);
    blocks (1);
    EXPECT_EQ (processor.looperEngine.getStepInput().getEffectiveStep (0), 1);

    // The wheel over the neutral note on Keyboard moves it.
    windowtest::click (card->getStripControls().getModeButton (1));
    ASSERT_TRUE (card->getStripControls().getNeutralNoteButton().isShowing());
    auto& neutral = card->getStripControls().getNeutralNoteButton();
    windowtest::wheel (neutral, neutral.getLocalBounds().getCentre(), 0.2f);
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::neutral)), 61.0f);

    windowtest::click (card->getPlayButton());
    blocks (1);
    EXPECT_FALSE (processor.looperEngine.isPadPlaying (0));
}

TEST_F (LooperOnDesktop, RestingOverAButtonShowsItsTooltip)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the tooltip's timing depends on a message thread the sanitizers slow down";
#endif
    EXPECT_EQ (windowtest::tooltipShownOver (editor->get(), page->getCard (0)->getModeButton()), "Loop mode: repeat current sample");
    EXPECT_EQ (windowtest::tooltipShownOver (editor->get(), page->getControlsBar().getMidiHereButton()),
               "MIDI keyboard plays the looper pads whose own Keys is on");
}

TEST_F (LooperOnDesktop, TheNeutralNoteMenuShowsItsTickAndSubMenuArrows)
{
    set (ParameterIds::pad (0, Pad::control), 1.0f); // Keyboard: the neutral note shows
    auto& neutral = page->getCard (0)->getStripControls().getNeutralNoteButton();
    ASSERT_TRUE (testpump::pumpUntil ([&] { return neutral.isShowing(); }));

    windowtest::click (neutral);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return openMenu (editor->get()) != nullptr; }));
    auto* menu = openMenu (editor->get());
    testpump::pumpMessages (60);

    // The section header and the octaves -2 to 8, top to bottom.
    std::vector<juce::Component*> items;
    for (auto* child : menu->getChildren())
        if (child->isVisible())
            items.push_back (child);
    std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    ASSERT_EQ (items.size(), 12u);

    const auto image = menu->createComponentSnapshot (menu->getLocalBounds());
    windowtest::saveSnapshot (*menu, "neutral_note_menu");
    const auto accent = editor->get().getOrvelLookAndFeel().getAccentColour();
    const int tickedOctave = 5; // the default neutral note 60 lies in "Octave 3"
    for (int octave = 0; octave < 11; ++octave)
    {
        auto item = items[(size_t) octave + 1]->getBounds();
        EXPECT_GE (item.getHeight(), ORVELLookAndFeel::minimumPopupMenuItemHeight) << octave;
        const auto arrowSquare = item.removeFromRight (item.getHeight());
        EXPECT_GT (uitest::countNear (image, arrowSquare, juce::Colours::white, 40), 8) << "the arrow of octave " << octave;
        const int tickPixels = uitest::countNear (image, item.withWidth (16), accent, 60);
        if (octave == tickedOctave)
            EXPECT_GT (tickPixels, 2) << "the tick";
        else
            EXPECT_EQ (tickPixels, 0) << octave;
    }
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (LooperOnDesktop, TheChannelMenuSetsTheChannelAndOutlivesItsButtonSafely)
{
    set (ParameterIds::pad (0, Pad::control), 2.0f); // Bend: the channel button shows
    auto* card = page->getCard (0);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return card->getStripControls().getChannelButton().isShowing(); }));

    // Down to "5" (after "Any" and "1" to "4") and return.
    ASSERT_TRUE (chooseInMenu (card->getStripControls().getChannelButton(), 6,
                               [&] { return plain (ParameterIds::pad (0, Pad::channel)) == 5.0f; }));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return card->getStripControls().getChannelButton().getButtonText() == "Ch 5"; }));

    // A menu still open when its card goes (a new pad count) hands its result to nobody.
    windowtest::click (card->getStripControls().getChannelButton());
    ASSERT_TRUE (testpump::pumpUntil ([&] { return openMenu (editor->get()) != nullptr; }));
    juce::Component::SafePointer<juce::Component> stillOpen (openMenu (editor->get()));
    page->setPadCount (2);
    testpump::pumpMessages (100);
    for (int i = 0; i < 2 && stillOpen != nullptr; ++i)
        windowtest::keyPress (*stillOpen, juce::KeyPress (juce::KeyPress::downKey));
    if (stillOpen != nullptr)
        windowtest::keyPress (*stillOpen, juce::KeyPress (juce::KeyPress::returnKey));
    testpump::pumpMessages (200);
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::channel)), 5.0f);
    EXPECT_EQ (page->getNumCards(), 2);
}

TEST_F (LooperOnDesktop, NewCardsAndTheMidiHereButtonFollowTheRootAndTheRouting)
{
    // A new root from the harmony, as the editor's timer takes it.
    processor.sharedRoot = 7;
    ++processor.harmonyChangeCount;
    const auto accent = accentColourForRoot (7);
    const auto filledWith = [] (juce::Component& c, juce::Colour colour)
    { return dynamic_cast<juce::TextButton&> (c).findColour (juce::TextButton::buttonColourId) == colour; };
    ASSERT_TRUE (testpump::pumpUntil ([&] { return filledWith (*page->getCard (0)->getStepColumn().getStepButton (0), accent); }));

    // Two pads more chosen in the box's menu: the cards made for them show the same root.
    auto& box = page->getControlsBar().getPadCountBox();
    const int count = page->getNumCards() + 2;
    ASSERT_TRUE (chooseInMenu (box, 2, [&] { return page->getNumCards() == count; })) << page->getNumCards(); // from the ticked count
    for (int pad = 0; pad < count; ++pad)
        EXPECT_TRUE (filledWith (*page->getCard (pad)->getStepColumn().getStepButton (0), accent)) << pad;

    // "MIDI here" takes the routing, the new root while it holds, and gives it up to the Keyboard page's.
    auto& midiHere = page->getControlsBar().getMidiHereButton();
    windowtest::click (midiHere);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return filledWith (midiHere, accent); }));
    processor.sharedRoot = 2;
    ++processor.harmonyChangeCount;
    EXPECT_TRUE (testpump::pumpUntil ([&] { return filledWith (midiHere, accentColourForRoot (2)); }));

    editor->clickTab ("Keyboard");
    auto* keyboard = editor->page<KeyboardPanel> (3);
    ASSERT_NE (keyboard, nullptr);
    windowtest::click (keyboard->getControlsBar().getMidiHereButton());
    EXPECT_EQ (plain (ParameterIds::midiKeyboardTarget), 2.0f);
    editor->clickTab ("Looper");
    EXPECT_TRUE (testpump::pumpUntil ([&] { return filledWith (midiHere, juce::Colour (0xff323232)); }));
}
