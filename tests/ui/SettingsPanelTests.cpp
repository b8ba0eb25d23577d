/*
 * Drives the settings page from outside: children are found by the text they show, then checked
 * for bounds, for the link to their parameters in both directions, for what they say about the
 * library location and for their tick colour. The location lives in the shared AppSettings, so
 * each test that builds a page first sets up a temporary home, then the processor, then the page.
 * The last test keeps a second thread rendering blocks while the location is changed.
 */
#include "UiTestSupport.h"
#include "MessagePump.h"
#include "TemporaryHome.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"
#include "ui/FolderSelectorPopup.h"
#include "ui/SequencerLibraryPopup.h"
#include "ui/SettingsPanel.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

#include <algorithm>
#include <atomic>
#include <thread>

using uitest::pixelIs;

namespace
{
// The page's children by what they show: label and button texts, "slider 0" / "slider 1" and
// "combo" for the others, in child order.
std::map<juce::String, juce::Component*> childrenByText (SettingsPanel& page)
{
    // Keyed by text, so two children with the same text would share one entry and the size check
    // in the bounds test would fail. The pointers belong to the page.
    std::map<juce::String, juce::Component*> found;
    // Sliders are numbered in child order: the exit duration comes out as "slider 0" and the
    // fade-in as "slider 1". A slider added ahead of them renumbers both.
    int sliders = 0;
    for (auto* child : page.getChildren())
    {
        // The path label and the location note are left out because their text depends on the
        // stored location, so no fixed key could find them; tests reach them through the page's
        // getters.
        if (auto* label = dynamic_cast<juce::Label*> (child);
            label != nullptr && label != &page.getPathLabel() && label != &page.getLocationNote())
            found[label->getText()] = child;
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            found[button->getButtonText()] = child;
        else if (dynamic_cast<juce::Slider*> (child) != nullptr)
            found["slider " + juce::String (sliders++)] = child;
        else if (dynamic_cast<juce::ComboBox*> (child) != nullptr)
            found["combo"] = child;
    }
    return found;
}

// Looks the child up afresh on each call. The map is a temporary, but the returned reference
// points at the page's own component and stays valid as long as the page keeps it. A text missing
// from the map or a child of another type gives null, which is reported with the text.
template <typename Type>
Type& childAs (SettingsPanel& page, const juce::String& text)
{
    auto* child = dynamic_cast<Type*> (childrenByText (page)[text]);
    EXPECT_NE (child, nullptr) << text;
    return *child;
}

// Reads the parameter in its own units, such as 1234 for a duration in milliseconds, not as the 0
// to 1 value a host sees.
float plainValue (ORVELAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// A library location with one folder of a sounding sample, stored in a temporary home.
struct LibraryHome
{
    LibraryHome()
    {
        root.createDirectory();
        AppSettings::getInstance().setSamplesRoot (root);
    }

    // Declared before `root`, whose initialiser calls it. Swapping the two would use `home` before
    // it is constructed.
    testfiles::TemporaryHome home;
    juce::File root { home.child ("Samples") };
};
} // namespace

TEST (SettingsPanel, FixedBoundsWhateverThePageSize)
{
    LibraryHome library;
    ORVELAudioProcessor processor;
    SettingsPanel page (processor);

    // Keys are the ones childrenByText() makes. The table must name every child the map holds, so
    // a control added to the page needs a row here.
    const std::pair<const char*, juce::Rectangle<int>> table[] = {
        { "Sample Library Location", { 30, 70, 200, 20 } },
        { "Browse...", { 440, 93, 80, 24 } },
        { "(shared across all projects)", { 30, 120, 300, 16 } },
        { "Exit Modes (when sample doesn't fit)", { 30, 160, 280, 20 } },
        { "Stutter decay", { 30, 190, 200, 28 } },
        { "Filter sweep", { 30, 218, 200, 28 } },
        { "Doppler drop", { 30, 246, 200, 28 } },
        { "(none selected = simple fade)", { 30, 279, 250, 18 } },
        { "Duration", { 30, 304, 60, 20 } },
        { "slider 0", { 95, 302, 200, 24 } },
        { "Portamento / Glide", { 350, 160, 280, 20 } },
        { "Curve Type", { 350, 190, 80, 20 } },
        { "combo", { 435, 190, 180, 24 } },
        { "Stop Behavior", { 350, 300, 280, 20 } },
        { "Allow playing audio to finish", { 350, 330, 280, 28 } },
        { "(loops use exit mode, one-shots complete)", { 350, 358, 280, 18 } },
        { "Sample Attack", { 30, 380, 280, 20 } },
        { "Fade-In", { 30, 410, 60, 20 } },
        { "slider 1", { 95, 408, 200, 24 } },
        { "(0 = preserve transients, higher = softer attack)", { 30, 438, 280, 18 } },
    };

    // At 300 by 200 some controls lie outside the page, such as the button at x 440, yet they must
    // keep their bounds.
    for (const auto& size : { juce::Point<int> (300, 200), juce::Point<int> (1200, 800) })
    {
        page.setSize (size.x, size.y);
        auto children = childrenByText (page);
        EXPECT_EQ (children.size(), std::size (table));
        for (const auto& [text, bounds] : table)
        {
            // Looking up a missing key inserts a null entry, so the size is compared before this
            // loop, and the null check comes before the pointer is used.
            ASSERT_NE (children[text], nullptr) << text;
            EXPECT_EQ (children[text]->getBounds(), bounds) << text << " at " << size.toString();
            EXPECT_TRUE (children[text]->isVisible()) << text;
        }
        EXPECT_EQ (page.getPathLabel().getBounds(), juce::Rectangle<int> (30, 95, 400, 20));
        EXPECT_EQ (page.getLocationNote().getBounds(), juce::Rectangle<int> (170, 120, 460, 16));
    }

    // Titles white at 11, notes dimmed at 9, the path in 0xff8888aa at 9.
    EXPECT_EQ (childAs<juce::Label> (page, "Stop Behavior").findColour (juce::Label::textColourId), juce::Colours::white);
    EXPECT_FLOAT_EQ (childAs<juce::Label> (page, "Stop Behavior").getFont().getHeight(), 11.0f);
    EXPECT_EQ (childAs<juce::Label> (page, "Fade-In").findColour (juce::Label::textColourId), juce::Colour (0x80ffffff));
    EXPECT_FLOAT_EQ (childAs<juce::Label> (page, "Fade-In").getFont().getHeight(), 9.0f);
    EXPECT_EQ (page.getPathLabel().findColour (juce::Label::textColourId), juce::Colour (0xff8888aa));

    // Every control lies within one of the outlined boxes, none crossed by an edge.
    for (auto* child : page.getChildren())
    {
        // Shrinking each box by 1 px on every side takes its outline away, so a control that only
        // touches an edge fails, as does one that straddles two boxes.
        const auto boxes = SettingsPanel::groupBoxes();
        EXPECT_TRUE (std::any_of (boxes.begin(), boxes.end(), [child] (auto box) { return box.reduced (1).contains (child->getBounds()); }))
            << child->getBounds().toString();
    }

    const auto& slider = childAs<juce::Slider> (page, "slider 0");
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (slider.getTextBoxWidth(), 60);
    EXPECT_EQ (slider.getTextBoxHeight(), 20);
    EXPECT_TRUE (slider.isTextBoxEditable());
    EXPECT_EQ (slider.getTextValueSuffix(), " ms");
    EXPECT_EQ (&page.getLookAndFeel(), &page.getPageLookAndFeel());
}

// Both directions are tested without pumping messages, so each side has to be up to date by the
// time the setter returns.
TEST (SettingsPanel, ControlsFollowAndWriteTheirParameters)
{
    LibraryHome library;
    ORVELAudioProcessor processor;
    SettingsPanel page (processor);
    page.setSize (700, 500);

    auto& curve = childAs<juce::ComboBox> (page, "combo");
    // JUCE reserves item id 0 for no selection, so ids run one ahead of the parameter's index:
    // index 6, the last of seven, is id 7, and choosing id 2 below writes 1.0.
    ASSERT_EQ (curve.getNumItems(), 7);
    EXPECT_EQ (curve.getItemText (6), "Iver Dask");
    EXPECT_EQ (curve.getItemId (6), 7);

    // The parameter moves the control ...
    setLooperParameter (processor, ParameterIds::glideType, 6.0f);
    EXPECT_EQ (curve.getText(), "Iver Dask");
    EXPECT_EQ (curve.getSelectedId(), 7);

    // ... and the controls move their parameters.
    curve.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterIds::glideType), 1.0f);

    struct Toggle
    {
        const char* text;
        const char* id;
    };
    for (const auto& t : { Toggle { "Stutter decay", ParameterIds::exitStutter }, Toggle { "Filter sweep", ParameterIds::exitFilter },
                           Toggle { "Doppler drop", ParameterIds::exitDoppler },
                           Toggle { "Allow playing audio to finish", ParameterIds::gracefulStop } })
    {
        auto& toggle = childAs<juce::ToggleButton> (page, t.text);
        // Starts from whatever the parameter holds and flips it, so the loop works for either
        // default.
        const bool before = plainValue (processor, t.id) > 0.5f;
        EXPECT_EQ (toggle.getToggleState(), before) << t.text;
        toggle.setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (plainValue (processor, t.id) > 0.5f, ! before) << t.text;
    }

    auto& duration = childAs<juce::Slider> (page, "slider 0");
    auto& fadeIn = childAs<juce::Slider> (page, "slider 1");
    EXPECT_DOUBLE_EQ (duration.getValue(), 500.0);
    EXPECT_DOUBLE_EQ (fadeIn.getValue(), 5.0);
    EXPECT_DOUBLE_EQ (duration.getMinimum(), 50.0);
    EXPECT_DOUBLE_EQ (duration.getMaximum(), 2000.0);
    duration.setValue (1234.0, juce::sendNotificationSync);
    fadeIn.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterIds::exitDuration), 1234.0f);
    EXPECT_FLOAT_EQ (plainValue (processor, ParameterIds::fadeIn), 40.0f);
    EXPECT_EQ (duration.getTextFromValue (duration.getValue()), "1234 ms");
}

