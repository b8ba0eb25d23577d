/*
 * Builds one row's controls, binds most of them to host parameters through attachments, and lays
 * them out in a collapsed or an expanded form. Edits leave through those attachments or, for
 * source and duplicates, through handlers that write to the engine and then report a state change.
 * State returns through refreshFromProcessor, which copies engine values into the controls
 * silently, and through the timer, which polls whether the row is playing. refreshSummary builds
 * its text from the controls, so they must be current before it runs; it also decides which of
 * them are visible.
 */
#include "ui/pages/EmitterRow.h"
#include "ui/LoadingOverlay.h"

#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/SavedStateInput.h"
#include "ui/HarmonyNames.h"
#include "ui/InterFonts.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"

// Counted up in timerCallback and not reset there, so with several rows playing each one sees only
// some of the values and the pulses spread irregularly over the rows.
int EmitterRow::pulseCounter = 0;

namespace
{
using Key = ParameterIds::Emitter;

constexpr int numMidiNotes = 128;
// The note box: "Off" is id 1, MIDI note n is id n + 2.
constexpr int noteOffId = 1;
// Middle C, note 60, is therefore id 62. The ids start at 1 because a ComboBox reserves 0 for
// "nothing selected".
constexpr int firstNoteId = 2;
// The MIDI note of row 0 under auto-assign; row r plays note r + 21.
constexpr int firstAssignedNote = 21;

// Colours are ARGB: an alpha of 0x80 is about half opaque, 0x1a about a tenth.
const juce::Colour white (0xffffffff);
const juce::Colour dimmedWhite (0x80ffffff);
const juce::Colour sliderBackground (0xff323232);
const juce::Colour lineColour (0x1affffff);
const juce::Colour rowBackground (0xff0a0a0f);
const juce::Colour idleBoxColour (0xff2a2a2a);

// The symbols are built from code points, so they do not depend on the encoding of the source
// file.
const juce::String separator = juce::String (" ") + juce::String::charToString (0x00b7) + " ";
const juce::String playText = juce::String::charToString (0x25b6);
const juce::String stopText = juce::String::charToString (0x25a0);

// Leaves adding the label to the row to the caller, which also chooses whether it starts visible.
void setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, white);
    label.setJustificationType (juce::Justification::centredRight);
}

// A small filled triangle centred in the area, pointing down or right.
juce::Path triangleIn (juce::Rectangle<float> area, bool pointingDown)
{
    // The tip reaches 2.5 px past the centre and the base lies 2 px before it. Around (10, 18),
    // the downward triangle has its base from (6.5, 16) to (13.5, 16) and its tip at (10, 20.5).
    const auto c = area.getCentre();
    juce::Path p;
    if (pointingDown)
        p.addTriangle (c.x - 3.5f, c.y - 2.0f, c.x + 3.5f, c.y - 2.0f, c.x, c.y + 2.5f);
    else
        p.addTriangle (c.x - 2.0f, c.y - 3.5f, c.x - 2.0f, c.y + 3.5f, c.x + 2.5f, c.y);
    return p;
}
} // namespace

juce::String EmitterRow::parameterId (ParameterIds::Emitter key) const
{
    return ParameterIds::emitter (rowIndex, key);
}

// The caller must keep the returned attachment: destroying it cuts the link between slider and
// parameter. A suffix has to be set on the slider beforehand if the first text is to show it.
std::unique_ptr<EmitterRow::SliderAttachment> EmitterRow::addBarSlider (juce::Slider& slider, juce::Label& label,
                                                                        const juce::String& caption, ParameterIds::Emitter key,
                                                                        int textBoxWidth)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setColour (juce::Slider::backgroundColourId, sliderBackground);
    // The wheel scrolls the page of rows, not the value under the pointer.
    slider.setScrollWheelEnabled (false);
    if (textBoxWidth > 0)
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, textBoxWidth, 18);
    else
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    addChildComponent (slider);
    setUpCaption (label, caption);
    addChildComponent (label);

    // The attachment's constructor installs its own text functions on the slider, so the
    // replacement below must come after it or it would be overwritten.
    auto attachment = std::make_unique<SliderAttachment> (audioProcessor.apvts, parameterId (key), slider);
    if (textBoxWidth > 0)
    {
        // Whole numbers, where the attachment would show the parameter's own text; the suffix follows.
        slider.textFromValueFunction = [] (double value) { return juce::String (juce::roundToInt (value)); };
        // Replacing the function does not redraw the text already in the box.
        slider.updateText();
    }
    return attachment;
}

