/*
 * Checks the fonts, colour table and drawn output of the shared look. Some tests call its drawing
 * methods straight onto a transparent image. Others attach it to a component through Styled, paint
 * the whole component with uitest::paint and compare single pixels or counts of nearly matching
 * pixels. The accent depends on the root pitch class, so a test sets the root before it paints and
 * takes the expected colour from accentColourForRoot. The look is declared ahead of the components
 * that use it, so that it outlives them.
 */
#include "UiTestSupport.h"
#include "ui/InterFonts.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/PitchClassPalette.h"

using uitest::pixelIs;

namespace
{
// A component whose look is the given one for its whole life.
template <typename ComponentType>
struct Styled : ComponentType
{
    // The arguments go to the base constructor first and the look is attached afterwards. The base
    // is therefore built under the default look and learns of the given one by JUCE's
    // look-and-feel change callback.
    template <typename... Args>
    explicit Styled (juce::LookAndFeel& look, Args&&... args) : ComponentType (std::forward<Args> (args)...)
    {
        // The base class depends on the template parameter, so its members are only found through
        // this->.
        this->setLookAndFeel (&look);
    }
    // JUCE components do not own their look. Detaching it here keeps the component from referring
    // to the look when that is destroyed later.
    ~Styled() override { this->setLookAndFeel (nullptr); }
};
} // namespace

TEST (InterFonts, BothFacesComeFromTheEmbeddedData)
{
    const auto& fonts = InterFonts::get();
    // An assertion rather than an expectation, because the lines below dereference the typeface
    // pointers.
    ASSERT_TRUE (fonts.isLoaded());
    EXPECT_EQ (fonts.regularTypeface->getName(), "Inter");
    EXPECT_EQ (fonts.boldTypeface->getName(), "Inter");
    EXPECT_EQ (fonts.boldTypeface->getStyle(), "Bold");
    EXPECT_EQ (fonts.musicSignTypeface->getName(), "DejaVu Sans");
    // Repeated calls must return the same object, since other tests compare typeface pointers
    // taken from separate get() calls.
    EXPECT_EQ (&InterFonts::get(), &fonts);
}

TEST (InterFonts, FontsCarryHeightKerningAndFace)
{
    for (float height : { 9.0f, 11.0f, 20.0f })
    {
        const auto regular = InterFonts::regular (height);
        const auto bold = InterFonts::bold (height);
        EXPECT_FLOAT_EQ (regular.getHeight(), height);
        // The kerning factor is a proportion of the font height, so the same -0.005 means -0.1
        // pixels at height 20 and -0.045 at height 9.
        EXPECT_FLOAT_EQ (regular.getExtraKerningFactor(), -0.005f);
        EXPECT_FLOAT_EQ (bold.getExtraKerningFactor(), -0.005f);
        // Compares the typeface objects, not their names: both faces are called "Inter", so a name
        // could not tell regular from bold.
        EXPECT_EQ (regular.getTypefacePtr(), InterFonts::get().regularTypeface);
        EXPECT_EQ (bold.getTypefacePtr(), InterFonts::get().boldTypeface);
        EXPECT_GT (bold.getStringWidthFloat ("Mote Garden"), regular.getStringWidthFloat ("Mote Garden"));
    }
}

