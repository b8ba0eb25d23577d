#include "WindowTestSupport.h"
#include "TemporaryHome.h"
#include "library/SampleLibrary.h"
#include "ui/FolderSelectorButton.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/ORVELLookAndFeel.h"

namespace
{
// A library location with three folders, and a window holding one folder button.
class FolderButtonWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ORVEL_SKIP_WITHOUT_DISPLAY();

        // Creating the file also creates its folder; the files stay empty, as these tests use just
        // the folder names.
        for (const auto* name : { "Bass", "Drums", "Keys" })
            root.getChildFile (name).getChildFile ("one.wav").create();
        AppSettings::getInstance().setSamplesRoot (root);

        // The button inherits this look from the host, so the host must let go of it before the
        // look is destroyed.
        host.setLookAndFeel (&look);
        host.addAndMakeVisible (*button);
        button->setBounds (20, 20, 160, 24);
        button->onFolderChosen = [this] (const juce::String& folder) { reports.add (folder); };
        window = std::make_unique<windowtest::DesktopWindow> (host);
        ASSERT_TRUE (window->isShowing());
    }

    void TearDown() override
    {
        button.reset();
        testpump::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
        window.reset();
        host.setLookAndFeel (nullptr);
    }

    // Clicks the button and waits for its call-out box on the desktop.
    FolderSelectorPopup* openPopup()
    {
        windowtest::click (*button);
        if (! testpump::pumpUntil ([this] { return button->getOpenBox() != nullptr && button->getOpenBox()->isShowing(); }))
            return nullptr;
        return dynamic_cast<FolderSelectorPopup*> (button->getOpenBox()->getChildComponent (0));
    }

    // The list's row component of a row.
    static juce::Component& rowOf (FolderSelectorPopup& popup, int row)
    {
        // The row must exist and be laid out, since the result is dereferenced. Row 1 is hit at
        // one and a half row heights from the top.
        auto& list = popup.getList();
        auto* rows = list.getViewport()->getViewedComponent();
        return *rows->getComponentAt (10, row * list.getRowHeight() + list.getRowHeight() / 2);
    }

    bool boxClosed()
    {
        return testpump::pumpUntil ([this] { return button == nullptr || button->getOpenBox() == nullptr; });
    }

    // Members are destroyed in reverse order: the window before its host, the button before the
    // library it refers to, and the host before its look.
    testfiles::TemporaryHome home;
    juce::File root { home.child ("Samples") };
    SampleLibrary library;
    ORVELLookAndFeel look;
    juce::Component host;
    std::unique_ptr<FolderSelectorButton> button = std::make_unique<FolderSelectorButton> (library);
    std::unique_ptr<windowtest::DesktopWindow> window;
    juce::StringArray reports;
};
} // namespace

TEST_F (FolderButtonWindow, AClickOpensTheBoxAndARowClickClosesItAndReportsThatFolder)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->getParentComponent()->isOnDesktop());
    EXPECT_EQ (popup->getShownFolders(), juce::StringArray ({ "Bass", "Drums", "Keys" }));
    EXPECT_EQ (popup->getHeight(), 180);

    // The box points at the button: it opens below it, across its width (kept on the screen).
    const auto box = button->getOpenBox()->getScreenBounds();
    const auto target = button->getScreenBounds();
    // The button is 24 high: with its top at 100 its centre is 112 and its bottom 124, so a box
    // top from 113 to 133 passes.
    EXPECT_GT (box.getY(), target.getCentreY());
    EXPECT_LT (box.getY(), target.getBottom() + 10);
    EXPECT_TRUE (box.getHorizontalRange().contains (target.getHorizontalRange())) << box.toString();

    // Sets up a marked folder and a selected row for the snapshot. Neither may count as a choice:
    // the reports checked below hold "Drums" alone.
    button->setFolder ("Keys");
    popup->setCurrentFolder ("Keys");
    popup->getList().selectRow (0);
    EXPECT_TRUE (windowtest::saveSnapshot (*button->getOpenBox(), "ui_window_folder_popup"));

    windowtest::click (rowOf (*popup, 1));
    EXPECT_TRUE (boxClosed());
    EXPECT_EQ (reports, juce::StringArray ({ "Drums" }));
    EXPECT_EQ (button->getButtonText(), "Drums");

    // Opened again, the box marks the chosen folder; a double click reports once.
    popup = openPopup();
    ASSERT_NE (popup, nullptr);
    // Both clicks of the double click go to row 2, yet "Keys" may be added just once.
    windowtest::click (rowOf (*popup, 2), rowOf (*popup, 2).getLocalBounds().getCentre(), 2);
    EXPECT_TRUE (boxClosed());
    EXPECT_EQ (reports, juce::StringArray ({ "Drums", "Keys" }));
}

TEST_F (FolderButtonWindow, EscapeOrAClickOutsideClosesTheBoxWithoutAChoice)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    // Below the three rows: nothing happens, the box stays.
    windowtest::click (popup->getList(), { 100, popup->getList().getHeight() - 5 });
    EXPECT_NE (button->getOpenBox(), nullptr);

    // With the search box holding the keyboard focus, its hint shows and Escape closes the box.
    ASSERT_TRUE (windowtest::focusTextBox (popup->getSearchBox()));
    EXPECT_GT (windowtest::hintPixels (popup->getSearchBox()), 10) << "Search...";
    windowtest::keyPress (popup->getSearchBox(), juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (boxClosed());

    ASSERT_NE (openPopup(), nullptr);
    testpump::pumpMessages (250); // a click within 200 ms of opening is taken as the opening click
    windowtest::click (host, { 600, 400 });
    EXPECT_TRUE (boxClosed());
    EXPECT_TRUE (reports.isEmpty());
    EXPECT_EQ (button->getButtonText(), "Select folder...");
}

TEST_F (FolderButtonWindow, TheButtonGoingWhileItsBoxIsOpenLeavesARowClickHarmless)
{
    auto* popup = openPopup();
    ASSERT_NE (popup, nullptr);
    const juce::Component::SafePointer<juce::Component> box (button->getOpenBox());

    button.reset(); // the owner rebuilt its rows
    if (box != nullptr && popup->isShowing())
        windowtest::click (rowOf (*popup, 0));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return box == nullptr; }));
    EXPECT_TRUE (reports.isEmpty());
}