TEST (SettingsPanel, PathLabelKeepsTheLastCharactersOfLongPaths)
{
    // One slash, 38 letters and a final z make exactly 40 characters, the longest path shown in
    // full.
    const juce::String forty = "/" + juce::String::repeatedString ("a", 38) + "z";
    // At 41 characters the label becomes three dots plus the last 37 of the path, here 36 from
    // `forty` and the 9, which makes 40 again. An empty path stays empty.
    const std::pair<juce::String, juce::String> cases[] = {
        { "/home/me/Smp", "/home/me/Smp" },                          // 12
        { "/home/me/Smpl", "/home/me/Smpl" },                        // 13
        { forty, forty },                                            // 40
        { forty + "9", "..." + forty.getLastCharacters (36) + "9" }, // 41
        { "", "" },
    };
    for (const auto& [path, shown] : cases)
    {
        EXPECT_EQ (SettingsPanel::pathLabelText (path), shown) << path;
        EXPECT_LE (SettingsPanel::pathLabelText (path).length(), 40);
    }

    LibraryHome library;
    ORVELAudioProcessor processor;
    SettingsPanel page (processor);
    EXPECT_EQ (page.getPathLabel().getText(), SettingsPanel::pathLabelText (library.root.getFullPathName()));
    EXPECT_TRUE (page.getPathLabel().getText().endsWith ("/Samples"));
}