TEST (InterFonts, MusicSignsHaveRealGlyphs)
{
    // Inter lacks the flat and sharp signs; the sign face draws them with ink.
    juce::GlyphArrangement glyphs;
    // The text is the single character U+266D, the flat sign, set with its baseline at y = 20.
    glyphs.addLineOfText (InterFonts::musicSigns (20.0f), juce::String::charToString ((juce::juce_wchar) 0x266d), 0.0f, 20.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    EXPECT_FALSE (outline.isEmpty());
    // A width above 2 pixels rules out a mere sliver at this font height.
    EXPECT_GT (outline.getBounds().getWidth(), 2.0f);
}

TEST (ORVELLookAndFeel, AccentFollowsTheRootPitchClass)
{
    ORVELLookAndFeel look;
    // A look whose root was never set must already have a usable accent.
    EXPECT_EQ (look.getAccentColour(), juce::Colour (0xffff496d));

    // Roots outside 0..11 wrap to a pitch class, also below zero: 14 - 12 = 2 and -13 + 24 = 11.
    // The plain C++ remainder of -13 by 12 is -1, which would be no valid palette index.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 7, 7 }, { 11, 11 }, { 12, 0 }, { 14, 2 }, { -1, 11 }, { -13, 11 }, { -24, 0 } };
    for (const auto& [root, pitchClass] : cases)
    {
        look.setRootPitchClass (root);
        EXPECT_EQ (look.getRootPitchClass(), pitchClass) << root;
        EXPECT_EQ (look.getAccentColour(), juce::Colour (pitchClassPalette[(size_t) pitchClass])) << root;
    }
}

TEST (ORVELLookAndFeel, ColourTable)
{
    ORVELLookAndFeel look;
    // Values are ARGB with alpha first: 0x806496ff is a half transparent blue, and 0x00000000
    // draws nothing at all.
    const std::pair<int, juce::uint32> cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff0a0a0f },
        { juce::ComboBox::outlineColourId, 0x00000000 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x806496ff },
        { juce::TextEditor::backgroundColourId, 0xff1a1a24 },
        { juce::TextEditor::outlineColourId, 0x33ffffff },
        { juce::ScrollBar::thumbColourId, 0xff6d5fbf },
        { juce::TabbedButtonBar::frontTextColourId, 0xff000000 },
        { juce::ToggleButton::tickDisabledColourId, 0x80ffffff },
    };
    for (const auto& [id, argb] : cases)
        EXPECT_EQ (look.findColour (id), juce::Colour (argb)) << std::hex << id;
}

TEST (ORVELLookAndFeel, FrontTabIsFilledWithTheAccent)
{
    // Root -1 stands for pitch class 11, so the wrapped root is checked in a drawn tab as well.
    for (int root : { 0, 7, -1 })
    {
        ORVELLookAndFeel look;
        look.setRootPitchClass (root);

        Styled<juce::TabbedComponent> tabs (look, juce::TabbedButtonBar::TabsAtTop);
        juce::Component first, second;
        // The last argument, false, leaves ownership of the page with the test; the two pages live
        // on the stack and must not be deleted by the tabs.
        tabs.addTab ("Emitter", juce::Colour (0xff1a1a24), &first, false);
        tabs.addTab ("Looper", juce::Colour (0xff1a1a24), &second, false);
        tabs.setBounds (0, 0, 400, 200);

        const auto image = uitest::paint (tabs);
        // Button bounds are relative to the button bar. With the tabs at the top the bar starts at
        // the component's origin, so they also serve as image coordinates.
        auto* front = tabs.getTabbedButtonBar().getTabButton (0);
        auto* back = tabs.getTabbedButtonBar().getTabButton (1);
        ASSERT_NE (front, nullptr);
        // Near the top-left corner of each tab, away from its outline and label.
        const auto frontPoint = front->getBounds().getTopLeft() + juce::Point<int> (4, 4);
        const auto backPoint = back->getBounds().getTopLeft() + juce::Point<int> (4, 4);
        // The first tab added becomes the current one, so no selection is needed for tab 0 to be
        // the front tab.
        EXPECT_TRUE (pixelIs (image, frontPoint.x, frontPoint.y, accentColourForRoot (root))) << root;
        // The back tab is drawn in 0xff323232 although it was added with 0xff1a1a24: the look does
        // not fill it with the tab's own colour.
        EXPECT_TRUE (pixelIs (image, backPoint.x, backPoint.y, juce::Colour (0xff323232))) << root;
    }
}

