/*
 * Paints the interface's JUCE controls flat and dark, with one accent colour that follows the
 * current root. The constructor sets default colours by id, but the draw methods use them side by
 * side with fixed greys, so changing a table entry does not recolour every control. The accent is
 * worked out from rootPitchClass at each paint through getAccentColour, which is why setting a
 * root needs no other update than a repaint by the owner. Alert boxes created here are tracked,
 * because they draw with this object and must not outlive it.
 */
#include "ui/ORVELLookAndFeel.h"
#include "ui/InterFonts.h"
#include "ui/PitchClassPalette.h"

#include <algorithm>

namespace
{
const juce::Colour panelGrey (0xff323232);
const juce::Colour pressedGrey (0xff222222);
const juce::Colour faintLine (0x1affffff);
const juce::Colour dimmedWhite (0x80ffffff);

// The menu tick's box: this wide at most, ending this far left of the item's text.
constexpr int tickWidth = 10, tickGap = 2;

// Names the two styles whose text box covers the whole slider. drawLinearSlider and
// createSliderTextBox both rely on this test and have to agree, or the value would be drawn twice
// or the fill hidden behind an opaque box.
bool isBar (juce::Slider::SliderStyle style) noexcept
{
    return style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical;
}

// Sets the alpha to 0x80 rather than scaling it, so a colour that was fainter than that comes out
// stronger. A component also counts as disabled while one of its parents is.
juce::Colour dimmedWhenDisabled (juce::Colour colour, const juce::Component& component)
{
    return component.isEnabled() ? colour : colour.withAlpha ((juce::uint8) 0x80);
}
} // namespace

ORVELLookAndFeel::ORVELLookAndFeel()
{
    using namespace juce;

    // These are defaults by colour id; a component's own setColour takes precedence. The first
    // byte is the alpha, so 0x33ffffff is white at a fifth of full strength.
    const std::pair<int, uint32> colourTable[] = {
        { ResizableWindow::backgroundColourId, 0xff0a0a0f },
        { TextButton::buttonColourId, 0xff323232 },
        { TextButton::textColourOnId, 0xffffffff },
        { TextButton::textColourOffId, 0xffffffff },
        { ComboBox::backgroundColourId, 0xff323232 },
        { ComboBox::textColourId, 0xffffffff },
        { ComboBox::outlineColourId, 0x00000000 },
        { ComboBox::arrowColourId, 0xffffffff },
        { PopupMenu::backgroundColourId, 0xff323232 },
        { PopupMenu::textColourId, 0xffffffff },
        { PopupMenu::highlightedBackgroundColourId, 0x806496ff },
        { PopupMenu::highlightedTextColourId, 0xffffffff },
        { TextEditor::backgroundColourId, 0xff1a1a24 },
        { TextEditor::textColourId, 0xffffffff },
        { TextEditor::outlineColourId, 0x33ffffff },
        { TextEditor::focusedOutlineColourId, 0x806496ff },
        { Label::textColourId, 0xffffffff },
        { ScrollBar::thumbColourId, 0xff6d5fbf },
        { ScrollBar::trackColourId, 0x00000000 },
        { TabbedComponent::backgroundColourId, 0xff0a0a0f },
        { TabbedComponent::outlineColourId, 0x00000000 },
        { TabbedButtonBar::tabTextColourId, 0xffffffff },
        { TabbedButtonBar::frontTextColourId, 0xff000000 },
        { Slider::backgroundColourId, 0xff323232 },
        { Slider::trackColourId, 0xff323232 },
        { Slider::thumbColourId, 0xffffffff },
        { ToggleButton::textColourId, 0xffffffff },
        { ToggleButton::tickColourId, 0xffffffff },
        { ToggleButton::tickDisabledColourId, 0x80ffffff },
    };

    for (const auto& [id, argb] : colourTable)
        setColour (id, Colour (argb));
}

// Entries of windows that are already gone hold null, and deleting null does nothing. This runs
// before the members and base class are destroyed, so the windows still have a whole look while
// they go.
ORVELLookAndFeel::~ORVELLookAndFeel()
{
    // A box may outlive the window that showed it; it goes with the look it draws in.
    for (auto& window : alertWindows)
        delete window.getComponent();
}