// What the page and both library pop-ups say about the location, from a fresh home each time.
TEST (SettingsPanel, PathNoteBrowseStartAndPopupCountLinesTellWhereTheLibraryIs)
{
    const juce::String chooseOne = "choose the folder that holds your sample folders with \"Browse...\"";
    struct Case
    {
        const char* name;
        bool musicFolder;    // ~/Music exists
        const char* stored;  // home-relative folder stored as the location, "" for none
        bool storedExists;
        bool holdsFolder;    // the stored folder holds one sample folder, else it is one itself
        const char* path;    // the path label: "root" / "stored" stand for their shortened paths
        juce::String note;
        const char* browse;  // "home", "root" or "music"
        const char* countLine;
    };
    // The cases pair what is stored with what exists. A stored folder that is gone is still named
    // in the path label, while the Music folder, if there is one, supplies the list and the place
    // where browsing starts. A folder that holds a sample directly counts 0 folders and gets a
    // note.
    const Case cases[] = {
        { "no location", false, "", false, false, "No library location set", chooseOne, "home",
          "No library location: choose one on the Settings page" },
        { "a missing location", false, "Gone", false, false, "Not found: stored", chooseOne, "home",
          "Library location not found: choose one on the Settings page" },
        { "a library", false, "Samples", true, true, "root", {}, "root", "1 folders" },
        { "a sample folder", false, "Samples", true, false, "root",
          "this folder is a sample folder: its parent holds the library", "root", "0 folders" },
        { "no location, the music folder", true, "", false, false, "root", "no location set: the Music folder is used",
          "music", "1 folders" },
        { "a missing location, the music folder", true, "Gone", false, false, "Not found: stored", "music note", "music",
          "1 folders" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        testfiles::TemporaryHome home;
        const auto music = home.child ("Music");
        if (c.musicFolder)
        {
            ASSERT_TRUE (testfiles::writeWav (music.getChildFile ("Keys/c.wav"), 44100.0, 1, 441, testfiles::constant (0.1f)));
        }

        const auto stored = home.child (c.stored);
        if (juce::String (c.stored).isNotEmpty())
        {
            // Writing the file creates the folder too. For a missing location it is then stored
            // and deleted again, so the settings hold a path that no longer exists.
            ASSERT_TRUE (testfiles::writeWav (stored.getChildFile (c.holdsFolder ? "Pads/a.wav" : "a.wav"), 44100.0, 1, 441,
                                              testfiles::constant (0.1f)));
            AppSettings::getInstance().setSamplesRoot (stored);
            if (! c.storedExists)
            {
                ASSERT_TRUE (stored.deleteRecursively());
            }
        }

        ORVELAudioProcessor processor;
        SettingsPanel page (processor);
        // The root the settings settle on can differ from the stored folder: with "Gone" missing
        // and Music present, the pop-ups list Music while the path label names the missing one.
        const auto root = AppSettings::getInstance().getSamplesRoot();
        const juce::String path (c.path);
        // Full paths are known only once the temporary home exists, so the table uses words for
        // them: "Not found: stored" keeps its prefix and has the last word replaced by the
        // shortened path.
        const auto expectedPath = path == "root" ? SettingsPanel::pathLabelText (root.getFullPathName())
                                  : path.endsWith ("stored") ? path.replace ("stored", SettingsPanel::pathLabelText (stored.getFullPathName()))
                                                             : path;
        EXPECT_EQ (page.getPathLabel().getText(), expectedPath);
        EXPECT_EQ (page.getLocationNote().getText(),
                   c.note == "music note" ? "the Music folder is used: " + SettingsPanel::pathLabelText (music.getFullPathName()) : c.note);

        const juce::String browse (c.browse);
        EXPECT_EQ (SettingsPanel::browseStartFolder(), browse == "home" ? home.get() : browse == "music" ? music : stored);

        // Both pop-ups as their buttons open them, on the settings' root.
        FolderSelectorPopup folders (processor.library, root);
        folders.setSize (300, 200);
        EXPECT_EQ (folders.getCountText(), c.countLine);
        SequencerLibraryPopup sequencer (processor.library, root);
        sequencer.setSize (400, 420);
        EXPECT_EQ (sequencer.getCountLabel().getText(), c.countLine);

        // Without a folder to list, the count line takes the whole top row in place of the boxes.
        const bool hint = ! root.isDirectory();
        EXPECT_EQ (folders.getSearchBox().isVisible(), ! hint);
        EXPECT_EQ (sequencer.getSearchBox().isVisible(), ! hint);
        EXPECT_EQ (sequencer.getSortBox().isVisible(), ! hint);
        if (hint)
        {
            EXPECT_EQ (sequencer.getCountLabel().getBounds(), juce::Rectangle<int> (4, 4, 392, 24));
        }
    }
}

TEST (SettingsPanel, TicksTakeTheRootsColour)
{
    LibraryHome library;
    ORVELAudioProcessor processor;
    setLooperParameter (processor, ParameterIds::exitStutter, 1.0f);
    SettingsPanel page (processor);
    page.setSize (700, 500);

    // Paints the page anew on each call, so it sees the colour set last. The square from (37, 199)
    // to (48, 210) lies inside the tick box, which keeps the outline out of the count.
    const auto tickPixels = [&] (juce::Colour colour)
    {
        // The stutter toggle at (30, 190): its tick box spans x 34..50, y 195.75..212.25.
        return uitest::countNear (uitest::paint (page), { 37, 199, 11, 11 }, colour, 10);
    };

    struct Case
    {
        int root;
        juce::uint32 colour;
    };
    EXPECT_EQ (page.getRootPitchClass(), 0);
    // Roots are folded by octaves: 19 - 12 and -5 + 12 both give 7 and so the same colour, and 12
    // gives 0. The value -100 marks the case where no root is set, which tests the starting
    // colour.
    for (const auto& c : { Case { -100, 0xffff496d }, Case { 7, 0xffff73cb }, Case { 19, 0xffff73cb }, Case { -5, 0xffff73cb },
                           Case { 12, 0xffff496d } })
    {
        if (c.root != -100)
            page.setRootPitchClass (c.root);
        const juce::Colour colour (c.colour);
        EXPECT_EQ (page.getPageLookAndFeel().getAccentColour(), colour) << c.root;
        EXPECT_EQ (childAs<juce::ToggleButton> (page, "Doppler drop").findColour (juce::ToggleButton::tickColourId), colour) << c.root;
        EXPECT_GT (tickPixels (colour), 4) << c.root;
    }
}

TEST (SettingsPanel, TheEditorPushesTheRootIntoThePage)
{
    LibraryHome library;
    ORVELAudioProcessor processor;
    // Set before the editor exists: 19 has to arrive as 7 while the editor is being built, with no
    // messages pumped in between.
    processor.sharedRoot = 19;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto& tabs = dynamic_cast<ORVELAudioProcessorEditor&> (*editor).getTabs();
    auto* page = dynamic_cast<SettingsPanel*> (tabs.getTabContentComponent (4));
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->getRootPitchClass(), 7);

    processor.sharedRoot = 2;
    // A later change is given time to reach the page through the message loop, so the test waits
    // for it.
    EXPECT_TRUE (testpump::pumpUntil ([&] { return page->getRootPitchClass() == 2; }));
    // The processor is told first so that it no longer holds the pointer, and the editor goes
    // before the processor it refers to.
    processor.editorBeingDeleted (editor.get());
    editor.reset();
}