TEST (ORVELLookAndFeel, FlatSliderShowsProgressAndValueText)
{
    ORVELLookAndFeel look;
    look.setRootPitchClass (7);
    // NoTextBox leaves the whole 200 x 20 area to the bar, so the value text seen below comes from
    // the look.
    Styled<juce::Slider> slider (look, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5, juce::dontSendNotification);
    slider.setBounds (0, 0, 200, 20);

    EXPECT_EQ (ORVELLookAndFeel::sliderValueText (slider), "50%");

    const auto image = uitest::paint (slider);
    // At 0.5 the fill ends near x = 100. The samples at x = 20 and x = 180 lie well to either side
    // of that, and row 3 and both columns keep clear of the centred text.
    EXPECT_TRUE (pixelIs (image, 20, 3, accentColourForRoot (7)));
    EXPECT_TRUE (pixelIs (image, 180, 3, juce::Colour (0xff1a1a24)));
    EXPECT_GT (uitest::countNear (image, { 80, 0, 40, 20 }, juce::Colours::white, 40), 0); // the text
}

TEST (ORVELLookAndFeel, SliderValueTexts)
{
    struct Case
    {
        double minimum, maximum, value;
        const char* suffix;
        const char* text;
    };
    // Without a suffix the text is the position within the range as a percentage: 0 in -1..1 is (0
    // + 1) / 2 = 50%, and 0.004 in 0..1 is 0.4%, shown as 0%. With a suffix it is the value itself
    // followed by the suffix exactly as given, so " ms" brings its own space and "ms" has none.
    const Case cases[] = {
        { 0.0, 1.0, 0.5, "", "50%" },
        { 0.0, 1.0, 0.004, "", "0%" },
        { -1.0, 1.0, 0.0, "", "50%" },
        { 0.0, 2000.0, 150.0, " ms", "150.000 ms" },
        { 0.0, 10.0, 2.5, "ms", "2.500ms" },
        { -12.0, 12.0, 3.0, " st", "3 st" },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        // The semitone case gets an interval of 1, which leaves no decimals: "3 st". The others
        // have interval 0, a continuous range, and those with a suffix show three decimals.
        slider.setRange (c.minimum, c.maximum, juce::String (c.suffix) == " st" ? 1.0 : 0.0);
        slider.setTextValueSuffix (c.suffix);
        slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (ORVELLookAndFeel::sliderValueText (slider), c.text) << c.value << c.suffix;
    }
}

TEST (ORVELLookAndFeel, TextButtonFontDependsOnHeight)
{
    ORVELLookAndFeel look;
    juce::TextButton button;
    // Heights 25 and 24 lie on the two sides of the step from the large font to the small one.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 25).getHeight(), 13.0f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 24).getHeight(), 10.0f);
    EXPECT_EQ (look.getTextButtonFont (button, 25).getTypefacePtr(), InterFonts::get().regularTypeface);
}

TEST (ORVELLookAndFeel, ButtonBackgroundByState)
{
    ORVELLookAndFeel look;
    Styled<juce::TextButton> button (look);
    button.setBounds (0, 0, 60, 30);

    // Each call draws into a new transparent image, so the centre pixel holds the fill alone,
    // alpha included. The state is passed as flags, which needs no real mouse.
    const auto fillFor = [&] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 60, 30, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, juce::Colour (0xff323232), highlighted, down);
        return image.getPixelAt (30, 15);
    };

    EXPECT_TRUE (uitest::near (fillFor (false, false), juce::Colour (0xff323232)));
    EXPECT_TRUE (uitest::near (fillFor (true, false), juce::Colour (0xff444444)));
    // Both flags are set here, as when the mouse presses the button it is over: the darker pressed
    // fill must win over the brighter hover fill.
    EXPECT_TRUE (uitest::near (fillFor (true, true), juce::Colour (0xff222222)));

    juce::Component parent;
    parent.addAndMakeVisible (button);
    // A JUCE component counts as disabled when its parent is. The button's own flag stays on, so
    // this shows that the look asks for the effective state; the fill then drops to half alpha.
    parent.setEnabled (false);
    EXPECT_TRUE (uitest::near (fillFor (false, false), juce::Colour (0x80323232)));
    parent.removeChildComponent (&button);
}

