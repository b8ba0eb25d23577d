/*
 * Drives the looper page and its single pad cards against a real processor, with sample folders
 * generated on disk. A test acts on a control or a parameter, runs an audio block so that the
 * engine takes the change up, and then lets the user interface catch up before it checks. Page
 * tests pump the message loop until timers have done that, while card tests mostly call
 * refreshFromEngine directly. Layout tests compare exact rectangles, and paint tests compare
 * pixels of the rendered card.
 */
#include "LooperPageTestSupport.h"
#include "ui/EmojiButtonLookAndFeel.h"
#include "ui/FolderSelectorButton.h"
#include "ui/PitchClassPalette.h"
#include "ui/pages/LooperPanel.h"
#include "ui/pages/ORVELAudioProcessorEditor.h"

#include <atomic>
#include <thread>

using loopertest::LooperPageTest;
using ParameterIds::Pad;
using R = juce::Rectangle<int>;

namespace
{
// The fill of the waveform box, the base over which the expected tints are blended.
const juce::Colour grey (0xff323232);
// The symbols are UTF-8 bytes, and JUCE's plain char constructor expects ASCII, so both texts go
// through fromUTF8.
const juce::String playText = juce::String::fromUTF8 ("\xe2\x96\xb6 Play");
const juce::String stopText = juce::String::fromUTF8 ("\xe2\x96\xa0 Stop");
} // namespace

class LooperPanelTest : public LooperPageTest
{
protected:
    // The page refers to the fixture's processor. A test holds it in a local variable, which is
    // destroyed before the fixture and its processor.
    std::unique_ptr<LooperPanel> openPage()
    {
        auto page = std::make_unique<LooperPanel> (processor);
        // The same size the editor gives the page, as TheEditorsLooperTabIsThisPage checks, so the
        // rectangles below hold in the editor too.
        page->setSize (898, 613);
        page->setVisible (true); // as its tab shows it: a hidden page runs no timers
        return page;
    }
};

TEST_F (LooperPanelTest, FourPadsOnTheEditorsPage)
{
    auto page = openPage();
    EXPECT_EQ (page->getMasterStrip().getBounds(), R (8, 44, 64, 561));
    EXPECT_EQ (page->getControlsBar().getBounds(), R (0, 0, 898, 36));
    ASSERT_EQ (page->getNumCards(), 4);
    // The cards share x 80..890 and y 44..605 with gaps of 8. Two columns give (810 - 8) / 2 = 401
    // and two rows give (561 - 8) / 2 = 276, rounded down. The fourth card therefore starts at 80
    // + 401 + 8 = 489 and 44 + 276 + 8 = 328.
    EXPECT_EQ (page->getCard (0)->getBounds(), R (80, 44, 401, 276));
    EXPECT_EQ (page->getCard (3)->getBounds(), R (489, 328, 401, 276));
    EXPECT_FALSE (page->getOverlay().isVisible());
}

TEST_F (LooperPanelTest, TheEditorsLooperTabIsThisPage)
{
    // createEditorIfNeeded hands ownership to the caller, so the unique_ptr deletes the editor at
    // the end of the test.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* window = dynamic_cast<ORVELAudioProcessorEditor*> (editor.get());
    ASSERT_NE (window, nullptr);
    auto* page = dynamic_cast<LooperPanel*> (window->getTabs().getTabContentComponent (1));
    ASSERT_NE (page, nullptr);
    // The page's bounds are relative to the tabbed component; adding its position turns them into
    // editor coordinates.
    EXPECT_EQ (page->getBounds() + window->getTabs().getPosition(), R (1, 86, 898, 613));

    // The editor hands the raw root over; the page reduces it.
    processor.sharedRoot = -3;
    ASSERT_TRUE (testpump::pumpUntil ([&] { return page->getCard (0)->getStepColumn().getStepButton (0)->findColour (juce::TextButton::buttonColourId)
                                                   == accentColourForRoot (9); }));
    // The processor must drop its active editor before that editor is deleted; JUCE's editor
    // destructor asserts that this has happened.
    processor.editorBeingDeleted (editor.get());
}

