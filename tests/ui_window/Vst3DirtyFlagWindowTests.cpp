#include "WindowTestSupport.h"
#include "TemporaryHome.h"
#include "TestFiles.h"
#include "library/KeyMapFile.h"
#include "processor/AppSettings.h"
#include "ui/FolderSelectorButton.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/SequencerLibraryPopup.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <optional>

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

// The X server as the user's hand and eye. Clicks are real button presses, so the plug-in's
// windows, which another copy of JUCE owns, get them as any window would.
class DisplayServer
{
public:
    DisplayServer() : display (XOpenDisplay (nullptr)) {}
    ~DisplayServer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    DisplayServer (const DisplayServer&) = delete;
    DisplayServer& operator= (const DisplayServer&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    void click (juce::Point<int> point)
    {
        XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
    }

    // Whether a window inside this one, two levels down, is on the screen: the plug-in's view in
    // the host's embedding window.
    bool showsEmbeddedView (::Window window) { return hasViewableDescendant (window, 2); }

    // The pop-up boxes on the screen at least this big: top-level windows that no window manager
    // placed.
    std::vector<juce::Rectangle<int>> popups (juce::Point<int> minimumSize)
    {
        std::vector<juce::Rectangle<int>> found;
        for (const auto window : childrenOf (DefaultRootWindow (display)))
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
                && attributes.override_redirect && attributes.width >= minimumSize.x && attributes.height >= minimumSize.y)
                found.emplace_back (attributes.x, attributes.y, attributes.width, attributes.height);
        }
        return found;
    }

    // The pixels the screen shows in an area.
    juce::MemoryBlock picture (juce::Rectangle<int> area)
    {
        auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                 (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        juce::MemoryBlock pixels (image->data, (size_t) (image->bytes_per_line * image->height));
        XDestroyImage (image);
        return pixels;
    }

private:
    std::vector<::Window> childrenOf (::Window window)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<::Window> found;
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
        {
            found.assign (children, children + count);
            XFree (children);
        }
        return found;
    }

    bool hasViewableDescendant (::Window window, int depth)
    {
        for (const auto child : childrenOf (window))
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, child, &attributes) != 0 && attributes.map_state == IsViewable
                && (depth <= 1 || hasViewableDescendant (child, depth - 1)))
                return true;
        }
        return false;
    }

    Display* display;
};

// The plug-in's state as the host saves it.
std::unique_ptr<juce::XmlElement> savedState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock component;
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr
        || ! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// The rows' folders of a saved state ("index:name", comma-separated).
juce::String rowFolders (const juce::XmlElement& state)
{
    juce::StringArray folders;
    if (auto* emitterFolders = state.getChildByName ("EmitterFolders"))
        for (auto* folder : emitterFolders->getChildWithTagNameIterator ("Folder"))
            folders.add (folder->getStringAttribute ("index") + ":" + folder->getStringAttribute ("name"));
    return folders.joinIntoString (",");
}

juce::String padFolder (const juce::XmlElement& state, int pad)
{
    if (auto* looper = state.getChildByName ("Looper"))
        for (auto* element : looper->getChildWithTagNameIterator ("Pad"))
            if (element->getIntAttribute ("index", -1) == pad)
                return element->getStringAttribute ("folder");
    return {};
}

juce::String trackNames (const juce::XmlElement& state)
{
    juce::StringArray names;
    const auto* sequencer = state.getChildByName ("Sequencer");
    const auto data = sequencer != nullptr ? juce::JSON::parse (sequencer->getStringAttribute ("data")) : juce::var();
    if (const auto* tracks = data["tracks"].getArray())
        for (const auto& track : *tracks)
            names.add (track["sampleName"].toString());
    return names.joinIntoString (",");
}

int expandedRow (const juce::XmlElement& state)
{
    const auto* ui = state.getChildByName ("UIState");
    return ui != nullptr ? ui->getIntAttribute ("expandedEmitter", -1) : -1;
}

