#pragma once

// Real windows on a real (virtual) display: components and the plug-in editor shown on the desktop,
// driven through JUCE's own event injection (ComponentPeer), as the window system would drive them.
// The program runs under xvfb-run; without a display every test skips.

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace windowtest
{
inline bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
           && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

#define ORVEL_SKIP_WITHOUT_DISPLAY()               \
    if (! windowtest::hasDisplay())                \
        GTEST_SKIP() << "no display (run under xvfb-run)";

// The component's point in the coordinates of the window (peer) that shows it.
inline juce::Point<float> inPeer (juce::Component& target, juce::Point<int> local)
{
    auto* peer = target.getPeer();
    jassert (peer != nullptr);
    return peer->getComponent().getLocalPoint (&target, local).toFloat();
}

inline juce::ComponentPeer& peerOf (juce::Component& target)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        throw std::runtime_error ("the component is not on the desktop");
    return *peer;
}

inline juce::int64 now()
{
    return juce::Time::currentTimeMillis();
}

// The event helpers below return once the messages their events posted have been delivered.

// A move to the point, a press and a release of the left button: a click. Clicks in quick
// succession at one point count as a double click.
inline void click (juce::Component& target, juce::Point<int> local, int clicks = 1)
{
    const auto position = inPeer (target, local);
    auto& peer = peerOf (target);
    const auto source = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    const juce::Component::SafePointer<juce::Component> alive (&target);

    peer.handleMouseEvent (source, position, {}, pressure, orientation, now());
    for (int i = 0; i < clicks && alive != nullptr; ++i)
    {
        peer.handleMouseEvent (source, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), pressure, orientation, now());
        peer.handleMouseEvent (source, position, {}, pressure, orientation, now());
    }
    testpump::pumpPostedMessages();
}

inline void click (juce::Component& target)
{
    click (target, target.getLocalBounds().getCentre());
}

// A press of the left button at the point, moves with it held, and its release: a drag in steps.
inline void press (juce::Component& target, juce::Point<int> local)
{
    auto& peer = peerOf (target);
    const auto position = inPeer (target, local);
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, {}, juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, now());
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, now());
    testpump::pumpPostedMessages();
}

inline void moveHeld (juce::Component& target, juce::Point<int> local)
{
    peerOf (target).handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (target, local),
                                      juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now());
    testpump::pumpPostedMessages();
}

inline void release (juce::Component& target, juce::Point<int> local)
{
    peerOf (target).handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (target, local), {},
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now());
    testpump::pumpPostedMessages();
}

inline void wheel (juce::Component& target, juce::Point<int> local, float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    peerOf (target).handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, inPeer (target, local), now(), details);
    testpump::pumpPostedMessages();
}

// The pointer resting over a point for the life of this object. The window system's own pointer
// moves there too, since JUCE reads the live pointer for where the mouse is (a tooltip's place).
// The pointer goes back where it was at the end.
class PointerResting
{
public:
    PointerResting (juce::Component& target, juce::Point<int> local)
        : before (juce::Desktop::getMousePosition())
    {
        juce::Desktop::setMousePosition (target.localPointToGlobal (local));
        peerOf (target).handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (target, local), {},
                                          juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now());
    }

    ~PointerResting() { juce::Desktop::setMousePosition (before); }

    PointerResting (const PointerResting&) = delete;
    PointerResting& operator= (const PointerResting&) = delete;

private:
    juce::Point<int> before;
};

// Rests the pointer on the middle of the control until the editor's tooltip window shows there;
// returns the tip it shows for the control, or nothing when no tip showed in time. The tip is
// gone again at the return.
inline juce::String tooltipShownOver (ORVELAudioProcessorEditor& editor, juce::Component& control)
{
    auto& tips = editor.getTooltipWindow();
    juce::String shown;
    {
        const PointerResting pointer (control, control.getLocalBounds().getCentre());
        if (testpump::pumpUntil ([&] { return tips.isVisible(); })
            && tips.getScreenBounds().expanded (40).contains (control.getScreenBounds().getCentre()))
            shown = tips.getTipFor (control);
    }
    peerOf (control).handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer (control, { -200, -200 }), {},
                                       juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now());
    testpump::pumpUntil ([&] { return ! tips.isVisible(); });
    return shown;
}

// The keyboard focus on a text box, as its call-out box gives it on opening (a click into it
// where the display did not); true once the box has it.
inline bool focusTextBox (juce::TextEditor& box)
{
    if (! box.hasKeyboardFocus (false))
        click (box);
    return testpump::pumpUntil ([&] { return box.hasKeyboardFocus (false); });
}

// The pixels of an empty text box on its background that show its dimmed hint.
inline int hintPixels (juce::TextEditor& box)
{
    const auto image = box.createComponentSnapshot (box.getLocalBounds());
    const auto background = box.findColour (juce::TextEditor::backgroundColourId);
    const auto hint = background.overlaidWith (juce::Colour (0x80ffffff));
    int count = 0;
    for (int y = 3; y < image.getHeight() - 3; ++y)
        for (int x = 3; x < image.getWidth() - 3; ++x)
            if (const auto c = image.getPixelAt (x, y); std::abs (c.getBrightness() - hint.getBrightness()) < 0.08f)
                ++count;
    return count;
}

// A key for the focused component of the window that shows `anyOnWindow`.
inline bool keyPress (juce::Component& anyOnWindow, const juce::KeyPress& key)
{
    const bool used = peerOf (anyOnWindow).handleKeyPress (key);
    testpump::pumpPostedMessages();
    return used;
}