// The order matters: list items are added before their attachment, the tube and folder button
// exist before anything calls refreshSummary, and the two refresh calls come last.
EmitterRow::EmitterRow (ORVELAudioProcessor& processor, int row)
    : audioProcessor (processor), rowIndex (row)
{
    auto& apvts = audioProcessor.apvts;
    auto& engine = audioProcessor.emitterEngine;

    playButton.setButtonText (playText);
    playButton.onClick = [this] { togglePlaying(); };
    addAndMakeVisible (playButton);

    volumeAttachment = addBarSlider (volumeSlider, volumeLabel, "Vol", Key::volume, 0);
    voicesAttachment = addBarSlider (voicesSlider, voicesLabel, "Voices", Key::maxParticles, 30);

    // A ComboBoxAttachment selects by item position, not by id or text, so the order of the items
    // must match the order of the parameter's choices.
    orderBox.addItem ("Random", 1);
    orderBox.addItem ("Alpha", 2);
    addAndMakeVisible (orderBox);
    setUpCaption (orderLabel, "Order");
    addAndMakeVisible (orderLabel);
    orderAttachment = std::make_unique<ComboBoxAttachment> (apvts, parameterId (Key::mode), orderBox);

    rateBox.addItemList ({ "1/8", "1/4", "1/2", "1" }, 1);
    addChildComponent (rateBox);
    setUpCaption (rateLabel, "Rate");
    addChildComponent (rateLabel);
    rateAttachment = std::make_unique<ComboBoxAttachment> (apvts, parameterId (Key::rhythm), rateBox);

    folderButton = std::make_unique<FolderSelectorButton> (audioProcessor.library);
    folderButton->onFolderChosen = [this] (const juce::String& name) { chooseFolder (name); };
    addChildComponent (*folderButton);

    removeButton.setButtonText (juce::String::charToString (0x00d7));
    removeButton.setTooltip ("Remove folder (rows above slide down)");
    removeButton.onClick = [this] { audioProcessor.removeEmitter (rowIndex); };
    addChildComponent (removeButton);

    sourceBox.addItem ("Scale", 1);
    sourceBox.addItem ("Chord", 2);
    // No attachment serves this box, so the handler has to write to the engine and report the
    // change itself. Box ids start at 1 and engine values at 0: Chord is id 2 and value 1, and any
    // other id gives 0.
    sourceBox.onChange = [this]
    {
        audioProcessor.emitterEngine.setRowNoteSource (rowIndex, sourceBox.getSelectedId() == 2 ? 1 : 0);
        audioProcessor.notifyNonParameterStateChanged();
    };
    addChildComponent (sourceBox);
    setUpCaption (sourceLabel, "Source");
    addChildComponent (sourceLabel);

    // Set first, so that the updateText call in addBarSlider already includes it: a value of 120.4
    // reads "120 ms".
    glideSlider.setTextValueSuffix (" ms");
    glideAttachment = addBarSlider (glideSlider, glideLabel, "Glide", Key::glide, 50);

    // "Off" has to be the first item: the attachment then maps choice 0 to "Off" and choice n + 1
    // to MIDI note n.
    noteBox.addItem ("Off", noteOffId);
    for (int note = 0; note < numMidiNotes; ++note)
        noteBox.addItem (midiNoteLabel (note), note + firstNoteId);
    addAndMakeVisible (noteBox);
    setUpCaption (noteLabel, "Note");
    addAndMakeVisible (noteLabel);
    noteAttachment = std::make_unique<ComboBoxAttachment> (apvts, parameterId (Key::midiNote), noteBox);

    dupToggle.setButtonText ("Dup");
    dupToggle.setTooltip ("Allow Duplicates: when enabled, the same sample can play multiple times simultaneously");
    dupToggle.setColour (juce::ToggleButton::textColourId, white);
    dupToggle.onClick = [this]
    {
        audioProcessor.emitterEngine.setRowAllowDuplicate (rowIndex, dupToggle.getToggleState());
        audioProcessor.notifyNonParameterStateChanged();
    };
    addAndMakeVisible (dupToggle);

    // Set after the attachment, whose constructor already selects an item: at that point the tube
    // that refreshSummary uses does not exist yet. The attachment is a listener of the box, so
    // this callback does not displace it, and parameter changes from the host arrive here too.
    noteBox.onChange = [this] { updateNoteDependents(); };

    tube = std::make_unique<ParticleTube> (rowIndex);
    tube->setEngine (&engine);
    addAndMakeVisible (*tube);

    summaryLabel.setColour (juce::Label::textColourId, white);
    summaryLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (summaryLabel);

    // A provisional rate, kept until a change of form, view or playing state calls
    // restartTimerForForm.
    timerWhileVisible.setInterval (firstIntervalMs);

    updateNoteDependents();
    refreshFromProcessor();
}

