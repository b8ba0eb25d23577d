/*
 * Drives the whole editor in a desktop window with clicks, wheel turns and file drops, then reads
 * the outcome from the processor's parameters, the sample library or the AppSettings singleton.
 * Windows open and close through the message loop, so a step that depends on one first pumps
 * messages until it is there or gone. The folder dialog is a separate desktop window, which the
 * helpers look up again by type and caption instead of keeping a pointer. Pages belong to the
 * editor: they outlive a tab change but not editor.reset().
 */
#include "WindowTestSupport.h"
#include "processor/ParameterIds.h"
#include "ui/SettingsPanel.h"
#include "ui/pages/EmitterPanel.h"
#include "ui/pages/KeyboardPanel.h"

namespace
{
class EditorOnDesktop : public windowtest::EditorOnDesktopTest
{
protected:
    // Gives the value in the parameter's own units, not scaled to 0..1: a fadeIn of 20 reads as
    // 20. The id must be registered with the processor, as the lookup returns null for others.
    float plainValue (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }
};

// Takes dropped files and remembers them.
struct DropTarget : juce::Component, juce::FileDragAndDropTarget
{
    // JUCE offers a drop only to a target that answers true here, so an empty list is turned down.
    bool isInterestedInFileDrag (const juce::StringArray& files) override { return files.size() > 0; }
    void filesDropped (const juce::StringArray& files, int x, int y) override
    {
        dropped = files;
        where = { x, y };
    }
    juce::StringArray dropped;
    juce::Point<int> where;
};
} // namespace

TEST_F (EditorOnDesktop, ClickingTheSettingsTabShowsThePageAndItsControlsWork)
{
    editor->clickTab ("Settings");
    EXPECT_EQ (editor->get().getTabs().getCurrentTabIndex(), 4);
    auto* page = editor->page<SettingsPanel> (4);
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (page->isShowing());

    // A click on a toggle switches its parameter.
    for (auto* child : page->getChildren())
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child); toggle != nullptr && toggle->getButtonText() == "Filter sweep")
            windowtest::click (*toggle, { 10, 14 });
    // This also catches a renamed button: if no caption matches, the loop clicks nothing and the
    // parameter stays off.
    EXPECT_GT (plainValue (ParameterIds::exitFilter), 0.5f);

    // The wheel over the fade-in slider moves it.
    juce::Slider* fadeIn = nullptr;
    // There is no break, so the last slider among the direct children wins. A slider added to the
    // page after the fade-in one would be picked instead.
    for (auto* child : page->getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            fadeIn = slider; // the second one
    ASSERT_NE (fadeIn, nullptr);
    const float before = plainValue (ParameterIds::fadeIn);
    windowtest::wheel (*fadeIn, { 60, 12 }, 0.5f);
    // Only the direction is checked, so the test does not depend on how far one wheel turn moves
    // the slider.
    EXPECT_GT (plainValue (ParameterIds::fadeIn), before);

    editor->clickTab ("Looper");
    EXPECT_EQ (editor->get().getTabs().getCurrentTabIndex(), 1);
    // The hidden page still exists, so the pointer taken before the tab change may be used here.
    EXPECT_FALSE (page->isShowing());
}

TEST_F (EditorOnDesktop, TooltipsShowOnEveryPageThatHasThem)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GTEST_SKIP returns from the test, so nothing below runs in a sanitizer build.
    GTEST_SKIP() << "the tooltip's timing depends on a message thread the sanitizers slow down";
#endif
    auto* emitter = editor->page<EmitterPanel> (0);
    ASSERT_NE (emitter, nullptr);
    auto& row = emitter->getRow (0);
    windowtest::click (row, row.numberBoxBounds().getCentre()); // expanded: the duplicate toggle shows
    // The tooltip check needs a visible component to hover over, so the test stops here if the row
    // did not expand.
    ASSERT_TRUE (testpump::pumpUntil ([&] { return row.dupToggle.isShowing(); }));
    EXPECT_EQ (windowtest::tooltipShownOver (editor->get(), row.dupToggle),
               "Allow Duplicates: when enabled, the same sample can play multiple times simultaneously");

    editor->clickTab ("Keyboard");
    auto* keyboard = editor->page<KeyboardPanel> (3);
    ASSERT_NE (keyboard, nullptr);
    ASSERT_TRUE (keyboard->isShowing());
    EXPECT_EQ (windowtest::tooltipShownOver (editor->get(), keyboard->getControlsBar().getOctaveDownButton()),
               "The whole instrument an octave down (sample libraries disagree about octave numbers)");

    // Back on the first page, its tips still show.
    editor->clickTab ("Emitter");
    EXPECT_EQ (windowtest::tooltipShownOver (editor->get(), row.dupToggle),
               "Allow Duplicates: when enabled, the same sample can play multiple times simultaneously");
}

TEST_F (EditorOnDesktop, DroppedFilesReachTheComponentUnderThePoint)
{
    DropTarget target;
    editor->get().addAndMakeVisible (target);
    // The target's origin is (100, 300) in the editor, so the drop at its own (50, 40) lands at
    // (150, 340) there. Getting (50, 40) back shows that the position arrives relative to the
    // target.
    target.setBounds (100, 300, 200, 100);

    // Only the path travels with the drop; the target stores it and does not open the file.
    const juce::StringArray files { root.getChildFile ("a.wav").getFullPathName() };
    EXPECT_TRUE (windowtest::dropFiles (target, { 50, 40 }, files));
    EXPECT_EQ (target.dropped, files);
    EXPECT_EQ (target.where, juce::Point<int> (50, 40));
    editor->get().removeChildComponent (&target);
}