juce::String keyboardFolder (const juce::XmlElement& state)
{
    const auto* keyboard = state.getChildByName ("Keyboard");
    return keyboard != nullptr ? keyboard->getStringAttribute ("folder") : juce::String();
}

// Where an area of a page's control (all of it by default) lies in the editor, whether or not that
// page is the one shown (the tabs hold only the shown page).
juce::Rectangle<int> areaInEditor (const ORVELAudioProcessorEditor& editor, const juce::Component& page, const juce::Component& control,
                                   std::optional<juce::Rectangle<int>> area = {})
{
    return page.getLocalArea (&control, area.value_or (control.getLocalBounds()))
           + editor.getLocalArea (&editor.getTabs(), page.getBounds()).getPosition();
}

juce::Point<int> inEditor (const ORVELAudioProcessorEditor& editor, const juce::Component& page, const juce::Component& control,
                           std::optional<juce::Rectangle<int>> area = {})
{
    return areaInEditor (editor, page, control, area).getCentre();
}

template <typename Page>
Page& pageOf (const ORVELAudioProcessorEditor& editor, const juce::String& tab)
{
    auto* page = dynamic_cast<Page*> (editor.getTabs().getTabContentComponent (editor.getTabs().getTabNames().indexOf (tab)));
    if (page == nullptr)
        throw std::runtime_error ("no such page");
    return *page;
}

// One click of a user's change: a point of the editor, or of the content of a pop-up box of that
// size that an earlier click opened.
struct Click
{
    juce::Point<int> point;
    std::optional<juce::Point<int>> popupSize {};
};

// A change the user makes with clicks, and what the state the host saves then shows of it.
struct UserChange
{
    const char* name;
    std::vector<Click> clicks;
    std::function<juce::String (const juce::XmlElement&)> saved;
    juce::String expected;
    // What the editor must show before the first click, when an earlier change brings it late.
    std::function<bool()> ready {};
};

// The brightest channel of any pixel in a picture of the screen.
int brightest (const juce::MemoryBlock& pixels)
{
    int most = 0;
    for (size_t i = 0; i < pixels.getSize(); ++i)
        most = juce::jmax (most, (int) static_cast<const juce::uint8*> (pixels.getData())[i]);
    return most;
}
} // namespace