TEST_F (LooperPanelTest, GridsByPadCount)
{
    auto page = openPage();
    struct Case
    {
        int pads;
        R last;
        int stripMode;
    };
    // The last card shows the grid. With 5 or 6 pads there are three columns of (810 - 16) / 3 =
    // 264, so pad 5 sits in the second column at 80 + 264 + 8 = 352. With 10 or 12 there are four
    // columns of 196 and three rows of 181, so pad 10 starts at 80 + 196 + 8 = 284 and 44 + 2 *
    // 189 = 422.
    for (const auto& c : { Case { 1, R (80, 44, 810, 561), wideStripLayout }, Case { 5, R (352, 328, 264, 276), narrowStripLayout },
                           Case { 6, R (624, 328, 264, 276), narrowStripLayout }, Case { 10, R (284, 422, 196, 181), shortStripLayout },
                           Case { 12, R (692, 422, 196, 181), shortStripLayout } })
    {
        // One page goes through all the counts, so each step also checks that the cards are
        // replaced properly from the previous count.
        page->setPadCount (c.pads);
        ASSERT_EQ (page->getNumCards(), c.pads);
        EXPECT_EQ (processor.padCount, c.pads);
        auto* card = page->getCard (c.pads - 1);
        EXPECT_EQ (card->getBounds(), c.last) << c.pads;
        EXPECT_EQ (card->getStripControls().getLayoutMode(), c.stripMode) << c.pads;
        EXPECT_EQ (card->getPadIndex(), c.pads - 1);
    }
}

TEST_F (LooperPanelTest, PadCountLimitsAndTheOverlay)
{
    // Counts outside 1..12 are limited when the page is built: 0 and -4 show one card, 13 shows
    // twelve.
    for (const auto& [stored, shown] : { std::pair { 0, 1 }, std::pair { -4, 1 }, std::pair { 13, 12 }, std::pair { 7, 7 } })
    {
        processor.padCount = stored;
        EXPECT_EQ (LooperPanel (processor).getNumCards(), shown) << stored;
    }

    processor.padCount = 4;
    auto page = openPage();
    page->setPadCount (4);
    EXPECT_FALSE (page->getOverlay().isVisible()) << "the same count changes nothing";

    page->setPadCount (6);
    EXPECT_TRUE (page->getOverlay().isVisible());
    // Hidden by a delayed call of 200 ms (JUCE's timer thread may run it early while the message
    // thread was busy building the cards).
    ASSERT_TRUE (testpump::pumpUntil ([&] { return ! page->getOverlay().isVisible(); }));
    EXPECT_TRUE (testpump::pumpUntil ([&] { return page->getControlsBar().getPadCountBox().getSelectedId() == 6; }))
        << "the box follows the page";

    // The delayed hide finds no page when it went away in between.
    page->setPadCount (2);
    page.reset();
    testpump::pumpMessages (300);
}

TEST_F (LooperPanelTest, ThePadCountBoxAndARestoredStateReachTheCards)
{
    auto page = openPage();
    auto& box = page->getControlsBar().getPadCountBox();
    // A synchronous notification runs the box's change handler inside this call, so the cards can
    // be checked without pumping.
    box.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (page->getNumCards(), 9);
    EXPECT_EQ (processor.padCount, 9);

    // A saved project with 3 pads, restored while the page is open.
    juce::MemoryBlock state;
    {
        ORVELAudioProcessor other;
        other.padCount = 3;
        other.getStateInformation (state);
    }
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (processor.padCount, 3);
    // The restore changes the processor's count at once, but the open page follows only when
    // messages are pumped.
    ASSERT_TRUE (testpump::pumpUntil ([&] { return page->getNumCards() == 3; }));
    EXPECT_EQ (box.getSelectedId(), 3);
    // Three pads fill a single row over the full height; the third starts at 80 + 2 * (264 + 8) =
    // 624.
    EXPECT_EQ (page->getCard (2)->getBounds(), R (624, 44, 264, 561));
}

//==================================================================================================
class PadCardTest : public LooperPageTest
{
protected:
    // Root 19 is given unreduced and wraps to pitch class 7, which is why the fixture's accent is
    // the one for root 7.
    PadCardTest()
    {
        card.setRootPitchClass (19);
        card.setSize (401, 276);
        card.setVisible (true); // hidden, it polls nothing
    }