//==================================================================================================
namespace
{
// A processor rendering blocks on its own thread, with a pad looping a folder of the library.
class SoundingProcessor
{
public:
    // Everything the audio thread reads is set up before the thread starts: sample, block size,
    // folder and playing state. The file holds 48000 frames at 48 kHz, one second of 220 Hz, which
    // is an A and so pitch class 9.
    explicit SoundingProcessor (const juce::File& root)
    {
        const auto folder = root.getChildFile ("Drones");
        EXPECT_TRUE (testfiles::writeWav (folder.getChildFile ("low.wav"), 48000.0, 1, 48000, testfiles::sine (220.0, 48000.0)));
        EXPECT_TRUE (processor.library.loadSample (folder.getChildFile ("low.wav"), { 9 }, "Drones", false));

        processor.prepareToPlay (48000.0, 256);
        setLooperParameter (processor, ParameterIds::fadeIn, 0.0f);
        processor.looperEngine.setPadFolder (0, "Drones");
        setTransportParameter (processor, ParameterIds::pad (0, ParameterIds::Pad::playing), true);

        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (running.load())
            {
                processor.processBlock (buffer, midi);
                // Keeps the loudest level so far. Reading and then storing is enough without a
                // compare loop because this thread is the only writer.
                peak.store (juce::jmax (peak.load(), buffer.getMagnitude (0, 256)));
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
    }

    ~SoundingProcessor()
    {
        // The order matters: the flag ends the loop, join() waits for the block in progress, and
        // only then are the resources released. Destroying a std::thread that is still joinable
        // would end the program.
        running = false;
        audio.join();
        processor.releaseResources();
    }

    ORVELAudioProcessor processor;
    std::atomic<float> peak { 0.0f };

private:
    std::atomic<bool> running { true };
    std::thread audio;
};
} // namespace

TEST (SettingsPanel, ChosenLocationIsSavedShownAndEmptiesTheLibraryWhileAudioRuns)
{
    LibraryHome library;
    const auto settingsFile = AppSettings::getInstance().getFile();
    SoundingProcessor sounding (library.root);
    auto& processor = sounding.processor;
    SettingsPanel page (processor);

    // Waiting for sound makes sure that the pad is playing when the changes below are made;
    // without it they could come before the first audible block.
    ASSERT_TRUE (testpump::pumpUntil ([&] { return sounding.peak.load() > 0.1f; })) << "the pad should sound";
    const auto savedText = [&] { return settingsFile.loadFileAsString(); };
    const auto shownBefore = page.getPathLabel().getText();

    // A cancelled dialog or a folder that is gone: nothing changes.
    for (const auto& result : { juce::File(), library.home.child ("gone"), library.root.getChildFile ("Drones/low.wav") })
    {
        // The third result exists but is a file, so a check for existence alone would let it
        // through.
        page.libraryLocationChosen (result);
        EXPECT_EQ (AppSettings::getInstance().getSamplesRoot(), library.root) << result.getFullPathName();
        EXPECT_EQ (page.getPathLabel().getText(), shownBefore);
        EXPECT_EQ (processor.library.getNumSamplesInFolder ("Drones"), 1);
    }
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (0));

