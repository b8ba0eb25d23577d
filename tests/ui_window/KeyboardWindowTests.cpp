#include "WindowTestSupport.h"
#include "../ui/KeyboardPageSupport.h"
#include "ui/pages/KeyboardPanel.h"

namespace
{
// The left button held down at a point of the view's window, or moved there while down, or let go.
void mouseEventAt (KeyboardView& view, juce::Point<int> local, bool buttonDown)
{
    const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
    windowtest::peerOf (view).handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowtest::inPeer (view, local), mods,
                                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                                windowtest::now());
    testpump::pumpPostedMessages();
}

// The Keyboard tab of an editor on the desktop, with "Piano" mapped.
struct KeyboardOnDesktop : ::testing::Test
{
    void SetUp() override
    {
        ORVEL_SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE (rig.load ("Piano"));
        editor = std::make_unique<windowtest::EditorWindow> (rig.processor);
        ASSERT_TRUE (editor->isShowing());
        editor->clickTab ("Keyboard");
        page = editor->page<KeyboardPanel> (3);
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->isShowing());
    }

    void TearDown() override
    {
        editor.reset();
    }

    KeyboardView& view() { return page->getView(); }
    juce::Point<int> onKey (int key) { return view().getKeys().keyBounds (key).getCentre().withY (400.0f).toInt(); }

    // Renders blocks until the page's own poll shows the key in the state, or the time is up.
    bool pageShows (int key, int state)
    {
        return testpump::pumpUntil ([&]
        {
            rig.runBlock();
            for (int i = 0; i < view().getNumVoiceRecords(); ++i)
                if (view().getVoiceRecord (i).key == key)
                    return view().getVoiceRecord (i).state == state;
            return state == 0;
        });
    }

    keyboardtest::KeyboardPageRig rig;
    std::unique_ptr<windowtest::EditorWindow> editor;
    KeyboardPanel* page = nullptr;
};
} // namespace

TEST_F (KeyboardOnDesktop, PressDragAndReleaseOnTheOpenPiano)
{
    mouseEventAt (view(), onKey (60), false);   // the pointer arrives
    mouseEventAt (view(), onKey (60), true);
    EXPECT_TRUE (pageShows (60, KeyboardSlot::held));
    EXPECT_EQ (rig.stateOfKey (60), KeyboardSlot::held);

    // Across two keys with the button down: 60 ends and nothing new starts.
    mouseEventAt (view(), onKey (61), true);
    mouseEventAt (view(), onKey (62), true);
    EXPECT_TRUE (pageShows (60, 0));
    EXPECT_EQ (rig.stateOfKey (61), 0);
    EXPECT_EQ (rig.stateOfKey (62), 0);

    mouseEventAt (view(), onKey (62), false);
    rig.runBlock();
    EXPECT_EQ (rig.stateOfKey (62), 0);
    EXPECT_EQ (rig.processor.keyboardEngine.getLastPlayedCount(), 1);

    // A plain click plays and ends its key.
    mouseEventAt (view(), onKey (64), true);
    EXPECT_TRUE (pageShows (64, KeyboardSlot::held));
    mouseEventAt (view(), onKey (64), false);
    EXPECT_TRUE (pageShows (64, 0));
}

TEST_F (KeyboardOnDesktop, ClosingTheEditorWithAKeyDownLeavesNoVoiceHeld)
{
    mouseEventAt (view(), onKey (67), false);
    mouseEventAt (view(), onKey (67), true);
    EXPECT_TRUE (pageShows (67, KeyboardSlot::held));

    editor.reset();
    for (int block = 0; block < 4; ++block)
        rig.runBlock();
    EXPECT_NE (rig.stateOfKey (67), KeyboardSlot::held);
}

TEST_F (KeyboardOnDesktop, SwitchingTabsWithAKeyDownReleasesIt)
{
    mouseEventAt (view(), onKey (72), false);
    mouseEventAt (view(), onKey (72), true);
    EXPECT_TRUE (pageShows (72, KeyboardSlot::held));

    // Another page comes to the front while the button is still down on the key.
    const auto keyInWindow = windowtest::inPeer (view(), onKey (72));
    const_cast<juce::TabbedComponent&> (editor->get().getTabs()).setCurrentTabIndex (4);
    EXPECT_FALSE (page->isShowing());
    for (int block = 0; block < 4; ++block)
        rig.runBlock();
    EXPECT_NE (rig.stateOfKey (72), KeyboardSlot::held);

    // The late release, over the page now in front, adds nothing.
    const int free = rig.processor.keyboardEngine.uiQueueFreeSpace();
    windowtest::peerOf (editor->get()).handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, keyInWindow, {},
                                                         juce::MouseInputSource::defaultPressure,
                                                         juce::MouseInputSource::defaultOrientation, windowtest::now());
    testpump::pumpPostedMessages();
    EXPECT_EQ (rig.processor.keyboardEngine.uiQueueFreeSpace(), free);
}

TEST_F (KeyboardOnDesktop, TheRootButtonsTellWhereTheCorrectionIsSaved)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the tooltip's timing depends on a message thread the sanitizers slow down";
#endif
    page->selectSample ("Piano_C4");
    auto& octaveDown = page->getCorrectionButton (KeyboardPanel::octaveDown);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return octaveDown.isShowing(); }));
    EXPECT_EQ (windowtest::tooltipShownOver (editor->get(), octaveDown),
               "This sample's root an octave down (saved to the folder's orvel_keymap.json)");
}