    // One block, then the card's poll.
    void blockAndRefresh()
    {
        block();
        card.refreshFromEngine();
    }

    // Painted over opaque black, so that translucent parts of the card have a known colour beneath
    // them.
    juce::Image paintCard() { return uitest::paintOver (card, juce::Colours::black); }

    PadCard card { 0, processor };
    const juce::Colour accent = accentColourForRoot (7);
};

TEST_F (PadCardTest, LayoutInButtonsMode)
{
    // Margins and gaps are 4 pixels. The folder button ends at 24, so the step column starts at
    // 28. It ends at 246, the strip follows at 250, and 250 + 22 leaves 4 pixels to the card's
    // lower edge at 276.
    EXPECT_EQ (card.getFolderButton().getBounds(), R (4, 4, 393, 20));
    EXPECT_EQ (card.getStepColumn().getBounds(), R (4, 28, 30, 218));
    EXPECT_EQ (card.getWaveformBox(), R (34, 46, 367, 60));
    EXPECT_EQ (card.getInfoLine(), R (34, 28, 363, 18));
    EXPECT_EQ (card.getNoteSourceBox().getBounds(), R (126, 108, 271, 22));
    EXPECT_EQ (card.getPlayButton().getBounds(), R (38, 156, 359, 90));
    EXPECT_EQ (card.getVolumeSlider().getBounds(), R (38, 134, 359, 18));
    EXPECT_EQ (card.getStripControls().getBounds(), R (4, 250, 393, 22));
    EXPECT_EQ (card.getStripControls().getLayoutMode(), wideStripLayout);

    // Keyboard mode needs a second strip row: the card gives it room within 33 ms.
    set (ParameterIds::pad (0, Pad::control), 1.0f);
    ASSERT_TRUE (testpump::pumpUntil ([&] { return card.getStripControls().getHeight() == 47; }));
    // The strip grows upwards by 25, from 22 to 47, with its lower edge kept at 272. The step
    // column loses the same 25: 218 - 25 = 193.
    EXPECT_EQ (card.getStripControls().getBounds(), R (4, 225, 393, 47));
    EXPECT_EQ (card.getStepColumn().getBounds(), R (4, 28, 30, 193));
}

TEST_F (PadCardTest, InitialStateAndBindings)
{
    EXPECT_EQ (card.getPlayButton().getButtonText(), playText);
    EXPECT_EQ (card.getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4a5f4a));
    EXPECT_EQ (card.getPlayButton().findColour (juce::TextButton::textColourOffId), juce::Colour (0xffb0e0b0));
    EXPECT_EQ (card.getModeButton().getButtonText(), EmojiButtonLookAndFeel::repeatOneText);
    EXPECT_EQ (card.getModeButton().getTooltip(), "Loop mode: repeat current sample");
    EXPECT_EQ (card.getNextButton().getButtonText(), EmojiButtonLookAndFeel::nextText);
    EXPECT_EQ (card.getRandomButton().getButtonText(), EmojiButtonLookAndFeel::dieText);
    EXPECT_EQ (&card.getRandomButton().getLookAndFeel(), &EmojiButtonLookAndFeel::get());
    EXPECT_EQ (card.getFolderButton().getButtonText(), "Select folder...");

    // Item ids are the parameter value plus one, because JUCE reserves id 0 for no selection.
    // Chord is value 1 and id 2; choosing id 1 below stores 0.
    EXPECT_EQ (card.getNoteSourceBox().getSelectedId(), 2) << "Chord by default";
    card.getNoteSourceBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::noteSource)), 0.0f);
    card.getVolumeSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (plain (ParameterIds::pad (0, Pad::volume)), 0.25f);
}

