#include "WindowTestSupport.h"
#include "TemporaryHome.h"
#include "TestFiles.h"
#include "processor/AppSettings.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// The built Orvel.vst3 in JUCE's own VST3 host with its editor open on the display: a change the
// user makes on a page that is no parameter reaches the host as its "state changed" (dirty) flag,
// which JUCE's host reports as a non-parameter change; a state the host restores does not.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Counts the host's dirty flag as the plug-in raised it.
struct DirtyFlags : juce::AudioProcessorListener
{
    std::atomic<int> count { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
};

// A real click of the left button at a point of the screen, through the X server: the plug-in's
// window, which another copy of JUCE owns, gets it as any window would.
void clickOnScreen (juce::Point<int> point)
{
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    XCloseDisplay (display);
}

// The rows' folders of the plug-in's state as the host saves it ("index:name", comma-separated).
juce::String savedRowFolders (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
        return {};
    const auto state = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    juce::StringArray folders;
    if (auto* emitterFolders = state != nullptr ? state->getChildByName ("EmitterFolders") : nullptr)
        for (auto* folder : emitterFolders->getChildWithTagNameIterator ("Folder"))
            folders.add (folder->getStringAttribute ("index") + ":" + folder->getStringAttribute ("name"));
    return folders.joinIntoString (",");
}
} // namespace

TEST (HostedEditor, APageChoiceMarksTheHostsProjectChangedAndARestoreDoesNot)
{
    ORVEL_SKIP_WITHOUT_DISPLAY();
    testfiles::TemporaryHome home;
    const auto root = home.child ("Library");
    ASSERT_TRUE (testfiles::writeWav (root.getChildFile ("Chimes/chime.wav"), rate, 1, 4800, testfiles::sine (440.0, rate)));
    AppSettings::getInstance().setSamplesRoot (root);

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, ORVEL_VST3_PATH);
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (rate, blockSize);

    DirtyFlags flags;
    instance->addListener (&flags);

    // The host restores a project (one with row 3 expanded) while the window is open.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    testpump::pumpMessages (1500);   // the plug-in's view is embedded and its overlay has gone

    juce::MemoryBlock project;
    {
        ORVELAudioProcessor p;
        p.expandedEmitter = 3;
        p.getStateInformation (project);
    }
    juce::MemoryBlock hostState;
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (project.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
    }
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    testpump::pumpMessages (500);   // the pages follow the restore, the expanded row with them
    EXPECT_EQ (flags.count.load(), 0) << "a restore";

    // Each change below marks the project changed once more.
    const auto editorOnScreen = editor->getScreenPosition();
    const auto changesWithClicks = [&] (std::initializer_list<juce::Point<int>> clicks)
    {
        const int before = flags.count.load();
        for (const auto& point : clicks)
        {
            clickOnScreen (editorOnScreen + point);
            testpump::pumpMessages (700);   // a pop-up opens, a chosen folder loads
        }
        return testpump::pumpUntil ([&] { return flags.count.load() > before; }, 5000);
    };

    // Row 1's folder button, then the first folder of its pop-up (just below it).
    const juce::Point<int> rowOneFolder (8 + 76 + 38, 56 + 30 + 36 + 4 + 20), firstListedFolder (40, 220);
    EXPECT_TRUE (changesWithClicks ({ rowOneFolder, firstListedFolder })) << "a row's folder";
    EXPECT_EQ (savedRowFolders (*instance), "0:Chimes") << "the click chose the folder";

    // A click on row 1's number box expands it.
    const juce::Point<int> rowOneNumber (8 + 4 + 20, 56 + 30 + 36 + 4 + 20);
    EXPECT_TRUE (changesWithClicks ({ rowOneNumber })) << "a row expanded";

    instance->removeListener (&flags);
    instance->editorBeingDeleted (editor.get());
    editor.reset();
    testpump::pumpMessages (100);
    instance->releaseResources();
    instance.reset();
    testpump::pumpMessages (50);
}