//==================================================================================================
namespace
{
// Searches depth first and returns the first match: each child is tested before its own
// descendants, and `parent` itself is not tested. Null means that nothing below it fits.
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches = [] (Type&) { return true; })
{
    for (auto* child : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && matches (*typed))
            return typed;
        if (auto* deeper = findChild<Type> (*child, matches))
            return deeper;
    }
    return nullptr;
}

// The folder dialog now showing, or null. A hidden dialog does not count, so the tests can wait on
// null for "closed" as well as on non-null for "open".
juce::FileChooserDialogBox* openFolderDialog()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)); dialog != nullptr && dialog->isShowing())
            return dialog;
    return nullptr;
}

juce::TextButton* buttonNamed (juce::Component& parent, const juce::String& text)
{
    return findChild<juce::TextButton> (parent, [&] (juce::TextButton& b) { return b.getButtonText() == text; });
}
} // namespace

TEST_F (EditorOnDesktop, BrowseOpensTheFolderDialogAndItsChoiceBecomesTheLibrary)
{
    const auto loose = home.child ("loose.wav");
    ASSERT_TRUE (testfiles::writeWav (loose, 48000.0, 1, 4800, testfiles::constant (0.1f)));
    // This sample is the marker for the library's state: a count of 1 after Cancel means
    // untouched, 0 after a choice means emptied.
    ASSERT_TRUE (processor.library.loadSample (loose, { 0 }, "Loose", false));

    editor->clickTab ("Settings");
    auto* page = editor->page<SettingsPanel> (4);
    ASSERT_NE (page, nullptr);
    auto* browse = buttonNamed (*page, "Browse...");
    ASSERT_NE (browse, nullptr);

    // Cancelled: nothing changes.
    windowtest::click (*browse);
    ASSERT_TRUE (testpump::pumpUntil ([] { return openFolderDialog() != nullptr; }));
    auto* cancel = buttonNamed (*openFolderDialog(), "Cancel");
    ASSERT_NE (cancel, nullptr);
    windowtest::click (*cancel);
    // The first dialog must be gone before Browse is clicked again, or the next lookup could find
    // the old one.
    ASSERT_TRUE (testpump::pumpUntil ([] { return openFolderDialog() == nullptr; }));
    EXPECT_EQ (AppSettings::getInstance().getSamplesRoot(), root);
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Loose"), 1);

    // A folder chosen in the dialog: stored, shown, and the library emptied.
    const auto other = home.child ("Other Samples");
    ASSERT_TRUE (other.createDirectory());
    windowtest::click (*browse);
    ASSERT_TRUE (testpump::pumpUntil ([] { return openFolderDialog() != nullptr; }));
    auto* dialog = openFolderDialog();
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), root);
    // Stands in for the user walking to the folder; the messages pumped next let the dialog catch
    // up before Open is clicked.
    browser->setRoot (other);
    testpump::pumpMessages (50);
    auto* open = buttonNamed (*dialog, "Open");
    ASSERT_NE (open, nullptr);
    windowtest::click (*open);

    EXPECT_TRUE (testpump::pumpUntil ([&] { return AppSettings::getInstance().getSamplesRoot() == other; }));
    // The expected text comes from the panel's own formatter, so the check holds however it
    // presents a path.
    EXPECT_EQ (page->getPathLabel().getText(), SettingsPanel::pathLabelText (other.getFullPathName()));
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Loose"), 0);
    EXPECT_EQ (openFolderDialog(), nullptr);
}

TEST_F (EditorOnDesktop, BrowseStartsInTheHomeFolderWhenTheLocationIsMissingOrNoneIsSet)
{
    editor->clickTab ("Settings");
    auto* page = editor->page<SettingsPanel> (4);
    ASSERT_NE (page, nullptr);
    auto* browse = buttonNamed (*page, "Browse...");
    ASSERT_NE (browse, nullptr);

    // The path is fetched while the instance still exists, because the second pass deletes the
    // instance before the file.
    const auto settingsFile = AppSettings::getInstance().getFile();
    ASSERT_TRUE (root.deleteRecursively());   // the stored location is gone
    // The order matters: the first pass needs the stored location that the second one wipes.
    for (const bool storedOne : { true, false })
    {
        SCOPED_TRACE (storedOne ? "a missing location" : "no location");
        if (! storedOne)
        {
            // Deleting the file alone would leave the location in memory. The instance goes first,
            // so anything it might write on its way out is deleted with the file.
            AppSettings::deleteInstance();
            ASSERT_TRUE (settingsFile.deleteFile());
        }

        windowtest::click (*browse);
        ASSERT_TRUE (testpump::pumpUntil ([] { return openFolderDialog() != nullptr; }));
        auto* browser = findChild<juce::FileBrowserComponent> (*openFolderDialog());
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), home.get());
        windowtest::click (*buttonNamed (*openFolderDialog(), "Cancel"));
        ASSERT_TRUE (testpump::pumpUntil ([] { return openFolderDialog() == nullptr; }));
    }
}

TEST_F (EditorOnDesktop, ClosingTheEditorClosesAnOpenFolderDialog)
{
    editor->clickTab ("Settings");
    auto* page = editor->page<SettingsPanel> (4);
    ASSERT_NE (page, nullptr);
    windowtest::click (*buttonNamed (*page, "Browse..."));
    ASSERT_TRUE (testpump::pumpUntil ([] { return openFolderDialog() != nullptr; }));

    // The page and its button die here, so the checks below use only the desktop and the settings.
    editor.reset(); // the host closes the window
    EXPECT_TRUE (testpump::pumpUntil ([] { return openFolderDialog() == nullptr; }));
    // Closing the editor counts as no choice: the stored location stays as it was.
    EXPECT_EQ (AppSettings::getInstance().getSamplesRoot(), root);
}