TEST_F (PadCardTest, PlayAndModeButtons)
{
    makeFolder ("Loops", { { "c major", { 0, 4, 7 } }, { "d minor", { 2, 5, 9 } } });
    bindPad (0, "Loops");
    blockAndRefresh();
    EXPECT_EQ (card.getFolderName(), "Loops");
    // The number in brackets is the folder's sample count.
    EXPECT_EQ (card.getFolderButton().getButtonText(), "Loops (2)");

    // The click itself only has to set the parameter. The pad starts in the next block, and the
    // button's text and colours change when the card is refreshed after it.
    card.getPlayButton().onClick();
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::playing)), 1.0f);
    blockAndRefresh();
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (0));
    EXPECT_EQ (card.getPlayButton().getButtonText(), stopText);
    EXPECT_EQ (card.getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff5a3a3a));
    EXPECT_EQ (card.getPlayButton().findColour (juce::TextButton::textColourOffId), juce::Colour (0xffe0b0b0));

    card.getPlayButton().onClick();
    blockAndRefresh();
    EXPECT_FALSE (processor.looperEngine.isPadPlaying (0));
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::playing)), 0.0f);
    EXPECT_EQ (card.getPlayButton().getButtonText(), playText);

    // Unlike play, the repeat mode reaches the engine and the button at once, with no block in
    // between.
    card.getModeButton().onClick();
    EXPECT_EQ (processor.looperEngine.getPadRepeatMode (0), 1);
    EXPECT_EQ (card.getModeButton().getButtonText(), EmojiButtonLookAndFeel::repeatAllText);
    EXPECT_EQ (card.getModeButton().getTooltip(), "Iterate mode: advance to next sample when done");
    EXPECT_EQ (card.getModeButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4488aa));
    card.getModeButton().onClick();
    EXPECT_EQ (processor.looperEngine.getPadRepeatMode (0), 0);
    // Going back removes the colour override instead of setting another colour, so the button
    // again uses the one from its look.
    EXPECT_FALSE (card.getModeButton().isColourSpecified (juce::TextButton::buttonColourId));
}

TEST_F (PadCardTest, PlayStartsAPadWhoseFlagWasLeftOn)
{
    // A start refused for want of samples leaves the flag on; the next press still starts.
    set (ParameterIds::pad (0, Pad::playing), 1.0f);
    // The pad has no folder yet, so the engine cannot start it although the flag is on.
    blockAndRefresh();
    ASSERT_FALSE (processor.looperEngine.isPadPlaying (0));

    makeFolder ("Loops", { { "tone", { 0 } } });
    bindPad (0, "Loops");
    // A press that merely inverted the flag would switch it off here. The press has to go by
    // whether the pad really plays, and leave the flag at 1.
    card.getPlayButton().onClick();
    blockAndRefresh();
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (0));
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::playing)), 1.0f);
}

TEST_F (PadCardTest, NextAndRandomMoveThroughTheFolder)
{
    makeFolder ("Loops", { { "a", { 0 } }, { "b", { 4 } }, { "c", { 7 } } });
    bindPad (0, "Loops");
    blockAndRefresh();
    // Which sample comes first is not fixed, so the test remembers the name and later expects only
    // a different one.
    const auto first = card.getSampleName();
    EXPECT_TRUE (juce::StringArray ({ "a", "b", "c" }).contains (first));

    card.getNextButton().onClick();
    blockAndRefresh();
    EXPECT_NE (card.getSampleName(), first);

    card.getRandomButton().onClick();
    blockAndRefresh();
    // A random pick may land on the current sample again, so only membership in the folder is
    // checked.
    EXPECT_TRUE (juce::StringArray ({ "a", "b", "c" }).contains (card.getSampleName()));
}