// Stores the value and repaints nothing: components in this look show the new accent when they are
// next painted.
void ORVELLookAndFeel::setRootPitchClass (int pitchClass) noexcept
{
    rootPitchClass = pitchClassOfRoot (pitchClass);
}

juce::Colour ORVELLookAndFeel::getAccentColour() const noexcept
{
    return accentColourForRoot (rootPitchClass);
}

//==================================================================================================
void ORVELLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.setColour (bar.findColour (juce::ScrollBar::trackColourId));
    g.fillRect (x, y, width, height);

    // The thumb is inset by a pixel on both long sides, which makes it 4 wide in a bar of the
    // default 6. The corner size of 10 is more than half of that and gets limited to it, so the
    // ends are fully round.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x + 1, thumbStartPosition, width - 2, thumbSize)
                           : juce::Rectangle<int> (thumbStartPosition, y + 1, thumbSize, height - 2);
    g.setColour (juce::Colour (0xff6d5fbf));
    g.fillRoundedRectangle (thumb.toFloat(), 10.0f);
}

int ORVELLookAndFeel::getDefaultScrollbarWidth() { return 6; }

//==================================================================================================
void ORVELLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Pressed is tested first, since a pressed button is usually highlighted as well. The button's
    // own colour is used in the resting state alone.
    if (shouldDrawButtonAsDown)
        g.setColour (pressedGrey);
    else if (shouldDrawButtonAsHighlighted)
        g.setColour (juce::Colour (0xff444444));
    else
        g.setColour (dimmedWhenDisabled (backgroundColour, button));

    g.fillRect (button.getLocalBounds());
}

juce::Font ORVELLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 24 high still gets the small text; 25 is the first height with the larger one.
    return InterFonts::regular (buttonHeight > 24 ? 13.0f : 10.0f);
}

void ORVELLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (dimmedWhenDisabled (button.findColour (colourId), button));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void ORVELLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // In a button 24 high the box starts 3.75 from the top and spans 4 to 20.5 across, which
    // leaves 5.5 before the text at 26. Box size and text offset belong together.
    constexpr float box = 16.5f;
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - box) / 2.0f, box, box,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (InterFonts::regular (11.0f));
    g.drawText (button.getButtonText(), 26, 0, juce::jmax (button.getWidth() - 26, 0), button.getHeight(),
                juce::Justification::centredLeft, true);
}

void ORVELLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                    bool ticked, bool isEnabled, bool, bool)
{
    const juce::Rectangle<float> area (x, y, w, h);
    g.setColour (isEnabled ? juce::Colours::white : dimmedWhite);
    g.drawRect (area, 2.0f);

    // The mark is a multiplication sign, not a tick. When disabled, it and the outline are dimmed
    // alike and the accent is not used.
    if (ticked)
    {
        g.setColour (isEnabled ? getAccentColour() : dimmedWhite);
        g.setFont (InterFonts::bold (14.0f));
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0x00d7), area, juce::Justification::centred, false);
    }
}

//==================================================================================================
void ORVELLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

void ORVELLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.hasKeyboardFocus (true) ? getAccentColour()
                                                : editor.findColour (juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, 2);
}

//==================================================================================================
juce::AlertWindow* ORVELLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                        const juce::String& button1, const juce::String& button2,
                                                        const juce::String& button3, juce::MessageBoxIconType iconType,
                                                        int numButtons, juce::Component* associatedComponent)
{
    auto* window = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                            associatedComponent);
    // A window on the desktop has no parent to inherit a look from, so it is given this one
    // explicitly.
    window->setLookAndFeel (this);
    // The list holds pointers that turn null when their window is deleted. Dropping those entries
    // here keeps it from growing with each box shown, and the destructor cannot delete a window
    // twice.
    alertWindows.erase (std::remove (alertWindows.begin(), alertWindows.end(), nullptr), alertWindows.end());
    alertWindows.emplace_back (window);
    return window;
}

void ORVELLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                     const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    g.fillAll (juce::Colour (0xff1a1a24));
    g.setColour (faintLine);
    g.drawRect (alert.getLocalBounds(), 1);
    textLayout.draw (g, textArea.toFloat());
}

//==================================================================================================
void ORVELLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (panelGrey);
}

void ORVELLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                          bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                          bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable*, const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), width = area.getWidth(), height = area.getHeight();

    // A separator carries no text, tick or arrow, hence the early return. In an item 9 high the
    // line has 4 pixels above it and 4 below.
    if (isSeparator)
    {
        g.setColour (faintLine);
        g.fillRect (x + 5, y + (height - 1) / 2, juce::jmax (width - 10, 0), 1);
        return;
    }

    // An inactive item gets no highlight, as it cannot be chosen.
    if (isHighlighted && isActive)
    {
        g.setColour (getAccentColour().withAlpha ((juce::uint8) 0x4c));
        g.fillRect (area);
    }

    // A colour passed in by the caller wins even for an inactive item.
    const auto colour = textColour != nullptr ? *textColour
                                              : (isActive ? juce::Colours::white : juce::Colour (0x4cffffff));
    // The 16 pixels left free on each side make room for the tick on the left and, in items up to
    // 24 high, for the submenu arrow on the right.
    const juce::Rectangle<int> textArea (x + 16, y, juce::jmax (width - 32, 0), height);

    g.setColour (colour);
    g.setFont (getPopupMenuFont());
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x80));
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }

    const int m = juce::jmin (width, height);

    if (isTicked)
    {
        // The tick's box ends before the text begins, whatever the item's height.
        const int tickRight = textArea.getX() - tickGap;
        g.setColour (getAccentColour());
        g.setFont (InterFonts::regular (10.0f));
        // For an item 20 high and wider than that, the box starts at x + 4 and measures 8 by 8.
        // The limits keep both sizes from going negative in items less than 12 high.
        g.drawText (juce::String::charToString ((juce::juce_wchar) 0x2713), tickRight - tickWidth, y + 6,
                    juce::jlimit (0, tickWidth, m - 12), juce::jmax (height - 12, 0), juce::Justification::centred, false);
    }

    if (hasSubMenu)
    {
        // In an item 120 wide and 24 high, m is 24 and k is 8: the arrow runs from x + 104 to its
        // tip at x + 112, between y + 8 and y + 16. At a height of 16 or less it shrinks to
        // nothing.
        const float k = (float) juce::jmax (height - 16, 0);
        const float left = (float) (x + width - m + 8);
        const float top = (float) (y + 8);
        juce::Path arrow;
        arrow.addTriangle (left, top, left, top + k, left + (float) juce::jmax (m - 16, 0), top + k / 2.0f);
        g.setColour (colour);
        g.fillPath (arrow);
    }
}

juce::Font ORVELLookAndFeel::getPopupMenuFont() { return InterFonts::regular (11.0f); }

void ORVELLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    // The base class makes an item as wide as its text plus twice its height. Raising the height
    // by 6 therefore adds 12 to the width, which keeps that proportion. Separators keep the size
    // the base class gives them.
    juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    if (! isSeparator && idealHeight < minimumPopupMenuItemHeight)
    {
        idealWidth += 2 * (minimumPopupMenuItemHeight - idealHeight);
        idealHeight = minimumPopupMenuItemHeight;
    }
}

