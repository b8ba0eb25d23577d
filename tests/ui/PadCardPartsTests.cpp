/*
 * Exercises the pieces a pad card is built from: texts, colours and placeholder shares as plain
 * functions, dropped paths against a real library, and button symbols by their painted pixels. The
 * drop tests write sound files to a temporary folder, load them under a pad's folder key and then
 * ask the library what that key holds. The symbol tests paint a button over black and count
 * near-white pixels in fixed areas, so their coordinates hold for the default button size of 26 by
 * 22.
 */
#include "UiTestSupport.h"
#include "TestFiles.h"
#include "library/SampleLibrary.h"
#include "ui/EmojiButtonLookAndFeel.h"
#include "ui/pages/PadCardText.h"
#include "ui/pages/PadDrop.h"

namespace
{
const juce::Colour grey (0xff323232);

juce::Image paintGlyphButton (const juce::String& text, int width = 26, int height = 22)
{
    juce::TextButton button (text);
    button.setLookAndFeel (&EmojiButtonLookAndFeel::get());
    button.setSize (width, height);
    auto image = uitest::paintOver (button, juce::Colours::black);
    button.setLookAndFeel (nullptr);
    return image;
}

int whitePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // The tolerance of 60 lets slightly darkened edge pixels count as white, while the button's
    // grey of 0x32 stays far outside it.
    return uitest::countNear (image, area, juce::Colours::white, 60);
}
} // namespace

TEST (PadCardText, InfoLineTexts)
{
    struct Case
    {
        juce::String name, shown;
    };
    // The limit is 20 characters including the dots: a name of 21 keeps its first 17 and gets
    // three dots, so the result is 20 long again.
    for (const auto& c : { Case { "", "" }, Case { "Kick", "Kick" },
                           Case { "abcdefghijklmnopqrst", "abcdefghijklmnopqrst" },      // 20: whole
                           Case { "abcdefghijklmnopqrstu", "abcdefghijklmnopq..." } })  // 21: cut
        EXPECT_EQ (shortenedSampleName (c.name), c.shown) << c.name;

    EXPECT_EQ (pitchClassListText ({ 0, 4, 7 }), "C, E, G");
    // Pitch classes run from 0 to 11. Values outside are not wrapped, so 12 does not become C and
    // -1 does not become B; each shows as a question mark and keeps its place in the list.
    EXPECT_EQ (pitchClassListText ({ 1, 12, -1, 11 }), "C#, ?, ?, B");
    EXPECT_EQ (pitchClassListText ({}), "");
}

TEST (PadCardText, TranspositionColours)
{
    struct Case
    {
        double semitones;
        bool softened;
        juce::uint32 argb;
    };
    // Zero counts as upward and is green, while even -0.01 is red. Softening changes the alpha
    // from 0xff to 0x59 and leaves the colour itself alone.
    for (const auto& c : { Case { 2.0, false, 0xff44cc44 }, Case { 0.0, false, 0xff44cc44 }, Case { -1.5, false, 0xffcc4444 },
                           Case { 2.0, true, 0x5944cc44 }, Case { -0.01, true, 0x59cc4444 } })
        EXPECT_EQ (transpositionColour (c.semitones, c.softened), juce::Colour (c.argb)) << c.semitones << " " << c.softened;
}

TEST (PadCardText, PlaceholderSharesStayInRangeForAnyHash)
{
    struct Case
    {
        int hash, bar;
        float share;
    };
    // The expected shares are hundredths of hash plus 17 per bar, wrapped into 0 to 99: 50 with
    // bar 1 gives 67, and -250 gives 50. The two int limits catch arithmetic that overflows: the
    // minimum ends in -48 and so gives 52, the maximum with bar 3 gives 47 + 51 = 98.
    for (const auto& c : { Case { 0, 0, 0.0f }, Case { 50, 1, 0.67f }, Case { -1, 0, 0.99f }, Case { -250, 0, 0.5f },
                           Case { std::numeric_limits<int>::min(), 0, 0.52f }, Case { std::numeric_limits<int>::max(), 3, 0.98f } })
        EXPECT_NEAR (placeholderBarShare (c.hash, c.bar), c.share, 1e-6f) << c.hash << " " << c.bar;

    for (const auto& name : { "Kick", "a", "Drone Loop 12", "zzzzzzzzzzzzzzzzz" })
        for (int bar = 0; bar < 80; ++bar)
        {
            const float share = placeholderBarShare (juce::String (name).hashCode(), bar);
            EXPECT_GE (share, 0.0f);
            EXPECT_LT (share, 1.0f);
        }
}

//==================================================================================================
class PadDropTest : public ::testing::Test
{
protected:
    // Writes a mono 440 Hz sine at 48 kHz, 4800 frames being a tenth of a second. A failed write
    // is reported with EXPECT, because ASSERT returns without a value and cannot be used in a
    // function that returns the file.
    juce::File wav (const juce::String& relative, int frames = 4800)
    {
        const auto file = temp.child (relative);
        EXPECT_TRUE (testfiles::writeAudioFile (file, 48000.0, 1, frames, testfiles::sine (440.0, 48000.0)));
        return file;
    }

    // Declared before the library, so the library is destroyed first, while the folder object
    // still exists.
    testfiles::TempFolder temp;
    SampleLibrary library;
};