TEST_F (PadCardTest, InfoLineFollowsTheSample)
{
    // Eb major fits C major's scale at +2 and its chord (C E G B) at -3.
    makeFolder ("Triads", { { "eb", { 3, 7, 10 } } });
    bindPad (0, "Triads");

    // Shown over the card's background; a pad shifted beyond +8 semitones in all is softened.
    const juce::Colour background (0xff1a1a24);
    struct Case
    {
        int noteSource, globalTranspose;
        double transposition;
        juce::uint32 argb;
        bool softened;
    };
    // Note source 1 fits to the chord and 0 to the scale. In the last case the pad's own +2 and
    // the global +8 make 10 semitones, beyond the limit of 8. The text then keeps its green but
    // drops to alpha 0x59, about 35%.
    for (const auto& c : { Case { 1, 0, -3.0, 0xffcc4444, false }, Case { 0, 0, 2.0, 0xff44cc44, false },
                           Case { 0, 8, 2.0, 0x5944cc44, true } })
    {
        set (ParameterIds::pad (0, Pad::noteSource), (float) c.noteSource);
        set (ParameterIds::globalTranspose, (float) c.globalTranspose);
        card.getPlayButton().onClick();
        blockAndRefresh();
        blockAndRefresh();
        EXPECT_EQ (card.getSampleName(), "eb");
        EXPECT_EQ (card.getPitchClasses(), (std::vector<int> { 3, 7, 10 }));
        // This value is the pad's own shift without the global transpose: it stays 2 in the last
        // case, although the total is 10.
        EXPECT_DOUBLE_EQ (processor.looperEngine.getPadTransposition (0), c.transposition);
        EXPECT_EQ (processor.looperEngine.getPadSoftenDb (0) < -6.0f, c.softened);

        const auto image = uitest::paintOver (card, background);
        const auto info = card.getInfoLine();
        // The transposition text has a field 56 pixels wide that ends 4 pixels before the right
        // end of the info line.
        const R transpositionArea (info.getRight() - 56 - 4, info.getY(), 56, info.getHeight());
        EXPECT_GT (uitest::countNear (image, transpositionArea, background.overlaidWith (juce::Colour (c.argb)), 4), 3)
            << c.noteSource << " " << c.globalTranspose;

        // Stops the pad, so that the next case begins with a fresh start under its own settings;
        // the same button would otherwise stop it there.
        card.getPlayButton().onClick();
        blockAndRefresh();
    }
}

TEST_F (PadCardTest, PitchClassesAreReadEvenWhileTheAudioThreadHoldsTheLibrary)
{
    makeFolder ("Loops", { { "tone", { 0, 4 } } });
    bindPad (0, "Loops");
    block();

    // The refresh waits for the lock instead of giving up once.
    std::atomic<bool> held { false };
    std::thread holder ([&]
    {
        const juce::SpinLock::ScopedLockType lock (processor.library.lock);
        // Set only once the lock is taken. The test waits for it, so the refresh is sure to meet a
        // held lock and not to run before the thread has got that far.
        held = true;
        juce::Thread::sleep (30);
    });
    while (! held)
        juce::Thread::yield();
    card.refreshFromEngine();
    // The thread must be joined before its object goes out of scope; destroying a joinable
    // std::thread ends the program.
    holder.join();
    EXPECT_EQ (card.getPitchClasses(), (std::vector<int> { 0, 4 }));
}

TEST_F (PadCardTest, WaveformProgressAndPlaceholder)
{
    // A one-second tone: half of it plays in about 94 blocks.
    makeFolder ("Loops", { { "tone", { 0 } } });
    bindPad (0, "Loops");
    card.getPlayButton().onClick();
    // 48000 frames / 256 = 187.5 blocks for the whole tone. The limit of 2000 ends the loop when
    // the pad never reaches the middle, and the assertion below then reports it.
    for (int i = 0; i < 2000 && ! (processor.looperEngine.getCurrentVoice (0)->getPlayPositionFraction() >= 0.5f); ++i)
        block();
    card.refreshFromEngine();
    // One block advances the position by about 0.0053, so the first value at or past 0.5 is within
    // the tolerance.
    ASSERT_NEAR (card.getProgress(), 0.5f, 0.01f);

    const auto box = card.getWaveformBox().reduced (4);
    // The playhead stands at the played share of the box's inner width, and its x is worked out
    // from the card's own progress, not from an assumed 0.5.
    const int edge = box.getX() + juce::roundToInt (card.getProgress() * (float) box.getWidth());
    auto image = paintCard();
    EXPECT_TRUE (uitest::pixelIs (image, edge - 1, box.getY() + 1, accent, 4)) << "the playhead";
    // The played part has the accent at alpha 0x4c over the grey. Row 1 of the box is used because
    // the waveform's bars do not reach that high.
    EXPECT_TRUE (uitest::pixelIs (image, box.getX() + 10, box.getY() + 1, grey.overlaidWith (accent.withAlpha ((juce::uint8) 0x4c)), 4));
    EXPECT_TRUE (uitest::pixelIs (image, box.getRight() - 10, box.getY() + 1, grey, 4)) << "not played yet";
    // The card's outline is the accent while the pad plays.
    EXPECT_TRUE (uitest::pixelIs (image, 0, 100, accent, 4));

    // The overview's bars are nearly continuous; the placeholder's leave 2 px gaps every 5 px.
    const juce::Colour placeholderBar = grey.overlaidWith (accent.withAlpha ((juce::uint8) 0x80));
    // Rounds down to a multiple of 5 from the box's left edge. With the box at x 38..397: 377 - 38
    // = 339, the remainder is 4, and the bar starts at 373. It covers 373..375, and 376 and 377
    // are the gap.
    const int right = box.getRight() - 20 - (box.getRight() - 20 - box.getX()) % 5; // a placeholder bar starts here
    EXPECT_FALSE (uitest::near (image.getPixelAt (right + 3, box.getCentreY()), grey, 4)) << "an overview bar";

    // The test now holds the library's lock on its own thread. A JUCE SpinLock is not re-entrant,
    // so painting must only try the lock and fall back to the placeholder; waiting for it would
    // never end.
    const juce::SpinLock::ScopedLockType busy (processor.library.lock);
    image = paintCard();
    EXPECT_TRUE (uitest::pixelIs (image, right + 1, box.getCentreY(), placeholderBar, 6));
    EXPECT_TRUE (uitest::pixelIs (image, right + 3, box.getCentreY(), grey, 6)) << "a gap between placeholder bars";
}