// The timer callback touches the controls, so it stops first. The attachments refer to the sliders
// and boxes and are released while those still exist.
EmitterRow::~EmitterRow()
{
    stopTimer();
    volumeAttachment.reset();
    glideAttachment.reset();
    voicesAttachment.reset();
    orderAttachment.reset();
    rateAttachment.reset();
    noteAttachment.reset();
}

// Brings the rate controls, layout and summary in line with the note box. It runs whenever the box
// reports a change, and setFollowKeyboard calls it by hand through onChange.
void EmitterRow::updateNoteDependents()
{
    // The attachment shows the parameter's note; while following the keyboard the box keeps the
    // row's own keyboard note.
    const int assignedId = rowIndex + firstAssignedNote + firstNoteId;
    // Row 0 gets id 0 + 21 + 2 = 23, which is note 21. If the host changes the note parameter
    // meanwhile, the attachment moves the box and this puts it back. Without dontSendNotification
    // the keyboard note would be written into the host parameter.
    if (followKeyboard && noteBox.getSelectedId() != assignedId)
        noteBox.setSelectedId (assignedId, juce::dontSendNotification);

    // While the row follows the keyboard this is false, since the assigned ids start at 23.
    const bool off = noteIsOff();
    rateBox.setEnabled (off);
    rateLabel.setEnabled (off);
    rateLabel.setColour (juce::Label::textColourId, off ? white : dimmedWhite);
    // The expanded layout gives the rate controls empty bounds while a note is set, so it has to
    // be redone; the collapsed one does not depend on the note.
    if (expanded)
        resized();
    refreshSummary();
}

// Besides writing the summary text, this is the one place that switches the form-dependent
// controls on and off. The remove button is left out because its visibility follows the folder,
// not the form.
void EmitterRow::refreshSummary()
{
    // With source Scale, note Off, rate 1/4, order Random and 8 voices, the text is "Scale · 1/4 ·
    // Random · v8". With a note set, its name takes the place of the rate.
    const auto text = juce::String (sourceBox.getSelectedId() == 2 ? "Chord" : "Scale") + separator
                      + (noteIsOff() ? rateBox.getText() : noteBox.getText()) + separator
                      + orderBox.getText() + separator
                      + "v" + juce::String ((int) voicesSlider.getValue());
    summaryLabel.setText (text, juce::dontSendNotification);
    tube->setVisible (true);

    for (auto* c : std::initializer_list<juce::Component*> { &volumeLabel, &voicesSlider, &voicesLabel, &orderBox, &orderLabel,
                                                              &sourceBox, &sourceLabel, &glideSlider, &glideLabel, &dupToggle,
                                                              &noteBox, &noteLabel })
        c->setVisible (expanded);

    summaryLabel.setVisible (! expanded);
    volumeSlider.setVisible (true);
    folderButton->setVisible (true);
    rateBox.setVisible (expanded && noteIsOff());
    rateLabel.setVisible (expanded && noteIsOff());
}

// Integer division gives 33 ms for the expanded form and 100 ms for the collapsed one.
void EmitterRow::restartTimerForForm()
{
    timerWhileVisible.setInterval (expanded ? expandedIntervalMs : collapsedIntervalMs);
}

void EmitterRow::setExpanded (bool shouldBeExpanded)
{
    if (shouldBeExpanded == expanded)
        return;

    expanded = shouldBeExpanded;
    // A row out of view must stay stopped; it picks up the rate of its new form when setInView
    // brings it back.
    if (inView)
        restartTimerForForm();
    refreshSummary();
    // Called directly because the row's own bounds have not changed here, while the two forms
    // place the same controls differently.
    resized();
    repaint();
}