//==================================================================================================
void ORVELLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                     int, int, int, int, juce::ComboBox& box)
{
    g.setColour (isButtonDown ? pressedGrey : panelGrey);
    g.fillRect (0, 0, width, height);

    // Passing true also counts focus held by a child, such as the text field of an editable box.
    if (box.hasKeyboardFocus (true))
    {
        g.setColour (getAccentColour());
        g.drawRect (0, 0, width, height, 2);
    }

    // For a box 70 wide and 24 high, k is 8, c is 12 and left is 54: the arrow points down from y
    // = 9 to y = 15, between 54 and 62 across. At a height of 16 or less it has no width.
    const float k = (float) juce::jmax (height - 16, 0);
    const float c = 8.0f + k / 2.0f;
    const float left = (float) (width - height + 8);
    juce::Path arrow;
    arrow.addTriangle (left, c - 3.0f, left + k, c - 3.0f, left + k / 2.0f, c + 3.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Font ORVELLookAndFeel::getComboBoxFont (juce::ComboBox&) { return InterFonts::regular (10.0f); }

void ORVELLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text ends where the arrow's square begins: in a box 70 by 24 the label spans 4 to 46,
    // and the last 24 pixels belong to the arrow.
    label.setBounds (4, 0, box.getWidth() - box.getHeight() - 4, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

// The test compares font values, so an owner that sets exactly juce::Font (15.0f) cannot be told
// from one that set nothing and gets the 11 as well.
juce::Font ORVELLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label keeps a font its owner gave it; one with JUCE's default label font gets regular 11.
    return label.getFont() == juce::Font (15.0f) ? InterFonts::regular (11.0f) : label.getFont();
}

//==================================================================================================
juce::String ORVELLookAndFeel::sliderValueText (juce::Slider& slider)
{
    const auto suffix = slider.getTextValueSuffix();
    const double value = slider.getValue();

    if (suffix.isEmpty())
    {
        // Without a suffix the value is shown as its share of the range: 1 in a range of 0 to 4
        // gives "25%". The share is linear in the value and leaves out a skew of the slider. An
        // empty range gives "0%" instead of dividing by zero.
        const double span = slider.getMaximum() - slider.getMinimum();
        const double proportion = span > 0.0 ? (value - slider.getMinimum()) / span : 0.0;
        return juce::String (juce::roundToInt (100.0 * proportion)) + "%";
    }

    // Times show three decimals whatever the slider's own setting: 12.5 with the suffix " ms"
    // gives "12.500 ms".
    if (suffix.contains ("ms"))
        return juce::String (value, 3) + suffix;

    // The suffix is not appended here, because getTextFromValue adds it itself.
    return slider.getTextFromValue (value);
}

void ORVELLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    g.setColour (juce::Colour (0xff1a1a24));
    g.fillRect (x, y, width, height);

    g.setColour (getAccentColour());
    // sliderPos is a pixel position, not a proportion. A vertical bar fills from there down to its
    // bottom edge: with y = 0, a height of 100 and a position of 30, the lower 70 pixels are
    // filled. The comparisons skip a fill with no extent.
    if (style == juce::Slider::LinearBarVertical)
    {
        if (sliderPos < (float) (y + height))
            g.fillRect (juce::Rectangle<float> ((float) x, sliderPos, (float) width, (float) (y + height) - sliderPos));
    }
    else if (sliderPos > (float) x)
    {
        g.fillRect (juce::Rectangle<float> ((float) x, (float) y, sliderPos - (float) x, (float) height));
    }

    // A bar's value shows in its text box, which lies over the whole bar.
    if (isBar (style))
        return;

    g.setColour (juce::Colours::white);
    g.setFont (InterFonts::regular (10.0f));
    g.drawText (sliderValueText (slider), x, y, width, height, juce::Justification::centred, false);
}

juce::Label* ORVELLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    const bool bar = isBar (slider.getSliderStyle());
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    // On a bar the box lies over the fill, so its background and outline are transparent;
    // elsewhere it is a dark field with a faint outline.
    label->setColour (juce::Label::backgroundColourId, bar ? juce::Colours::transparentBlack : juce::Colour (0xff1a1a24));
    label->setColour (juce::Label::outlineColourId, bar ? juce::Colours::transparentBlack : juce::Colour (0x33ffffff));
    label->setFont (InterFonts::regular (10.0f));
    return label;
}

//==================================================================================================
void ORVELLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto area = button.getLocalBounds();

    // The front tab takes the accent and ignores the mouse; the others have one lighter grey for
    // both hovering and pressing.
    if (button.isFrontTab())
        g.setColour (getAccentColour());
    else
        g.setColour (juce::Colour (isMouseOver || isMouseDown ? 0xff464646 : 0xff323232));
    g.fillRect (area);

    g.setColour (faintLine);
    g.drawRect (area, 1);

    // The text comes last, as the fill above would cover it.
    drawTabButtonText (button, g, isMouseOver, isMouseDown);
}

void ORVELLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    // Black goes with the accent fill of the front tab and white with the greys of the others, so
    // these colours have to change along with those in drawTabButton.
    g.setColour (button.isFrontTab() ? juce::Colours::black : juce::Colours::white);
    g.setFont (InterFonts::regular (11.0f));
    // With one line allowed, a long name is squeezed before it is shortened.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void ORVELLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics& g, int w, int h)
{
    // Paints just the bottom row of pixels across the bar; the rest keeps what is behind it.
    g.setColour (faintLine);
    g.fillRect (0, h - 1, w, 1);
}
