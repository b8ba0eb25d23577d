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

// The mapped windows under a window of the display, however deep.
int mappedWindowsUnder (::Display* display, ::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    int mapped = 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            mapped += 1 + mappedWindowsUnder (display, children[i]);
    }
    if (children != nullptr)
        XFree (children);
    return mapped;
}

// The mapped windows under the component's window, or on the whole screen without one.
int mappedWindowsUnder (juce::Component* component)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    const auto window = component != nullptr ? (::Window) (juce::pointer_sized_uint) windowtest::peerOf (*component).getNativeHandle()
                                             : DefaultRootWindow (display);
    const int mapped = mappedWindowsUnder (display, window);
    XCloseDisplay (display);
    return mapped;
}

// JUCE's host shows a plug-in's view inside two windows of its own; the view's window is the next.
constexpr int hostEmbeddingWindows = 2;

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
    ASSERT_TRUE (testpump::pumpUntil ([&] { return mappedWindowsUnder (editor.get()) > hostEmbeddingWindows; }))
        << "the plug-in's view is embedded";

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
    const auto raisesTheFlag = [&] (const std::function<void()>& change)
    {
        const int before = flags.count.load();
        change();
        return testpump::pumpUntil ([&] { return flags.count.load() > before; });
    };
    const auto clickAt = [&] (juce::Point<int> point) { clickOnScreen (editorOnScreen + point); };

    // Row 1's folder button opens its pop-up (a window of its own), then the first folder listed in
    // it (just below the button) is chosen.
    const juce::Point<int> rowOneFolder (8 + 76 + 38, 56 + 30 + 36 + 4 + 20), firstListedFolder (40, 220);
    EXPECT_TRUE (raisesTheFlag ([&]
    {
        const int windows = mappedWindowsUnder (nullptr);
        clickAt (rowOneFolder);
        EXPECT_TRUE (testpump::pumpUntil ([&] { return mappedWindowsUnder (nullptr) > windows; })) << "the pop-up opens";
        clickAt (firstListedFolder);
    })) << "a row's folder";
    EXPECT_EQ (savedRowFolders (*instance), "0:Chimes") << "the click chose the folder";

    // A click on row 1's number box expands it.
    const juce::Point<int> rowOneNumber (8 + 4 + 20, 56 + 30 + 36 + 4 + 20);
    EXPECT_TRUE (raisesTheFlag ([&] { clickAt (rowOneNumber); })) << "a row expanded";

    instance->removeListener (&flags);
    instance->editorBeingDeleted (editor.get());
    editor.reset();
    testpump::pumpMessages (100);
    instance->releaseResources();
    instance.reset();
    testpump::pumpMessages (50);
}