void EmitterRow::setInView (bool isInView)
{
    if (isInView == inView)
        return;

    inView = isInView;
    if (inView)
    {
        restartTimerForForm();
        tube->setAnimating (true);
    }
    else
    {
        // An interval of 0 stops the timer, so the shown playing state stays as it was until the
        // row is back in view and the next tick compares it with the engine.
        timerWhileVisible.setInterval (0);
        tube->setAnimating (false);
    }
}

// The host parameter keeps its own note throughout: following changes just what the box shows, and
// turning it off reads the parameter back.
void EmitterRow::setFollowKeyboard (bool shouldFollow)
{
    if (shouldFollow == followKeyboard)
        return;

    followKeyboard = shouldFollow;
    noteBox.setEnabled (! followKeyboard);
    noteLabel.setEnabled (! followKeyboard);
    noteLabel.setColour (juce::Label::textColourId, followKeyboard ? dimmedWhite : white);

    // The else branch turns a choice index into an id by adding 1: "Off" is index 0 and id 1, note
    // 60 is index 61 and id 62.
    if (followKeyboard)
        noteBox.setSelectedId (rowIndex + firstAssignedNote + firstNoteId, juce::dontSendNotification);
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (audioProcessor.apvts.getParameter (parameterId (Key::midiNote))))
        noteBox.setSelectedId (choice->getIndex() + 1, juce::dontSendNotification);

    // The selection was set silently, so the rate controls and summary are updated by calling the
    // handler directly.
    if (noteBox.onChange)
        noteBox.onChange();
    repaint();
}

void EmitterRow::setRootPitchClass (int pitchClass)
{
    // The stored value indexes pitchClassPalette in accentColour and paint, so it goes through
    // pitchClassOfRoot first.
    rootPitchClass = pitchClassOfRoot (pitchClass);
    tube->setColour (accentColour());
    repaint();
}

// Saturation cycles through 0.85 to 1.00 over four rows and brightness through 0.90 to 1.00 over
// three, so the combination repeats after 12 rows. Row index 5 gets 0.90 and 1.00.
juce::Colour EmitterRow::shaded (juce::Colour colour) const
{
    return colour.withMultipliedSaturation (0.85f + 0.05f * (float) (rowIndex % 4))
                 .withMultipliedBrightness (0.9f + 0.05f * (float) (rowIndex % 3));
}

juce::Colour EmitterRow::accentColour() const
{
    return shaded (juce::Colour (pitchClassPalette[(size_t) rootPitchClass]));
}

// The values are set without notification; otherwise the source handler would write them straight
// back to the engine and report a state change that nobody made.
void EmitterRow::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& engine = audioProcessor.emitterEngine;
    const auto folder = engine.getRowFolder (rowIndex);
    folderButton->setFolder (folder);
    removeButton.setVisible (folder.isNotEmpty());
    sourceBox.setSelectedId (engine.getRowNoteSource (rowIndex) == 1 ? 2 : 1, juce::dontSendNotification);
    dupToggle.setToggleState (engine.getRowAllowDuplicate (rowIndex), juce::dontSendNotification);
    refreshSummary();
}

// Asks for the opposite of what the engine reports, not of what the button shows. The button's
// symbol changes later, when timerCallback sees the engine's new state.
void EmitterRow::togglePlaying()
{
    JUCE_ASSERT_MESSAGE_THREAD
    setTransportParameter (audioProcessor, parameterId (Key::playing), ! audioProcessor.emitterEngine.isRowPlaying (rowIndex));
}