TEST (ORVELLookAndFeel, TickBoxOutlineAndMarkByEnabledState)
{
    ORVELLookAndFeel look;
    look.setRootPitchClass (4);

    for (bool enabled : { true, false })
    {
        Styled<juce::ToggleButton> toggle (look, "Stutter");
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.setEnabled (enabled);
        toggle.setBounds (0, 0, 120, 30);

        const auto image = uitest::paint (toggle);
        const auto outline = enabled ? juce::Colours::white : juce::Colour (0x80ffffff);
        const auto mark = enabled ? accentColourForRoot (4) : juce::Colour (0x80ffffff);
        // The box spans x 4..20.5, y 6.75..23.25; its left edge is 2 pixels wide.
        EXPECT_TRUE (pixelIs (image, 4, 15, outline)) << enabled;
        // The box's top edge starts at y = 6.75, so row 7 is the first one that the outline covers
        // completely.
        EXPECT_TRUE (pixelIs (image, 12, 7, outline)) << enabled;
        // The area covers x 7..17 and y 10..20, inside the 2 pixel outline. That matters for the
        // disabled box, whose outline and mark share one colour: outline pixels must not be
        // counted as the mark.
        EXPECT_GT (uitest::countNear (image, { 7, 10, 11, 11 }, mark, 10), 4) << enabled;
        if (enabled)
        {
            EXPECT_EQ (uitest::countNear (image, { 7, 10, 11, 11 }, juce::Colour (0x80ffffff), 10), 0);
        }
    }
}

TEST (ORVELLookAndFeel, ComboBoxFillArrowAndFocus)
{
    ORVELLookAndFeel look;
    look.setRootPitchClass (9);
    Styled<juce::ComboBox> box (look);
    box.setBounds (0, 0, 120, 24);

    const auto image = uitest::paint (box);
    EXPECT_TRUE (pixelIs (image, 2, 2, juce::Colour (0xff323232)));
    // Arrow: k = 8, c = 12, corners (104, 9), (112, 9), (108, 15).
    EXPECT_TRUE (pixelIs (image, 108, 11, juce::Colours::white, 20));
    // Four pixels left of the arrow's left corner at x = 104, so the plain fill must show again.
    EXPECT_TRUE (pixelIs (image, 100, 11, juce::Colour (0xff323232)));

    juce::Image focused (juce::Image::ARGB, 120, 24, true);
    {
        juce::Graphics g (focused);
        // The true is JUCE's isButtonDown argument, which must give the darker fill. The four
        // zeros are the button rectangle; the drawing has to manage with an empty one.
        look.drawComboBox (g, 120, 24, true, 0, 0, 0, 0, box);
    }
    EXPECT_TRUE (pixelIs (focused, 2, 12, juce::Colour (0xff222222)));
}

TEST (ORVELLookAndFeel, ScrollbarThumbAndFontsAndSizes)
{
    ORVELLookAndFeel look;
    EXPECT_EQ (look.getDefaultScrollbarWidth(), 6);

    juce::ScrollBar bar (true);
    juce::Image image (juce::Image::ARGB, 10, 100, true);
    {
        juce::Graphics g (image);
        // The thumb starts at 20 and is 40 long, so it covers about y 20..60 of the 100 pixel
        // track. Row 40 is its middle and row 5 lies on the bare track.
        look.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 40, false, false);
    }
    EXPECT_TRUE (pixelIs (image, 5, 40, juce::Colour (0xff6d5fbf)));
    EXPECT_EQ (image.getPixelAt (0, 40).getAlpha(), 0);   // inset by one pixel
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);    // the track is transparent

    juce::Label label;
    juce::ComboBox combo;
    // This label still has JUCE's default font, which the look replaces with its own at height 11.
    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 11.0f);
    EXPECT_EQ (look.getLabelFont (label).getTypefacePtr(), InterFonts::get().regularTypeface);
    // A font the owner set stays: the notes of a page at 9, a default face at 10.
    label.setFont (InterFonts::regular (9.0f));
    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 9.0f);
    label.setFont (juce::Font (10.0f));
    EXPECT_FLOAT_EQ (look.getLabelFont (label).getHeight(), 10.0f);
    // The default face must survive along with the height: a font set by the owner is not swapped
    // for Inter.
    EXPECT_NE (look.getLabelFont (label).getTypefacePtr(), InterFonts::get().regularTypeface);
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (look.getComboBoxFont (combo).getHeight(), 10.0f);

    combo.setBounds (0, 0, 150, 24);
    juce::Label text;
    look.positionComboBoxText (combo, text);
    // The text starts 4 pixels in and leaves a 24 pixel square for the arrow at the right: 150 - 4
    // - 24 = 122.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (4, 0, 122, 24));
}