TEST (HostedEditor, PageChoicesMarkTheHostsProjectChangedAndARestoreDoesNot)
{
    ORVEL_SKIP_WITHOUT_DISPLAY();
    DisplayServer screen;
    ASSERT_TRUE (screen.isOpen());
    testfiles::TemporaryHome home;
    const auto root = home.child ("Library");
    const auto chimes = root.getChildFile ("Chimes");
    ASSERT_TRUE (testfiles::writeWav (chimes.getChildFile ("Chime_C4.wav"), rate, 1, 4800, testfiles::sine (testfiles::keyFrequency (60), rate)));
    ASSERT_TRUE (chimes.getChildFile ("samples_data.json").replaceWithText (R"({ "Chime_C4.wav": { "pitch_classes": [0] } })"));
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

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    ASSERT_TRUE (windowtest::waitUntilShowing (*editor));
    const auto hostWindow = (::Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
    ASSERT_TRUE (testpump::pumpUntil ([&] { return screen.showsEmbeddedView (hostWindow); })) << "the plug-in's view";

    // The same editor in this process, with the library's folder on its Keyboard, says where the
    // hosted one has its controls.
    ORVELAudioProcessor twin;
    ASSERT_TRUE (twin.loadKeyboardFolder ("Chimes", root.getFullPathName()));
    ORVELAudioProcessorEditor layout (twin);
    ASSERT_EQ (layout.getBounds(), editor->getLocalBounds());
    const auto tab = [&] (const juce::String& name)
    {
        auto& bar = const_cast<juce::TabbedComponent&> (layout.getTabs()).getTabbedButtonBar();
        auto* button = bar.getTabButton (layout.getTabs().getTabNames().indexOf (name));
        return Click { layout.getLocalArea (button, button->getLocalBounds()).getCentre() };
    };
    const auto chimesIn = [] (FolderSelectorButton& button)
    {
        const auto popup = button.createPopup();
        auto& list = popup->getList();
        const auto row = list.getRowPosition (popup->getShownFolders().indexOf ("Chimes"), true);
        return Click { popup->getLocalArea (&list, row).getCentre(), juce::Point<int> (popup->getWidth(), popup->getHeight()) };
    };
    const auto addChimesToTheSequencer = [&]
    {
        SequencerLibraryPopup popup (twin.library, root);
        popup.setSize (SequencerLibraryPopup::popupWidth, SequencerLibraryPopup::popupHeight);
        auto* row = dynamic_cast<FolderRowComponent*> (popup.getListBox().getComponentForRowNumber (popup.getShownFolders().indexOf ("Chimes")));
        if (row == nullptr)
            throw std::runtime_error ("no Chimes row");
        auto& add = row->getAddButton();
        return Click { popup.getLocalArea (&add, add.getLocalBounds()).getCentre(), juce::Point<int> (popup.getWidth(), popup.getHeight()) };
    };

    auto& emitter = pageOf<EmitterPanel> (layout, "Emitter");
    auto& rowOne = emitter.getRow (0);
    auto& looper = pageOf<LooperPanel> (layout, "Looper");
    auto& padOne = *looper.getCard (0);
    auto& sequencer = pageOf<SequencerPanel> (layout, "Sequencer");
    auto& keyboard = pageOf<KeyboardPanel> (layout, "Keyboard");
    auto& piano = keyboard.getView();
    const auto map = twin.keyboardEngine.getKeyMap();
    ASSERT_TRUE (map != nullptr && map->zones.size() == 1);
    const int chimeRoot = map->zones[0].rootKey;
    const auto chimeOnTheStrip = juce::Rectangle<int> (juce::roundToInt (piano.getKeys().keyCentre (chimeRoot)), piano.getAreas().strip.getCentreY(), 1, 1);
    const auto keyMapRoot = [&chimes]
    {
        return juce::JSON::parse (chimes.getChildFile (KeyMapping::keyMapFileName))["samples"]["Chime_C4"]["root"];
    };
    // A point of the editor with no control under it: a click there only closes an open box.
    const Click awayFromControls { { 2, 2 } };
    const auto editorOnScreen = editor->getScreenPosition();
    // The screen around a point of the editor.
    const auto around = [&] (juce::Point<int> point) { return screen.picture (juce::Rectangle<int> (16, 8).withCentre (editorOnScreen + point)); };
    // An empty strip is dark; a zone on it is drawn in the pitch class colour.
    constexpr int zoneBrightness = 0x60;

    const UserChange changes[] = {
        { "a row's folder", { Click { inEditor (layout, emitter, *rowOne.folderButton) }, chimesIn (*rowOne.folderButton) },
          rowFolders, "0:Chimes" },
        { "a row expanded", { Click { inEditor (layout, emitter, rowOne, rowOne.numberBoxBounds()) } },
          [] (const juce::XmlElement& state) { return juce::String (expandedRow (state)); }, "0" },
        { "a pad's folder",
          { tab ("Looper"), Click { inEditor (layout, looper, padOne.getFolderButton()) }, chimesIn (padOne.getFolderButton()) },
          [] (const juce::XmlElement& state) { return padFolder (state, 0); }, "Chimes" },
        { "a Sequencer track",
          { tab ("Sequencer"), Click { inEditor (layout, sequencer, sequencer.getControlsBar().getLibraryButton()) }, addChimesToTheSequencer(),
            awayFromControls },
          trackNames, "Chime_C4" },
        { "the Keyboard's folder",
          { tab ("Keyboard"), Click { inEditor (layout, keyboard, keyboard.getControlsBar().getFolderButton()) },
            chimesIn (keyboard.getControlsBar().getFolderButton()) },
          keyboardFolder, "Chimes" },
        { "a root corrected",
          { Click { inEditor (layout, keyboard, piano, chimeOnTheStrip) },
            Click { inEditor (layout, keyboard, keyboard.getCorrectionButton (KeyboardPanel::semitoneUp)) } },
          [&] (const juce::XmlElement&) { return juce::String ((int) keyMapRoot()); }, juce::String (chimeRoot + 1),
          // The folder's map loads after a short delay: its zone lights the strip.
          [&] { return brightest (around (inEditor (layout, keyboard, piano, chimeOnTheStrip))) > zoneBrightness; } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        const int before = flags.count.load();
        std::vector<juce::Point<int>> popupSizes;
        std::optional<juce::MemoryBlock> nextTargetBefore;
        if (change.ready)
        {
            ASSERT_TRUE (testpump::pumpUntil (change.ready)) << "the editor is ready for the first click";
        }
        for (size_t i = 0; i < change.clicks.size(); ++i)
        {
            const auto& click = change.clicks[i];
            if (click.popupSize)
            {
                popupSizes.push_back (*click.popupSize);
                std::vector<juce::Rectangle<int>> boxes;
                ASSERT_TRUE (testpump::pumpUntil ([&] { return ! (boxes = screen.popups (*click.popupSize)).empty(); })) << "the box opens";
                ASSERT_EQ (boxes.size(), 1u);
                // The box holds the pop-up in its middle.
                screen.click (boxes.front().getCentre() - *click.popupSize / 2 + click.point);
                continue;
            }

            // A click on the editor after another one waits until the editor shows what it brought
            // (the page of a tab, a control).
            if (nextTargetBefore)
            {
                ASSERT_TRUE (testpump::pumpUntil ([&] { return around (click.point) != *nextTargetBefore; })) << "the control shows";
            }
            nextTargetBefore.reset();
            if (i + 1 < change.clicks.size() && ! change.clicks[i + 1].popupSize)
                nextTargetBefore = around (change.clicks[i + 1].point);
            screen.click (editorOnScreen + click.point);
        }
        EXPECT_TRUE (testpump::pumpUntil ([&] { return flags.count.load() > before; })) << "the dirty flag";
        const auto state = savedState (*instance);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (change.saved (*state), change.expected) << "the saved state";
        for (const auto& size : popupSizes)
            EXPECT_TRUE (testpump::pumpUntil ([&] { return screen.popups (size).empty(); })) << "the box closes";
    }

    // The host restores a project (one with row 3 expanded) while the Emitter page is on screen.
    // The rows show it once the editor has followed the restore.
    const auto rows = areaInEditor (layout, emitter, emitter.getViewport()) + editorOnScreen;
    const auto keyboardShown = screen.picture (rows);
    screen.click (editorOnScreen + tab ("Emitter").point);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return screen.picture (rows) != keyboardShown; })) << "the Emitter page shows";

    // A project with a folder on row 2, pad 2 and the Keyboard, a track and row 3 expanded.
    twin.emitterEngine.setRowFolder (1, "Chimes");
    looper.getCard (1)->chooseFolder ("Chimes");
    sequencer.addSampleFile (chimes.getChildFile ("Chime_C4.wav"));
    twin.expandedEmitter = 3;
    juce::MemoryBlock project;
    twin.getStateInformation (project);
    juce::MemoryBlock hostState;
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (project.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
    }
    const int beforeRestore = flags.count.load();
    const auto rowsBeforeRestore = screen.picture (rows);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    ASSERT_TRUE (testpump::pumpUntil ([&] { return screen.picture (rows) != rowsBeforeRestore; })) << "the rows follow the restore";
    EXPECT_EQ (flags.count.load(), beforeRestore) << "a restore";
    const auto restored = savedState (*instance);
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (rowFolders (*restored).contains ("1:Chimes")) << rowFolders (*restored);
    EXPECT_EQ (padFolder (*restored, 1), "Chimes");
    EXPECT_EQ (expandedRow (*restored), 3);

    instance->removeListener (&flags);
    instance->editorBeingDeleted (editor.get());
    editor.reset();
    testpump::pumpMessages (100);
    instance->releaseResources();
    instance.reset();
    testpump::pumpMessages (50);
}