// Works in two steps: check the name and announce the load, then load after a delay. Both early
// returns come before onFolderLoadStarted, so a rejected name leaves no overlay open.
void EmitterRow::chooseFolder (const juce::String& folderName)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (folderName.isEmpty())
        return;

    const auto dir = SavedStateInput::folderInLibrary (AppSettings::getInstance().getSamplesRoot(), folderName);
    if (dir == juce::File())
        return;

    if (onFolderLoadStarted)
        onFolderLoadStarted (folderName);

    // The row may be deleted during the delay, so the callback holds a SafePointer and gives up
    // when it is null. Folder and name are captured by value because the argument is a reference
    // that may be gone by then.
    callAfterAtLeast (folderLoadDelayMs, [row = juce::Component::SafePointer<EmitterRow> (this), dir, folderName]
    {
        if (row == nullptr)
            return;

        // The folder is loaded before the engine's row is pointed at it and before the button
        // shows it, as the button's text includes the loaded count.
        row->audioProcessor.library.loadFolder (dir, folderName);
        row->audioProcessor.emitterEngine.setRowFolder (row->rowIndex, folderName);
        row->audioProcessor.notifyNonParameterStateChanged();
        row->folderButton->setFolder (folderName);
        row->removeButton.setVisible (true);
        if (row->onFolderLoadFinished)
            row->onFolderLoadFinished();
    });
}

// From 40 px width the box is 32 px wide. At the preferred heights it is 24 px high collapsed (40
// - 4 - 12) and 20 px expanded (28 - 8). The nested limits keep both sizes from going negative in
// a tiny row.
juce::Rectangle<int> EmitterRow::numberBoxBounds() const
{
    const int w = getWidth(), h = getHeight();
    const int width = juce::jmax (0, juce::jmin (juce::jmax (w - 4, 0), 36) - 4);
    if (expanded)
        return { 4, 6, width, juce::jmax (0, juce::jmin (juce::jmax (h - 4, 0), 28) - 8) };
    return { 4, 8, width, juce::jmax (0, juce::jmax (h - 4, 0) - 12) };
}

void EmitterRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (expanded)
        g.fillAll (shaded (rowBackground));

    g.setColour (lineColour);
    g.fillRect (0, h - juce::jmin (h, 1), w, juce::jmin (h, 1));

    const auto box = numberBoxBounds();
    // Uses the playing state last seen by the timer, so the box, the button symbol and the dot
    // change together.
    const auto boxColour = shownPlaying ? accentColour() : shaded (idleBoxColour);
    g.setColour (boxColour);
    g.fillRoundedRectangle (box.toFloat(), 6.0f);

    // A bright accent needs black text to stay readable; the idle box keeps white.
    const auto textColour = shownPlaying && boxColour.getBrightness() > 0.5f ? juce::Colour (0xff000000) : white;
    g.setColour (textColour);
    const int o = box.getWidth();
    // The triangle takes up to 12 px and the number the rest: in a 32 px box starting at x = 4,
    // the number's area runs from 16 to 36.
    const int mark = juce::jmin (o, 12);
    if (mark > 0)
        g.fillPath (triangleIn (juce::Rectangle<int> (box.getX(), box.getY(), mark, box.getHeight()).toFloat(), expanded));
    g.setFont (InterFonts::bold (11.0f));
    g.drawText (juce::String (rowIndex + 1), mark + 4, box.getY(), o - mark, box.getHeight(), juce::Justification::centred, true);

    if (! expanded && shownPlaying)
    {
        // The dot has the plain palette colour, not the row's shaded one. Beside a 32 px box it
        // covers x 37 to 43, and the play button starts at 44.
        const auto dot = juce::Colour (pitchClassPalette[(size_t) rootPitchClass]);
        g.setColour (pulseOn ? dot.brighter (0.3f) : dot);
        // In the gap between the number box and the play button.
        g.fillEllipse ((float) (o + 5), (float) (box.getY() + box.getHeight() / 2 - 3), 6.0f, 6.0f);
    }
}

void EmitterRow::resized()
{
    if (expanded)
        layoutExpanded();
    else
        layoutCollapsed();
}

void EmitterRow::layoutCollapsed()
{
    const int w = getWidth(), h = getHeight();
    // Cuts a width to what is left of the row, and to 0 once x lies beyond its edge: in a 60 px
    // row the play button gets 16 of its 24 px.
    const auto fit = [w] (int x, int width) { return juce::jmax (0, juce::jmin (width, w - x)); };

    playButton.setBounds (44, 6, fit (44, 24), juce::jmax (0, h - 12));
    folderButton->setBounds (76, 6, fit (76, 76), juce::jmax (0, h - 12));
    removeButton.setBounds (155, 10, fit (155, 16), juce::jmax (0, h - 20));
    // The tube takes the width left over between the fixed columns. In an 800 px row it runs from
    // 180 to 514, the summary from 522 to 634 and the volume from 640 to 796.
    tube->setBounds (180, 8, juce::jmax (0, w - 466), juce::jmax (0, h - 16));
    summaryLabel.setBounds (juce::jmax (0, w - 278), 6, fit (juce::jmax (0, w - 278), 112), juce::jmax (0, h - 12));
    volumeSlider.setBounds (juce::jmax (0, w - 160), 8, fit (juce::jmax (0, w - 160), 156), juce::jmax (0, h - 16));
}