TEST_F (PadCardTest, WithoutASampleTheCardAsksForADrop)
{
    auto image = paintCard();
    // Row 26 lies between the folder button, which ends at 24, and the row that begins at 28, so
    // only the card's background shows there.
    EXPECT_TRUE (uitest::pixelIs (image, 200, 26, juce::Colour (0xff1a1a24)));
    EXPECT_TRUE (uitest::pixelIs (image, 0, 100, juce::Colour (0xff1a1a24).overlaidWith (juce::Colour (0x1affffff)), 3));
    const auto box = card.getWaveformBox().reduced (4);
    EXPECT_GT (uitest::countNear (image, box, juce::Colour (0xff323232).overlaidWith (juce::Colour (0x80ffffff)), 40), 10);

    card.fileDragEnter ({}, 10, 10);
    EXPECT_TRUE (card.isDragHovering());
    image = paintCard();
    // While files hover, the background is the accent at alpha 0x33 directly over what lies behind
    // the card, here black; the usual dark fill is not drawn beneath it.
    EXPECT_TRUE (uitest::pixelIs (image, 200, 26, juce::Colours::black.overlaidWith (accent.withAlpha ((juce::uint8) 0x33)), 3));
    EXPECT_TRUE (uitest::pixelIs (image, 1, 100, accent, 3)) << "a 2 px outline";
    EXPECT_GT (uitest::countNear (image, box, accent, 40), 10) << "Drop to load";
    card.fileDragExit ({});
    EXPECT_FALSE (card.isDragHovering());
}

TEST_F (PadCardTest, ChoosingAFolder)
{
    makeFolder ("Keys", { { "k1", { 0 } }, { "k2", { 7 } } });
    makeFolder ("Pads", { { "p1", { 0 } } });

    card.chooseFolder ("Keys");
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Keys"), 2) << "loaded on first choice";
    EXPECT_EQ (processor.looperEngine.getPadFolder (0), "Keys");
    EXPECT_EQ (card.getFolderButton().getButtonText(), "Keys (2)");

    // A playing pad that gets another folder stops, and so does its flag.
    card.getPlayButton().onClick();
    blockAndRefresh();
    ASSERT_TRUE (processor.looperEngine.isPadPlaying (0));
    card.chooseFolder ("Pads");
    blockAndRefresh();
    EXPECT_FALSE (processor.looperEngine.isPadPlaying (0));
    EXPECT_EQ (plain (ParameterIds::pad (0, Pad::playing)), 0.0f);
    EXPECT_EQ (card.getSampleName(), "p1");

    // The folder shown changes nothing; a folder loaded before is not loaded again.
    card.chooseFolder ("Pads");
    card.chooseFolder ("");
    EXPECT_EQ (processor.looperEngine.getPadFolder (0), "Pads");
    // The folder on disk now has a third sample. The count stays at 2 because choosing "Keys"
    // again uses what the library already holds.
    makeFolder ("Keys", { { "k1", { 0 } }, { "k2", { 7 } }, { "k3", { 4 } } });
    card.chooseFolder ("Keys");
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("Keys"), 2);
}

