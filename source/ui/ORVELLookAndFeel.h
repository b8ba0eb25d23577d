#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The dark look of the whole interface with one accent colour, the palette colour of the current
// root pitch class. Message thread only.
class ORVELLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ORVELLookAndFeel();
    // Closes the alert boxes this look still draws.
    ~ORVELLookAndFeel() override;

    // Stores the value reduced into 0..11; the caller repaints.
    void setRootPitchClass (int pitchClass) noexcept;
    int getRootPitchClass() const noexcept { return rootPitchClass; }
    juce::Colour getAccentColour() const noexcept;

    // ScrollBar
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    // Button
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // TextEditor
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // AlertWindow. The boxes it makes draw in this look, whoever shows them.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType, int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    // PopupMenu
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                            bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    // Items at least minimumPopupMenuItemHeight high, so that the tick and the sub-menu arrow,
    // sized from the height, show.
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    static constexpr int minimumPopupMenuItemHeight = 24;

    // ComboBox
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // Label: the label's own font, regular 11 while it has JUCE's default one.
    juce::Font getLabelFont (juce::Label&) override;

    // Slider. Flat sliders write their value on themselves; bars (LinearBar, LinearBarVertical)
    // get only the fill, their value showing in a transparent text box over the whole bar.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    // TabbedButtonBar
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

    // The text a flat slider writes on itself for its current value.
    static juce::String sliderValueText (juce::Slider&);

private:
    int rootPitchClass = 0;
    std::vector<juce::Component::SafePointer<juce::AlertWindow>> alertWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ORVELLookAndFeel)
};