// The vertical positions are fixed for the 140 px form: top band, tube and volume, then three
// columns from y = 84.
void EmitterRow::layoutExpanded()
{
    const int w = getWidth();
    // T is a third of the usable width, K the left edge of the third column and R its width, which
    // takes the rounding remainder. For w = 402: W = 398, T = 132, K = 266 and R = 134.
    const int W = w - 4, T = W / 3, K = 2 * T + 2, R = W - 2 * T;
    const auto width = [] (int v) { return juce::jmax (0, v); };

    folderButton->setBounds (44, 4, 136, 24);
    removeButton.setBounds (183, 6, 16, 20);
    // The duplicate toggle has no room below the lower columns: it sits in the top band.
    dupToggle.setBounds (205, 4, 64, 24);
    playButton.setBounds (6, 38, 32, 36);
    tube->setBounds (48, 36, width (w - 196), 40);
    volumeLabel.setBounds (w - 142, 34, 140, 14);
    volumeSlider.setBounds (w - 140, 50, 136, 26);

    sourceLabel.setBounds (2, 84, 44, 20);
    sourceBox.setBounds (50, 84, width (T - 52), 20);
    noteLabel.setBounds (T + 2, 84, 32, 20);
    noteBox.setBounds (T + 38, 84, width (T - 40), 20);
    if (noteIsOff())
    {
        rateLabel.setBounds (T + 2, 106, 32, 20);
        rateBox.setBounds (T + 38, 106, width (T - 40), 20);
    }
    else
    {
        rateLabel.setBounds ({});
        rateBox.setBounds ({});
    }

    // Three controls share this column, so they are lower than the 20 px ones beside them and end
    // at y = 138, just inside the row.
    orderLabel.setBounds (K, 84, 36, 16);
    orderBox.setBounds (K + 40, 84, width (R - 44), 16);
    glideLabel.setBounds (K, 102, 36, 18);
    glideSlider.setBounds (K + 40, 102, width (R - 44), 18);
    voicesLabel.setBounds (K, 120, 44, 18);
    voicesSlider.setBounds (K + 48, 120, width (R - 52), 18);
}

void EmitterRow::mouseDown (const juce::MouseEvent& e)
{
    // A point over any child other than the tube or the summary is ignored, so using a control
    // does not also select the row.
    auto* hit = getComponentAt (e.getPosition());
    if (hit != this && hit != tube.get() && hit != &summaryLabel)
        return;

    if (onSelect)
        onSelect (rowIndex);
}

// Runs in a fixed order: take over the playing state, count down a running pulse, then perhaps
// start a new one. Because the countdown comes before the playing check, a lit pulse still ends
// after the row has stopped.
void EmitterRow::timerCallback()
{
    const bool playing = audioProcessor.emitterEngine.isRowPlaying (rowIndex);
    if (playing != shownPlaying)
    {
        shownPlaying = playing;
        playButton.setButtonText (playing ? stopText : playText);
        restartTimerForForm();
        refreshSummary();
        repaint();
    }

    if (pulseTicks > 0)
    {
        if (--pulseTicks == 0)
        {
            pulseOn = false;
            repaint();
        }
    }

    // A row whose pulse is lit does not advance the shared counter.
    if (! shownPlaying || pulseOn)
        return;

    ++pulseCounter;
    // Both forms pulse at a similar pace despite their different tick rates. A lone collapsed row
    // is lit for 2 ticks of every 6, about 200 of 600 ms; a lone expanded one for 6 of every 20,
    // about 200 of 660 ms.
    if (pulseCounter % (expanded ? 15 : 5) == 0)
    {
        pulseOn = true;
        pulseTicks = expanded ? 6 : 2;
        repaint();
    }
}
