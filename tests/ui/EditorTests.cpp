/*
 * Opens real editors on a live processor and checks what a user would see: bounds, tab names, the
 * build label, the start-up overlay, and colours read from painted pixels. Harmony reaches an open
 * editor through the processor's shared fields, which it picks up while messages are pumped, so
 * the tests change a field and then pump until the result shows. Colour checks need the overlay
 * gone first, which openSettledEditor waits for. The last test starts itself again in a child
 * process and reads that process's output.
 */
#include "UiTestSupport.h"
#include "EditorTestSupport.h"
#include "CompanionWriter.h"
#include "MessagePump.h"
#include "RenderingThread.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

using uitest::pixelIs;
using uitest::EditorPtr;
using uitest::openEditor;

namespace
{
// An editor whose start-up overlay has gone, so that paints show the window itself.
EditorPtr openSettledEditor (ORVELAudioProcessor& processor)
{
    // The wait is an EXPECT because ASSERT macros need a function that returns void. After a
    // timeout the test carries on with the editor it has.
    auto editor = openEditor (processor);
    EXPECT_TRUE (testpump::pumpUntil ([&] { return ! editor->getStartupOverlay()->isVisible(); }));
    return editor;
}

// One block of the real audio routine on this thread.
void runBlock (ORVELAudioProcessor& processor)
{
    // 256 frames is the block size the callers gave to prepareToPlay.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// A point inside the front tab, away from its outline and label.
juce::Point<int> insideFrontTab (const ORVELAudioProcessorEditor& editor)
{
    // The button's position is relative to the tab bar, so adding the tabs' position gives editor
    // coordinates only while the bar starts at the tabs' top left corner.
    auto* button = editor.getTabs().getTabbedButtonBar().getTabButton (editor.getTabs().getCurrentTabIndex());
    return editor.getTabs().getPosition() + button->getPosition() + juce::Point<int> (4, 4);
}

juce::Colour frontTabColour (ORVELAudioProcessorEditor& editor)
{
    const auto point = insideFrontTab (editor);
    return uitest::paint (editor).getPixelAt (point.x, point.y);
}

const juce::StringArray monthNames { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
} // namespace

TEST (Editor, WindowLayoutTabsAndBuildLabel)
{
    // The processor is declared before the editor and so outlives it, which the editor's deleter
    // needs because it calls the processor.
    ORVELAudioProcessor processor;
    auto editor = openSettledEditor (processor);
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 700);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (&editor->getLookAndFeel(), &editor->getOrvelLookAndFeel());

    const auto& tabs = editor->getTabs();
    EXPECT_EQ (tabs.getBounds(), juce::Rectangle<int> (0, 56, 900, 644));
    EXPECT_EQ (tabs.getTabBarDepth(), 30);
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ({ "Emitter", "Looper", "Sequencer", "Keyboard", "Settings" }));
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        EXPECT_EQ (tabs.getTabBackgroundColour (i), juce::Colour (0xff1a1a24));
    EXPECT_EQ (editor->getScaleBadge().getBounds(), juce::Rectangle<int> (4, 4, 892, 48));

    // The label is found by type among the direct children. If there were several, the last would
    // be taken.
    juce::Label* label = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (670, 684, 225, 14));
    EXPECT_EQ (label->getText(), ORVELAudioProcessorEditor::buildText());
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0x80ffffff));
    EXPECT_EQ (label->getJustificationType(), juce::Justification::bottomRight);
}

TEST (Editor, BuildTextCarriesTheBuildDateAndTime)
{
    // "Orvel-Beta-1.1.0 | Dec  1 2026 17:06:40"
    const auto text = ORVELAudioProcessorEditor::buildText();
    // The prefix and the length are asserted, not expected, since the checks after them index
    // fixed positions.
    ASSERT_TRUE (text.startsWith ("Orvel-Beta-1.1.0 | "));
    const auto stamp = text.fromFirstOccurrenceOf ("| ", false, false);
    // Month 3, day 2, year 4 and time 8 characters, plus three spaces, make 20.
    ASSERT_EQ (stamp.length(), 20);
    EXPECT_TRUE (monthNames.contains (stamp.substring (0, 3)));
    // A one-digit day is padded with a space: "Dec  1" gives " 1" here, hence the trim.
    EXPECT_TRUE (stamp.substring (4, 6).trimStart().containsOnly ("0123456789"));
    EXPECT_EQ (stamp[6], ' ');
    EXPECT_TRUE (stamp.substring (7, 11).containsOnly ("0123456789"));
    EXPECT_EQ (stamp[14], ':');
    EXPECT_EQ (stamp[17], ':');
}

