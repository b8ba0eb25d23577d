/*
 * Builds the settings page, ties its controls to the processor's parameters and lets the user pick
 * the sample folder. Parameter controls sync through the attachments made in the constructor, so
 * no code here copies their values. The library location is not a parameter: it is read from and
 * stored in the AppSettings singleton, and the page refreshes its label after a change. A new
 * folder travels from the browse button through the asynchronous chooser to
 * libraryLocationChosen(), which stores it and has the processor unload its samples. Controls and
 * group boxes are placed by separate fixed numbers in one coordinate space, so they must be
 * changed together.
 */
#include "ui/SettingsPanel.h"

#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/InterFonts.h"
#include "ui/LibraryLocation.h"
#include "ui/PitchClassPalette.h"

namespace
{
const juce::Colour faintLine (0x1affffff);
const juce::Colour noteColour (0x80ffffff);

enum class LabelStyle { title, note, path, warning };

void styleLabel (juce::Label& label, const juce::String& text, LabelStyle style)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (InterFonts::regular (style == LabelStyle::title ? 11.0f : 9.0f));
    label.setColour (juce::Label::textColourId, style == LabelStyle::title     ? juce::Colours::white
                                                : style == LabelStyle::note    ? noteColour
                                                : style == LabelStyle::warning ? juce::Colour (0xffff9800)
                                                                               : juce::Colour (0xff8888aa));
}

// No range is set here: the attachment made later in the constructor takes it from the parameter.
// The text box is 60 px wide and, as its read-only flag is false, accepts typed values.
void styleMillisecondSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
    slider.setTextValueSuffix (" ms");
}
} // namespace

SettingsPanel::SettingsPanel (ORVELAudioProcessor& p)
    : processor (p)
{
    setLookAndFeel (&look);

    styleLabel (libraryTitle, "Sample Library Location", LabelStyle::title);
    styleLabel (pathLabel, {}, LabelStyle::path);
    styleLabel (locationNote, {}, LabelStyle::warning);
    styleLabel (sharedNote, "(shared across all projects)", LabelStyle::note);
    styleLabel (exitTitle, "Exit Modes (when sample doesn't fit)", LabelStyle::title);
    styleLabel (fadeNote, "(none selected = simple fade)", LabelStyle::note);
    styleLabel (durationLabel, "Duration", LabelStyle::note);
    styleLabel (glideTitle, "Portamento / Glide", LabelStyle::title);
    styleLabel (curveLabel, "Curve Type", LabelStyle::note);
    styleLabel (stopTitle, "Stop Behavior", LabelStyle::title);
    styleLabel (stopNote, "(loops use exit mode, one-shots complete)", LabelStyle::note);
    styleLabel (attackTitle, "Sample Attack", LabelStyle::title);
    styleLabel (fadeInLabel, "Fade-In", LabelStyle::note);
    styleLabel (fadeInNote, "(0 = preserve transients, higher = softer attack)", LabelStyle::note);

    // A tick colour set on the toggle itself overrides the look, so setRootPitchClass() has to set
    // it again on these same four. Root 0 matches the initial rootPitchClass.
    for (auto* toggle : { &stutterToggle, &filterToggle, &dopplerToggle, &gracefulToggle })
    {
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        toggle->setColour (juce::ToggleButton::tickColourId, accentColourForRoot (0));
    }

    styleMillisecondSlider (durationSlider);
    styleMillisecondSlider (fadeInSlider);

    // JUCE keeps item id 0 for "nothing selected", so the ids run from 1 to 7. The attachment goes
    // by an item's position, not its text: it spreads the parameter's 0..1 value over the list, so
    // 0.5 selects index 3, "Stepped (Chromatic)". Order and number of items must therefore match
    // the parameter's choices.
    int id = 1;
    for (const char* curve : { "Linear", "Exponential", "Logarithmic", "Stepped (Chromatic)", "Stepped (Scale)", "S-Curve", "Iver Dask" })
        curveBox.addItem (curve, id++);

    for (auto* child : std::initializer_list<juce::Component*> {
             &libraryTitle, &pathLabel, &browseButton, &sharedNote, &locationNote, &exitTitle, &stutterToggle, &filterToggle,
             &dopplerToggle, &fadeNote, &durationLabel, &durationSlider, &glideTitle, &curveLabel, &curveBox,
             &stopTitle, &gracefulToggle, &stopNote, &attackTitle, &fadeInLabel, &fadeInSlider, &fadeInNote })
        addAndMakeVisible (child);

    // Each attachment pushes the parameter's present value into its control at once, so the curve
    // items must already be in the box. The attachments are declared after the controls in the
    // class and so are destroyed first, while the controls they listen to still exist.
    auto& state = processor.apvts;
    stutterAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::exitStutter, stutterToggle);
    filterAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::exitFilter, filterToggle);
    dopplerAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::exitDoppler, dopplerToggle);
    durationAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::exitDuration, durationSlider);
    curveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, ParameterIds::glideType, curveBox);
    gracefulAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::gracefulStop, gracefulToggle);
    fadeInAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::fadeIn, fadeInSlider);

    browseButton.onClick = [this] { chooseLibraryLocation(); };

    updatePathLabel();
}