// Files dragged from another program over a point, and dropped there.
inline bool dragFilesOver (juce::Component& target, juce::Point<int> local, const juce::StringArray& files)
{
    juce::ComponentPeer::DragInfo info;
    info.files = files;
    info.position = inPeer (target, local).toInt();
    return peerOf (target).handleDragMove (info);
}

inline bool dropFiles (juce::Component& target, juce::Point<int> local, const juce::StringArray& files)
{
    juce::ComponentPeer::DragInfo info;
    info.files = files;
    info.position = inPeer (target, local).toInt();
    dragFilesOver (target, local, files);
    const bool taken = peerOf (target).handleDragDrop (info);
    testpump::pumpPostedMessages();
    return taken;
}

// Waits until the window system has mapped the component's window.
inline bool waitUntilShowing (juce::Component& component)
{
    return testpump::pumpUntil ([&] { return component.isShowing() && component.getPeer() != nullptr; });
}

// Gives the window the keyboard focus, which also makes this the foreground process (call-out
// boxes close themselves while another program is in front).
inline void focusWindow (juce::Component& component)
{
    peerOf (component).grabFocus();
    component.grabKeyboardFocus();
    testpump::pumpUntil ([] { return juce::Process::isForegroundProcess(); });
}

// Writes what the component shows into <build folder>/<name>.png, for a look at it.
inline bool saveSnapshot (juce::Component& component, const juce::String& name)
{
    const auto file = juce::File (ORVEL_TEST_BUILD_DIR).getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), stream);
}

// A component shown in a window of its own for the life of this object.
class DesktopWindow
{
public:
    explicit DesktopWindow (juce::Component& contentToShow, juce::Rectangle<int> screenBounds = { 40, 40, 700, 500 })
        : content (&contentToShow)
    {
        parkPointerOutside (screenBounds);
        contentToShow.setBounds (screenBounds);
        contentToShow.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        contentToShow.setVisible (true);
        contentToShow.toFront (true);
        showing = waitUntilShowing (contentToShow);
        if (showing)
            focusWindow (contentToShow);
    }

    // The content may have gone first.
    ~DesktopWindow()
    {
        if (content != nullptr)
            content->removeFromDesktop();
        testpump::pumpMessages (20);
    }

    bool isShowing() const noexcept { return showing; }

private:
    // A window mapped under the window system's pointer gets enter and move events from it, late,
    // which would undo injected moves; the pointer waits in a corner of the screen instead.
    static void parkPointerOutside (juce::Rectangle<int> screenBounds)
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            if (const auto corner = display->totalArea.getBottomRight() - juce::Point<int> (1, 1); ! screenBounds.contains (corner))
                juce::Desktop::setMousePosition (corner);
    }

    juce::Component::SafePointer<juce::Component> content;
    bool showing = false;
};

// The processor's editor on the desktop, as a host opens it; deleted the way a host deletes it.
class EditorWindow
{
public:
    explicit EditorWindow (ORVELAudioProcessor& processorToUse)
        : processor (processorToUse),
          editor (dynamic_cast<ORVELAudioProcessorEditor*> (processor.createEditorIfNeeded()))
    {
        if (editor == nullptr)
            return;

        editor->setTopLeftPosition (40, 40);
        window = std::make_unique<DesktopWindow> (*editor, editor->getBounds());
        // The start-up overlay takes no clicks, but screenshots and probes want it gone.
        testpump::pumpUntil ([this] { return ! editor->getStartupOverlay()->isVisible(); });
    }

    ~EditorWindow()
    {
        deleteEditorWithoutWaiting();
        window.reset();
        testpump::pumpMessages (20);
    }

    // Takes the editor off the desktop and deletes it at once, with no message handled between:
    // what it posted (a box's dismissal) is still pending afterwards.
    void deleteEditorWithoutWaiting()
    {
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            processor.editorBeingDeleted (editor.get());
        }
        editor.reset();
    }

    bool isShowing() const noexcept { return window != nullptr && window->isShowing(); }
    ORVELAudioProcessorEditor& get() { return *editor; }

    // The page of a tab, of the given type.
    template <typename Page = juce::Component>
    Page* page (int tabIndex)
    {
        return dynamic_cast<Page*> (editor->getTabs().getTabContentComponent (tabIndex));
    }

    // A click on the tab with this name, as the user switches pages.
    void clickTab (const juce::String& name)
    {
        auto& bar = const_cast<juce::TabbedComponent&> (editor->getTabs()).getTabbedButtonBar();
        const int index = editor->getTabs().getTabNames().indexOf (name);
        ASSERT_GE (index, 0) << name;
        click (*bar.getTabButton (index));
    }

private:
    ORVELAudioProcessor& processor;
    std::unique_ptr<ORVELAudioProcessorEditor> editor;
    std::unique_ptr<DesktopWindow> window;
};
// A test with the processor's editor on the desktop, its library location an empty folder of a
// fresh home.
class EditorOnDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ORVEL_SKIP_WITHOUT_DISPLAY();
        root.createDirectory();
        AppSettings::getInstance().setSamplesRoot (root);
        editor = std::make_unique<EditorWindow> (processor);
        ASSERT_TRUE (editor->isShowing());
    }

    void TearDown() override
    {
        editor.reset();
    }

    testfiles::TemporaryHome home;
    juce::File root { home.child ("Samples") };
    ORVELAudioProcessor processor;
    std::unique_ptr<EditorWindow> editor;
};
} // namespace windowtest