TEST (Editor, StartupOverlayHidesAfterHalfASecond)
{
    ORVELAudioProcessor processor;
    // Taken before the editor exists, so the measured time includes its construction and can't
    // come out shorter than the overlay's own delay.
    const auto opened = juce::Time::getMillisecondCounter();
    auto editor = openEditor (processor);
    const auto* overlay = editor->getStartupOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_TRUE (overlay->isActive());
    EXPECT_EQ (overlay->getBounds(), editor->getLocalBounds());
    // In front of everything but the tooltips.
    for (auto* child : editor->getChildren())
    {
        // A higher child index is nearer the front. Always-on-top children are left out because
        // they may lie above the overlay.
        if (child != overlay && ! child->isAlwaysOnTop())
        {
            EXPECT_LT (editor->getIndexOfChildComponent (child), editor->getIndexOfChildComponent (overlay));
        }
    }

    EXPECT_TRUE (testpump::pumpUntil ([&] { return ! overlay->isVisible(); }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - opened, ORVELAudioProcessorEditor::startupOverlayMs);
    EXPECT_FALSE (overlay->isActive());
}

TEST (Editor, DeletedBeforeTheOverlayHidesLeavesNothingToRun)
{
    ORVELAudioProcessor processor;
    for (int i = 0; i < 3; ++i)
    {
        auto editor = openEditor (processor);
        testpump::pumpMessages (20);
        editor.reset();
    }
    // Runs past the overlay's delay, so that a hide still pending from one of the three closed
    // editors would fire here, after its editor has gone.
    testpump::pumpMessages (700);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

TEST (Editor, RootAloneRecoloursWithoutRefreshingTheBadge)
{
    ORVELAudioProcessor processor;
    processor.sharedRoot = 0;
    auto editor = openSettledEditor (processor);
    EXPECT_EQ (editor->getScaleBadge().getScaleText(), "C diatonic");
    EXPECT_TRUE (uitest::near (frontTabColour (*editor), accentColourForRoot (0)));

    struct Case
    {
        int root, pitchClass;
    };
    // Roots outside 0 to 11 wrap: 14 gives 2 and -1 gives 11. Each case differs from the one
    // before it, starting from root 0, so no wait can pass on an old value.
    for (const auto& c : { Case { 7, 7 }, Case { 14, 2 }, Case { -1, 11 }, Case { 0, 0 } })
    {
        processor.sharedRoot = c.root;
        ASSERT_TRUE (testpump::pumpUntil ([&] { return editor->getOrvelLookAndFeel().getRootPitchClass() == c.pitchClass; }))
            << c.root;
        EXPECT_TRUE (uitest::near (frontTabColour (*editor), accentColourForRoot (c.pitchClass))) << c.root;
        EXPECT_EQ (editor->getScaleBadge().getScaleText(), "C diatonic") << c.root;
    }

    // A new harmony count refreshes the badge too.
    processor.sharedRoot = 7;
    // The root by itself left the badge at "C diatonic" in every case above. The new count is what
    // makes it read the scale again.
    ++processor.harmonyChangeCount;
    ASSERT_TRUE (testpump::pumpUntil ([&] { return editor->getScaleBadge().getScaleText() == "G diatonic"; }));
    EXPECT_EQ (editor->getOrvelLookAndFeel().getRootPitchClass(), 7);
}

TEST (Editor, FollowsTheCompanionThroughTheAudioRoutine)
{
    ORVELAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    companiontest::SharedStateWriter companion;
    ASSERT_TRUE (companion.isOpen());
    ASSERT_TRUE (companiontest::awaitLinkOnSharedState (processor.companionLink));

    auto editor = openSettledEditor (processor);
    companion.publish (9, 3, 9, 0x291, "");
    // The link must have read the new values before the block runs: this test runs a single block,
    // and no later one would carry them on.
    ASSERT_TRUE (processor.companionLink.awaitNextRead (testwait::limitMs));
    runBlock (processor);

    ASSERT_TRUE (testpump::pumpUntil ([&] { return editor->getScaleBadge().getScaleText() == "A harmonic minor"; }));
    EXPECT_EQ (editor->getScaleBadge().getChordText(), "A m7");
    EXPECT_EQ (editor->getOrvelLookAndFeel().getRootPitchClass(), 9);
    EXPECT_TRUE (uitest::near (frontTabColour (*editor), accentColourForRoot (9)));

    // The glyph in the header takes the same colour.
    const auto image = uitest::paint (*editor);
    // The shape's bounds are relative to the badge, so the badge's position is added to reach
    // editor pixels.
    const auto glyph = editor->getScaleBadge().getShape().getBounds() + editor->getScaleBadge().getPosition();
    EXPECT_TRUE (pixelIs (image, glyph.getCentreX(), glyph.getCentreY(), accentColourForRoot (9)));

    processor.releaseResources();
}

TEST (Editor, ReopeningReadsEverythingAgain)
{
    ORVELAudioProcessor processor;
    processor.sharedRoot = 5;
    processor.sharedScaleFamily = 6;
    {
        // Nothing is pumped here, so the colour and the text must already be right when the editor
        // has been built.
        auto editor = openEditor (processor);
        EXPECT_EQ (editor->getOrvelLookAndFeel().getRootPitchClass(), 5);
        EXPECT_EQ (editor->getScaleBadge().getScaleText(), "F whole tone");
    }
    // Changed while no editor is open and without a new harmony count; the next editor must still
    // show it in both places.
    processor.sharedRoot = 10;
    auto editor = openSettledEditor (processor); // also lets the first editor's delayed hide run out
    EXPECT_EQ (editor->getOrvelLookAndFeel().getRootPitchClass(), 10);
    EXPECT_EQ (editor->getScaleBadge().getScaleText(), "A# whole tone");
}

//==================================================================================================
// Opens and closes the editor many times while another thread runs audio blocks and the companion
// keeps changing the harmony. The test runs itself again in a child process that does the work, so
// that JUCE's leak detector, which reports when the process ends, can be read.
namespace
{
// Marks the child process. Without this check the child would start a child of its own, and so on.
constexpr const char* childVariable = "ORVEL_EDITOR_LIFECYCLE_CHILD";

void runEditorLifecycle()
{
    ORVELAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    runBlock (processor);
    companiontest::SharedStateWriter companion;
    ASSERT_TRUE (companion.isOpen());

    // Started after the block above, so that this thread and the audio thread don't run
    // processBlock at the same time.
    RenderingThread audio (processor);

    for (int round = 0; round < 40; ++round)
    {
        auto editor = openEditor (processor);
        ASSERT_NE (editor, nullptr);
        // The arguments cycle with periods of 12, 7, 12, 2 and 3 rounds, so a combination would
        // first repeat after 84 rounds, more than the 40 run here.
        companion.publish (round % 12, round % 7, (round * 5) % 12, (uint16_t) (round % 2 == 0 ? 0x491 : 0), round % 3 == 0 ? "_m7-1" : "");
        // Mixes editors that live long enough for some timer ticks with ones closed almost at
        // once.
        testpump::pumpMessages (round % 4 == 0 ? 60 : 5);
        if (round % 5 == 0)
            uitest::paint (*editor);
        editor.reset();
    }

    // The thread must have stopped before releaseResources, or a block could still be running
    // while its resources go.
    audio.stop();
    EXPECT_GT (audio.numBlocks(), 40);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    processor.releaseResources();
}
} // namespace

TEST (Editor, StressOpenAndCloseWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable (childVariable, {}) == "1")
        return runEditorLifecycle();

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // "env" sets the variable for the child alone. The filter repeats this test's full name, so
    // renaming the test means changing the string too.
    const juce::StringArray command { "env", juce::String (childVariable) + "=1", executable.getFullPathName(),
                                      "--gtest_filter=Editor.StressOpenAndCloseWhileAudioRuns" };

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (command));
    // Reads until the child closes its output. Waiting for the exit first could stall a child
    // whose output pipe is full.
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);

    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // An exit code of 0 also comes from a filter that matches no test, so the output must show
    // that one test ran and passed.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.containsIgnoreCase ("Leaked objects")) << output;
    EXPECT_FALSE (output.contains ("JUCE Assertion failure")) << output;
}
