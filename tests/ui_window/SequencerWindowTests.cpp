#include "WindowTestSupport.h"
#include "TemporaryHome.h"
#include "ui/SequencerLibraryPopup.h"
#include "ui/SequencerPanel.h"

namespace
{
constexpr int sequencerTab = 2;

// The editor on the desktop with its Sequencer tab open, over a library with one folder.
class SequencerWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ORVEL_SKIP_WITHOUT_DISPLAY();

        const auto kit = root.getChildFile ("Kit");
        ASSERT_TRUE (testfiles::writeWav (kit.getChildFile ("samples/hit.wav"), 44100.0, 1, 44100, testfiles::constant (0.4f)));
        ASSERT_TRUE (kit.getChildFile ("samples_data.json").replaceWithText (R"({ "hit": { "pitch_classes": [0, 4, 7] } })"));
        AppSettings::getInstance().setSamplesRoot (root);

        editor = std::make_unique<windowtest::EditorWindow> (processor);
        ASSERT_TRUE (editor->isShowing());
        editor->clickTab ("Sequencer");
        page = editor->page<SequencerPanel> (sequencerTab);
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->isShowing());
    }

    void TearDown() override
    {
        editor.reset();
        testpump::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }

    void addTracks (const juce::StringArray& names, double start = 0.0)
    {
        for (const auto& name : names)
        {
            SequencerTrack t;
            t.sampleName = name;
            t.startTime = start;
            t.duration = 1.0;
            processor.sequencerEngine.addTrack (t);
        }
        // The page's timer sees the tracks (its list shows them); a later tick would take them
        // for tracks replaced from elsewhere and end a drag begun before it.
        const auto count = (size_t) processor.sequencerEngine.getNumTracks();
        ASSERT_TRUE (testpump::pumpUntil ([&] { return page->getActiveSamplesList().getEntries().size() == count; }));
        ASSERT_TRUE (testpump::pumpTimerTicks (SequencerPanel::refreshIntervalMs));
    }

    juce::StringArray trackNames()
    {
        juce::StringArray names;
        for (const auto& t : processor.sequencerEngine.getTracks())
            names.add (t.sampleName);
        return names;
    }

    // Clicks "Library" and opens the folder "Kit" in the box.
    SequencerLibraryPopup* openLibrary()
    {
        auto& bar = page->getControlsBar();
        windowtest::click (bar.getLibraryButton());
        if (! testpump::pumpUntil ([&] { return bar.getLibraryBox() != nullptr && bar.getLibraryBox()->isShowing(); }))
            return nullptr;
        auto* popup = dynamic_cast<SequencerLibraryPopup*> (bar.getLibraryBox()->getChildComponent (0));
        if (popup != nullptr)
        {
            popup->openFolder ("Kit");
            testpump::pumpPostedMessages();
        }
        return popup;
    }

    static juce::Button* addSampleButton (SequencerLibraryPopup& popup)
    {
        auto* row = dynamic_cast<SampleRowComponent*> (popup.getListBox().getComponentForRowNumber (0));
        return row != nullptr ? &row->getAddButton() : nullptr;
    }

    juce::Point<int> onCanvas (double seconds, int y)
    {
        return { juce::roundToInt (seconds * page->getCanvas().getPixelsPerSecond()), y };
    }

    testfiles::TemporaryHome home;
    juce::File root { home.child ("Samples") };
    ORVELAudioProcessor processor;
    std::unique_ptr<windowtest::EditorWindow> editor;
    SequencerPanel* page = nullptr;
};
} // namespace

TEST_F (SequencerWindow, DraggingABlockMovesItAndWrapsItPastTheLoopEnd)
{
    addTracks ({ "hit" }, 1.0);
    auto& canvas = page->getCanvas();
    const float perSecond = canvas.getPixelsPerSecond();

    // From 1.5 s on the block 7.5 s to the right: 8.5 s while held, 0.5 s once released.
    windowtest::press (canvas, onCanvas (1.5, 20));
    windowtest::moveHeld (canvas, onCanvas (5.0, 22));
    windowtest::moveHeld (canvas, onCanvas (9.0, 22));
    EXPECT_TRUE (canvas.isDragging());
    EXPECT_NEAR (processor.sequencerEngine.getTracks()[0].startTime, 8.5, 1.0 / perSecond);
    windowtest::release (canvas, onCanvas (9.0, 22));
    EXPECT_FALSE (canvas.isDragging());
    EXPECT_NEAR (processor.sequencerEngine.getTracks()[0].startTime, 0.5, 1.0 / perSecond);
    EXPECT_EQ (canvas.getSelection(), (std::set<int> { 0 }));
}