TEST_F (PadDropTest, WhichDropsTheCardWants)
{
    const auto folder = temp.child ("Folder");
    // The folder has to exist on disk: a path without an audio extension is wanted when it is a
    // real directory, as the "Missing" case shows.
    folder.createDirectory();
    const auto path = [&] (const char* name) { return temp.child (name).getFullPathName(); };

    struct Case
    {
        juce::StringArray paths;
        bool wanted;
    };
    // One wanted path is enough to accept a mixed drop. The relative path is refused in spite of
    // its extension, and an empty list is refused too.
    const Case cases[] = {
        { { path ("x.txt") }, false },
        { { path ("a.WAV") }, true },                     // the file need not exist yet, any letter case
        { { path ("b.flac"), path ("x.txt") }, true },
        { { path ("c.m4a") }, false },                    // nothing decodes it
        { { folder.getFullPathName() }, true },
        { { path ("Missing") }, false },                  // not a folder, no audio extension
        { { "relative.wav" }, false },
        { {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isPadDropWanted (c.paths), c.wanted) << c.paths.joinIntoString (", ");
}

TEST_F (PadDropTest, AFolderWithoutDescriptionGivesItsOwnAudioFiles)
{
    wav ("Drop/a.wav");
    wav ("Drop/b.flac");
    wav ("Drop/sub/c.wav");
    temp.child ("Drop/notes.txt").replaceWithText ("no audio");

    EXPECT_TRUE (loadPadDrop (library, { temp.child ("Drop").getFullPathName() }, padDropFolderKey (2)));
    EXPECT_EQ (padDropFolderKey (2), "UserPad2");
    // The file in the subfolder and the text file are left out, so the folder is read one level
    // deep.
    EXPECT_EQ (library.getSampleNamesInFolder ("UserPad2"), juce::StringArray ({ "a", "b" }));
}

TEST_F (PadDropTest, EachDropAddsToThePadsList)
{
    const auto one = wav ("one.wav"), two = wav ("two.aiff");
    ASSERT_TRUE (loadPadDrop (library, { one.getFullPathName() }, "UserPad0"));
    // The result is true as soon as something was added, so the text path beside the good file
    // does not turn the drop into a failure.
    ASSERT_TRUE (loadPadDrop (library, { two.getFullPathName(), temp.child ("x.txt").getFullPathName() }, "UserPad0"));
    EXPECT_EQ (library.getSampleNamesInFolder ("UserPad0"), juce::StringArray ({ "one", "two" }));

    // The same file again adds nothing.
    EXPECT_FALSE (loadPadDrop (library, { one.getFullPathName() }, "UserPad0"));
}

TEST_F (PadDropTest, FilesHeldByAnotherFolderDoNotCount)
{
    const auto file = wav ("Kit/snare.wav");
    // The sample is first registered under "Kit". Dropping the same file on a pad then neither
    // moves nor copies it: the call reports false and the pad's key stays empty.
    ASSERT_TRUE (library.loadSample (file, {}, "Kit", false));

    EXPECT_FALSE (loadPadDrop (library, { file.getFullPathName() }, "UserPad1"));
    EXPECT_EQ (library.getNumSamplesInFolder ("UserPad1"), 0);

    // A drop of undecodable or missing files loads nothing.
    temp.child ("broken.wav").replaceWithText ("not a wav");
    // Both names carry an audio extension, so the extension alone does not decide the outcome
    // here; the load itself has to fail.
    EXPECT_FALSE (loadPadDrop (library, { temp.child ("broken.wav").getFullPathName(), temp.child ("gone.wav").getFullPathName() },
                               "UserPad1"));
}

//==================================================================================================
TEST (EmojiButtons, DieShowsAFaceWithPipHoles)
{
    const auto image = paintGlyphButton (EmojiButtonLookAndFeel::dieText);
    // The face fills most of its square, the centre pip is a hole.
    EXPECT_GT (whitePixels (image, { 6, 4, 14, 14 }), 80);
    EXPECT_FALSE (uitest::near (image.getPixelAt (13, 11), juce::Colours::white, 60));
    EXPECT_EQ (whitePixels (image, { 0, 0, 4, 22 }), 0) << "nothing outside the symbol";
}

TEST (EmojiButtons, LoopsDifferByTheOneInside)
{
    const auto all = paintGlyphButton (EmojiButtonLookAndFeel::repeatAllText);
    const auto one = paintGlyphButton (EmojiButtonLookAndFeel::repeatOneText);
    // Six pixels around the button's centre, clear of the loop. They are black or grey for the
    // plain loop, and at least two must be white once the 1 is drawn.
    const juce::Rectangle<int> middle (12, 10, 3, 2);

    EXPECT_GT (whitePixels (all, all.getBounds()), 40) << "the loop and its heads";
    EXPECT_EQ (whitePixels (all, middle), 0);
    EXPECT_GT (whitePixels (one, middle), 1) << "the 1";
}

TEST (EmojiButtons, ArrowAndOtherTextsAreDrawnAsText)
{
    EXPECT_GT (whitePixels (paintGlyphButton (EmojiButtonLookAndFeel::nextText), { 4, 4, 18, 14 }), 6);
    EXPECT_GT (whitePixels (paintGlyphButton ("A"), { 4, 4, 18, 14 }), 6);
    // The grey of the button behind the symbol.
    EXPECT_TRUE (uitest::pixelIs (paintGlyphButton ("A"), 2, 11, grey, 8));
}
