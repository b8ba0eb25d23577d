#include "WindowTestSupport.h"
#include "processor/ParameterIds.h"
#include "ui/SettingsPanel.h"

namespace
{
class EditorOnDesktop : public windowtest::EditorOnDesktopTest
{
protected:
    float plainValue (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }
};

// Takes dropped files and remembers them.
struct DropTarget : juce::Component, juce::FileDragAndDropTarget
{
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
    EXPECT_GT (plainValue (ParameterIds::exitFilter), 0.5f);

    // The wheel over the fade-in slider moves it.
    juce::Slider* fadeIn = nullptr;
    for (auto* child : page->getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            fadeIn = slider; // the second one
    ASSERT_NE (fadeIn, nullptr);
    const float before = plainValue (ParameterIds::fadeIn);
    windowtest::wheel (*fadeIn, { 60, 12 }, 0.5f);
    EXPECT_GT (plainValue (ParameterIds::fadeIn), before);

    editor->clickTab ("Looper");
    EXPECT_EQ (editor->get().getTabs().getCurrentTabIndex(), 1);
    EXPECT_FALSE (page->isShowing());
}

TEST_F (EditorOnDesktop, DroppedFilesReachTheComponentUnderThePoint)
{
    DropTarget target;
    editor->get().addAndMakeVisible (target);
    target.setBounds (100, 300, 200, 100);

    const juce::StringArray files { root.getChildFile ("a.wav").getFullPathName() };
    EXPECT_TRUE (windowtest::dropFiles (target, { 50, 40 }, files));
    EXPECT_EQ (target.dropped, files);
    EXPECT_EQ (target.where, juce::Point<int> (50, 40));
    editor->get().removeChildComponent (&target);
}