TEST_F (PadCardTest, DropsFillThePadAndPlayIt)
{
    const auto drop = home.child ("Drop");
    ASSERT_TRUE (testfiles::writeWav (drop.getChildFile ("a.wav"), loopertest::rate, 1, 4800, testfiles::sine (220.0, loopertest::rate)));
    ASSERT_TRUE (testfiles::writeAudioFile (drop.getChildFile ("b.flac"), loopertest::rate, 1, 4800, testfiles::sine (330.0, loopertest::rate)));
    // A file in a subfolder: the sample lists below hold only "a" and "b", as a dropped folder is
    // not searched any deeper.
    ASSERT_TRUE (testfiles::writeWav (drop.getChildFile ("sub/c.wav"), loopertest::rate, 1, 4800, testfiles::sine (440.0, loopertest::rate)));

    EXPECT_FALSE (card.isInterestedInFileDrag ({ home.child ("x.txt").getFullPathName() }));
    // No such file was written. The name's extension alone decides, and its case does not matter.
    EXPECT_TRUE (card.isInterestedInFileDrag ({ home.child ("a.WAV").getFullPathName() }));
    EXPECT_TRUE (card.isInterestedInFileDrag ({ drop.getFullPathName() }));

    // Onto a stopped pad: it plays its new list.
    PadCard third (2, processor);
    third.fileDragEnter ({ drop.getFullPathName() }, 5, 5);
    third.filesDropped ({ drop.getFullPathName() }, 5, 5);
    EXPECT_FALSE (third.isDragHovering());
    block();
    third.refreshFromEngine();
    EXPECT_EQ (processor.looperEngine.getPadFolder (2), "UserPad2");
    EXPECT_EQ (processor.looperEngine.getPadSampleNames (2), juce::StringArray ({ "a", "b" }));
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (2));
    EXPECT_EQ (plain (ParameterIds::pad (2, Pad::playing)), 1.0f);
    EXPECT_EQ (third.getFolderButton().getButtonText(), "UserPad2 (2)");

    // Onto a playing pad: it goes on playing, with the new file added to its list.
    const auto more = home.child ("more.ogg");
    ASSERT_TRUE (testfiles::writeAudioFile (more, loopertest::rate, 1, 4800, testfiles::sine (550.0, loopertest::rate)));
    // The new file joins the existing list instead of replacing it, and the playing flag must not
    // be toggled by the drop.
    third.filesDropped ({ more.getFullPathName() }, 5, 5);
    block();
    third.refreshFromEngine();
    EXPECT_EQ (processor.looperEngine.getPadSampleNames (2), juce::StringArray ({ "a", "b", "more" }));
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (2));
    EXPECT_EQ (plain (ParameterIds::pad (2, Pad::playing)), 1.0f);
    EXPECT_EQ (third.getFolderButton().getButtonText(), "UserPad2 (3)");
}

TEST_F (PadCardTest, FilesHeldByAnotherFolderLeaveThePadAsItWas)
{
    makeFolder ("Loops", { { "tone", { 0 } } });
    bindPad (0, "Loops");
    card.getPlayButton().onClick();
    blockAndRefresh();

    // The first file already belongs to the library's folder "Loops" and the second is no audio
    // file. That leaves nothing to add, so the pad keeps its folder, goes on playing, and its own
    // list "UserPad0" stays empty.
    card.filesDropped ({ root.getChildFile ("Loops/tone.wav").getFullPathName(), home.child ("x.txt").getFullPathName() }, 5, 5);
    block();
    EXPECT_EQ (processor.looperEngine.getPadFolder (0), "Loops");
    EXPECT_TRUE (processor.looperEngine.isPadPlaying (0));
    EXPECT_EQ (processor.library.getNumSamplesInFolder ("UserPad0"), 0);
}