SettingsPanel::~SettingsPanel()
{
    // The look is a member and is destroyed before the Component base, which would otherwise still
    // refer to it.
    setLookAndFeel (nullptr);
}

//==================================================================================================
void SettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0f));

    g.setColour (juce::Colours::white);
    g.setFont (InterFonts::bold (20.0f));
    g.drawText ("Settings", 20, 15, getWidth() - 40, 30, juce::Justification::centredLeft, true);

    g.setColour (faintLine);
    for (const auto& box : groupBoxes())
        g.drawRect (box, 1);
}

// The lower boxes form two columns, at x = 20 and x = 340, each 300 wide; the top box spans both,
// as 20 + 620 = 340 + 300 = 640. Boxes within a column are 20 px apart: the exit box ends at 150 +
// 200 = 350 and the next starts at 370.
std::array<juce::Rectangle<int>, 5> SettingsPanel::groupBoxes()
{
    // The first box holds the location's note below the path.
    return { { { 20, 60, 620, 80 }, { 20, 150, 300, 200 }, { 340, 150, 300, 120 }, { 340, 290, 300, 100 }, { 20, 370, 300, 100 } } };
}

void SettingsPanel::resized()
{
    // Each control must stay inside its box from groupBoxes(). The location note, for one, ends at
    // 170 + 460 = 630, 10 px short of the box's edge at 640.
    libraryTitle.setBounds (30, 70, 200, 20);
    pathLabel.setBounds (30, 95, 400, 20);
    browseButton.setBounds (440, 93, 80, 24);
    sharedNote.setBounds (30, 120, 300, 16);
    locationNote.setBounds (170, 120, 460, 16);
    exitTitle.setBounds (30, 160, 280, 20);
    stutterToggle.setBounds (30, 190, 200, 28);
    filterToggle.setBounds (30, 218, 200, 28);
    dopplerToggle.setBounds (30, 246, 200, 28);
    fadeNote.setBounds (30, 279, 250, 18);
    durationLabel.setBounds (30, 304, 60, 20);
    durationSlider.setBounds (95, 302, 200, 24);
    glideTitle.setBounds (350, 160, 280, 20);
    curveLabel.setBounds (350, 190, 80, 20);
    curveBox.setBounds (435, 190, 180, 24);
    stopTitle.setBounds (350, 300, 280, 20);
    gracefulToggle.setBounds (350, 330, 280, 28);
    stopNote.setBounds (350, 358, 280, 18);
    attackTitle.setBounds (30, 380, 280, 20);
    fadeInLabel.setBounds (30, 410, 60, 20);
    fadeInSlider.setBounds (95, 408, 200, 24);
    fadeInNote.setBounds (30, 438, 280, 18);
}

void SettingsPanel::setRootPitchClass (int root)
{
    // Reduced first, so that the look, the ticks and the getter agree on one value.
    rootPitchClass = pitchClassOfRoot (root);
    look.setRootPitchClass (rootPitchClass);

    for (auto* toggle : { &stutterToggle, &filterToggle, &dopplerToggle, &gracefulToggle })
        toggle->setColour (juce::ToggleButton::tickColourId, accentColourForRoot (rootPitchClass));

    repaint();
}

//==================================================================================================
juce::String SettingsPanel::pathLabelText (const juce::String& fullPath)
{
    return LibraryLocation::shortenedPath (fullPath);
}

void SettingsPanel::updatePathLabel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto location = LibraryLocation::current();
    // Path and note come from the same snapshot, so the two labels describe the same location.
    pathLabel.setText (location.pathText(), juce::dontSendNotification);
    locationNote.setText (location.noteText(), juce::dontSendNotification);
}

juce::File SettingsPanel::browseStartFolder()
{
    const auto root = AppSettings::getInstance().getSamplesRoot();
    // A root that is unset, deleted or on a drive no longer connected is not a directory, so
    // browsing then starts at home.
    return root.isDirectory() ? root : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void SettingsPanel::chooseLibraryLocation()
{
    // launchAsync() returns at once, so the chooser has to live on in the member; a local one
    // would be destroyed while its dialog is open. Browsing again replaces the previous chooser.
    chooser = std::make_unique<juce::FileChooser> ("Select Samples Folder", browseStartFolder(), "*", true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [page = SafePointer<SettingsPanel> (this)] (const juce::FileChooser& finished)
                          {
                              // The SafePointer turns null if the page is deleted first, and the
                              // choice is then dropped. A cancelled dialog yields an empty File,
                              // which libraryLocationChosen() turns away.
                              if (page != nullptr)
                                  page->libraryLocationChosen (finished.getResult());
                          });
}

// The order matters: the old root must be read before setSamplesRoot() replaces it, and the
// samples are unloaded once the new root is stored and shown. Picking the current folder again
// runs every step too, as old and new are not compared.
void SettingsPanel::libraryLocationChosen (const juce::File& result)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (result == juce::File() || ! result.isDirectory())
        return;

    // The pads' entries as saved under the location their samples came from.
    processor.keepPadEntries (AppSettings::getInstance().getSamplesRoot());
    AppSettings::getInstance().setSamplesRoot (result);
    updatePathLabel();
    processor.unloadAllSamples();
}