    // The current location: stored as it was, and the library emptied all the same.
    page.libraryLocationChosen (library.root);
    EXPECT_TRUE (savedText().contains (library.root.getFullPathName()));
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Drones"), 0);
    EXPECT_EQ (processor.library.lockedFindSample ("low"), nullptr);
    EXPECT_FALSE (processor.looperEngine.isPadPlaying (0));

    // A new location, with the pad sounding again first.
    ASSERT_TRUE (processor.library.loadSample (library.root.getChildFile ("Drones/low.wav"), { 9 }, "Drones", false));
    processor.looperEngine.setPadFolder (0, "Drones");
    // Sends the opposite of the pad's current state, so that the parameter asks for a change and
    // the pad starts again.
    setTransportParameter (processor, ParameterIds::pad (0, ParameterIds::Pad::playing), ! processor.looperEngine.isPadPlaying (0));
    ASSERT_TRUE (testpump::pumpUntil ([&] { return processor.looperEngine.isPadPlaying (0); }));

    // The name alone has 40 characters, so with any parent path in front the whole exceeds the
    // label's limit and must begin with three dots.
    const auto other = library.home.child ("An Other Library Folder With A Long Name");
    ASSERT_TRUE (other.createDirectory());
    page.libraryLocationChosen (other);
    EXPECT_EQ (AppSettings::getInstance().getSamplesRoot(), other);
    EXPECT_TRUE (savedText().contains (other.getFullPathName()));
    EXPECT_EQ (page.getPathLabel().getText(), SettingsPanel::pathLabelText (other.getFullPathName()));
    EXPECT_TRUE (page.getPathLabel().getText().startsWith ("..."));
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Drones"), 0);
    EXPECT_FALSE (processor.looperEngine.isPadPlaying (0));

    // Audio keeps running on the emptied library.
    testpump::pumpMessages (50);
}