TEST_F (SequencerWindow, DraggingSixteenPixelsDownReorders)
{
    addTracks ({ "a", "b", "c" });
    auto& canvas = page->getCanvas();

    windowtest::press (canvas, { 10, 20 });
    windowtest::moveHeld (canvas, { 10, 35 });
    EXPECT_FALSE (canvas.isReordering());
    windowtest::moveHeld (canvas, { 10, 36 });
    EXPECT_TRUE (canvas.isReordering());
    windowtest::moveHeld (canvas, { 10, 60 });
    windowtest::release (canvas, { 10, 60 });
    EXPECT_EQ (trackNames(), juce::StringArray ({ "b", "a", "c" }));
    EXPECT_EQ (canvas.getSelection(), (std::set<int> { 1 }));
    // The list follows the new order at once.
    for (const auto& entry : page->getActiveSamplesList().getEntries())
        EXPECT_EQ (trackNames()[entry.trackIndex], entry.name);
}

TEST_F (SequencerWindow, CtrlAThenDeleteEmptiesTheTimeline)
{
    addTracks ({ "a", "b", "c", "d" });
    auto& canvas = page->getCanvas();
    windowtest::click (canvas, { 300, canvas.getHeight() - 10 });   // focus, no block
    EXPECT_TRUE (canvas.hasKeyboardFocus (false));

    EXPECT_TRUE (windowtest::keyPress (canvas, juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (canvas.getSelection().size(), 4u);
    EXPECT_TRUE (windowtest::keyPress (canvas, juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (processor.sequencerEngine.getNumTracks(), 0);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return page->getActiveSamplesList().getHeader().getText() == "Active Samples (0)"; }));
}

TEST_F (SequencerWindow, TheLibraryBoxAddsASampleAndDoesNothingOnceTheEditorIsGone)
{
    auto& bar = page->getControlsBar();
    auto* popup = openLibrary();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getLocalBounds(), juce::Rectangle<int> (0, 0, 400, 420));
    auto* add = addSampleButton (*popup);
    ASSERT_NE (add, nullptr);
    windowtest::click (*add);
    ASSERT_EQ (trackNames(), juce::StringArray ({ "hit" }));
    EXPECT_TRUE (windowtest::saveSnapshot (*bar.getLibraryBox(), "ui_window_sequencer_library"));

    // The editor goes while the box is open; before the box has closed, a click on "Add Sample"
    // reaches a page that is gone, and adds nothing.
    const juce::Component::SafePointer<juce::Component> box (bar.getLibraryBox());
    add = addSampleButton (*popup);
    ASSERT_NE (add, nullptr);
    const juce::Component::SafePointer<juce::Component> button (add);
    page = nullptr;
    editor->deleteEditorWithoutWaiting();
    ASSERT_TRUE (button != nullptr && button->isShowing());
    windowtest::click (*button);
    EXPECT_EQ (trackNames(), juce::StringArray ({ "hit" }));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return box == nullptr; }));
}

TEST_F (SequencerWindow, AddEntireLibraryAddsTheShownSamplesAndClosesTheBox)
{
    auto* popup = openLibrary();
    ASSERT_NE (popup, nullptr);
    const juce::Component::SafePointer<juce::Component> box (page->getControlsBar().getLibraryBox());
    windowtest::click (popup->getAddAllButton());
    EXPECT_TRUE (testpump::pumpUntil ([&] { return box == nullptr; }));
    EXPECT_EQ (trackNames(), juce::StringArray ({ "hit" }));
    EXPECT_EQ (page->getActiveSamplesList().getHeader().getText(), "Active Samples (1)");
}