TEST (ORVELLookAndFeel, PopupMenuItemHighlightTickAndSeparator)
{
    ORVELLookAndFeel look;
    look.setRootPitchClass (1);

    juce::Image image (juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g (image);
        look.drawPopupMenuBackground (g, 200, 24);
        // The flags are, in order: no separator, active, highlighted, ticked, no submenu.
        look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, true, true, true, false, "Linear", {}, nullptr, nullptr);
    }
    // Alpha 0x4c is 76 / 255, about 30% of the accent over the menu's background. The blend stays
    // far enough from the pure accent that the tick can be counted separately below.
    const auto highlight = juce::Colour (0xff323232).overlaidWith (accentColourForRoot (1).withAlpha ((juce::uint8) 0x4c));
    EXPECT_TRUE (pixelIs (image, 190, 2, highlight));
    EXPECT_GT (uitest::countNear (image, { 4, 6, 10, 12 }, accentColourForRoot (1), 30), 0); // the tick
    EXPECT_EQ (uitest::countNear (image, { 15, 0, 185, 24 }, accentColourForRoot (1), 30), 0) << "the tick stays off the text";

    juce::Image separator (juce::Image::ARGB, 200, 9, true);
    {
        juce::Graphics g (separator);
        // Here the first flag is true, so a separator is drawn. No menu background is painted
        // first, which lets the alpha checks below see what the line leaves untouched.
        look.drawPopupMenuItem (g, { 0, 0, 200, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_TRUE (pixelIs (separator, 100, 4, juce::Colour (0x1affffff)));
    // The line stops short of the left end, and it is thin: row 2 is already empty while row 4
    // carries it.
    EXPECT_EQ (separator.getPixelAt (2, 4).getAlpha(), 0);
    EXPECT_EQ (separator.getPixelAt (100, 2).getAlpha(), 0);
}

TEST (ORVELLookAndFeel, PopupMenuItemsAreTallEnoughForTheTickAndTheArrow)
{
    ORVELLookAndFeel look;
    struct Case { int standardHeight, height; };
    // The standard height counts only above the minimum of 24: 0 and 18 both give 24, and 30 stays
    // 30.
    const Case cases[] = { { 0, 24 }, { 18, 24 }, { 24, 24 }, { 30, 30 } };
    for (const auto& c : cases)
    {
        int width = 0, height = 0;
        look.getIdealPopupMenuItemSize ("Octave 3", false, c.standardHeight, width, height);
        EXPECT_EQ (height, c.height) << c.standardHeight;
        EXPECT_GE (width, look.getPopupMenuFont().getStringWidth ("Octave 3") + 32) << "room for the tick and the arrow";
    }
    int width = 0, height = 0;
    // The second argument marks a separator, to which the minimum height must not apply.
    look.getIdealPopupMenuItemSize ({}, true, 0, width, height);
    EXPECT_LT (height, 24) << "separators stay thin";
}

TEST (ORVELLookAndFeel, TextEditorOutlineTakesTheAccentOnlyWithFocus)
{
    ORVELLookAndFeel look;
    Styled<juce::TextEditor> editor (look);
    editor.setBounds (0, 0, 100, 24);

    // The editor is in no window, so it cannot have keyboard focus and must show its plain
    // outline.
    const auto image = uitest::paint (editor);
    EXPECT_TRUE (pixelIs (image, 50, 12, juce::Colour (0xff1a1a24)));
    // Alpha 0x33 is 20%: white over 0xff1a1a24 comes out near 0xff484850.
    EXPECT_TRUE (pixelIs (image, 50, 0, juce::Colour (0xff1a1a24).overlaidWith (juce::Colour (0x33ffffff))));
    EXPECT_EQ (uitest::countNear (image, { 0, 0, 100, 24 }, look.getAccentColour(), 10), 0);
}

TEST (ORVELLookAndFeel, BarShowsTheAccentUnderATransparentValueBox)
{
    ORVELLookAndFeel look;
    look.setRootPitchClass (7);
    const auto accent = accentColourForRoot (7);

    Styled<juce::Slider> bar (look, juce::Slider::LinearBar, juce::Slider::TextBoxLeft);
    // The interval of 0.01 gives the value box two decimals, hence "0.50" further down.
    bar.setRange (0.0, 1.0, 0.01);
    bar.setValue (0.5, juce::dontSendNotification);
    bar.setBounds (0, 0, 200, 20);

    // The look writes no value of its own on a bar ...
    juce::Image own (juce::Image::ARGB, 200, 20, true);
    {
        juce::Graphics g (own);
        // The slider position is passed in pixels: 100 of 0..200 is the value 0.5.
        look.drawLinearSlider (g, 0, 0, 200, 20, 100.0f, 0.0f, 200.0f, juce::Slider::LinearBar, bar);
    }
    EXPECT_EQ (uitest::countNear (own, own.getBounds(), juce::Colours::white, 60), 0);
    EXPECT_TRUE (pixelIs (own, 50, 10, accent));

    // ... the whole painted bar: the accent over the left half, the dark rest on the right, and the
    // value box's text ("0.50") drawn once, across the middle.
    const auto image = uitest::paint (bar);
    // Rows 3 and 16 pass above and below the text, and x = 90 and x = 110 close in on the edge of
    // the fill at 100 from both sides.
    EXPECT_TRUE (pixelIs (image, 10, 3, accent));
    EXPECT_TRUE (pixelIs (image, 90, 16, accent));
    EXPECT_TRUE (pixelIs (image, 110, 3, juce::Colour (0xff1a1a24)));
    EXPECT_TRUE (pixelIs (image, 190, 16, juce::Colour (0xff1a1a24)));
    EXPECT_GT (uitest::countNear (image, { 80, 0, 40, 20 }, juce::Colours::white, 60), 10);

    auto* valueBox = dynamic_cast<juce::Label*> (bar.getChildComponent (0));
    ASSERT_NE (valueBox, nullptr);
    EXPECT_EQ (valueBox->getText(), "0.50");
    // The value box lies over the bar, so a background of its own would hide the fill beneath it.
    EXPECT_EQ (valueBox->findColour (juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId).getAlpha(), 0);

    // The value box alone over the bar's fill draws what the bar shows: its text is the only one.
    juce::Image boxOnly (juce::Image::ARGB, 200, 20, true);
    {
        juce::Graphics g (boxOnly);
        // Inside the component the bar is drawn one pixel in from each edge, hence 198 x 18 for a
        // 200 x 20 slider.
        look.drawLinearSlider (g, 1, 1, 198, 18, 100.0f, 0.0f, 200.0f, juce::Slider::LinearBar, bar);
        // paintEntireComponent draws from the component's own top-left corner, so the origin has
        // to move to where the box sits in the bar.
        g.setOrigin (valueBox->getPosition());
        valueBox->paintEntireComponent (g, true);
    }
    const int shown = uitest::countNear (image, image.getBounds(), juce::Colours::white, 60);
    EXPECT_GT (shown, 10);
    // A second text drawn by the look would add white pixels to the full bar. Two pixels of
    // difference are allowed for edge pixels that blend slightly differently.
    EXPECT_NEAR (shown, uitest::countNear (boxOnly, boxOnly.getBounds(), juce::Colours::white, 60), 2);
}

TEST (ORVELLookAndFeel, FlatSliderKeepsItsOpaqueValueBox)
{
    ORVELLookAndFeel look;
    Styled<juce::Slider> slider (look, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    auto* valueBox = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (valueBox, nullptr);
    // Here the box stands beside the slider and covers no fill, so it keeps a solid background and
    // an outline, unlike the box of a bar.
    EXPECT_EQ (valueBox->findColour (juce::Label::backgroundColourId), juce::Colour (0xff1a1a24));
    EXPECT_EQ (valueBox->findColour (juce::Label::outlineColourId), juce::Colour (0x33ffffff));
}
