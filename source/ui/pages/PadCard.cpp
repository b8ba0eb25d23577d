/*
 * Shows one pad and passes its clicks, folder choices and dropped files on. The card keeps copies
 * of what it displays; refreshFromEngine compares them with the engine at each timer tick and
 * repaints the card only when something it paints has changed. Play and stop go through the
 * transport parameter, and volume and note source through attachments. Folder, sample and repeat
 * mode are set on the engine directly, so changes of folder and repeat mode are reported with
 * notifyNonParameterStateChanged. resized() stores the rectangles that the paint methods draw
 * into.
 */
#include "ui/pages/PadCard.h"
#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "ui/EmojiButtonLookAndFeel.h"
#include "ui/FolderSelectorButton.h"
#include "ui/InterFonts.h"
#include "ui/ParameterWrites.h"
#include "ui/PitchClassPalette.h"
#include "ui/SemitoneText.h"
#include "ui/pages/LooperPageLayout.h"
#include "ui/pages/PadCardText.h"
#include "ui/pages/PadDrop.h"

namespace
{
// The limit itself does not count as softened: -6.0 dB is not, -6.1 dB is.
constexpr float softenedBelowDb = -6.0f;
const juce::Colour cardBackground (0xff1a1a24);
const juce::Colour faintLine (0x1affffff);
const juce::Colour dimText (0x80ffffff);

const juce::String playText = juce::String::fromUTF8 ("\xe2\x96\xb6 Play");
const juce::String stopText = juce::String::fromUTF8 ("\xe2\x96\xa0 Stop");
} // namespace

// The step column and the strip controls get the same strip parameter of this pad, so both act on
// one value.
PadCard::PadCard (int padIndex, ORVELAudioProcessor& p)
    : pad (padIndex),
      processor (p),
      folderButton (std::make_unique<FolderSelectorButton> (p.library)),
      stepColumn (p, looperStripParameterId (padIndex)),
      stripControls (p, looperStripParameterId (padIndex))
{
    playButton.onClick = [this] { togglePlaying(); };
    nextButton.setButtonText (EmojiButtonLookAndFeel::nextText);
    nextButton.onClick = [this] { processor.looperEngine.advancePadSample (pad); };
    randomButton.setButtonText (EmojiButtonLookAndFeel::dieText);
    randomButton.onClick = [this] { processor.looperEngine.pickRandomPadSample (pad); };
    modeButton.onClick = [this] { toggleRepeatMode(); };
    for (auto* glyph : { &nextButton, &randomButton, &modeButton })
        glyph->setLookAndFeel (&EmojiButtonLookAndFeel::get());

    // The items must exist before the attachment below is made: it selects one straight from the
    // parameter, by position, so their order has to match the parameter's.
    noteSourceBox.addItem ("Scale", 1);
    noteSourceBox.addItem ("Chord", 2);

    auto& tree = processor.apvts;
    using ParameterIds::Pad;
    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        tree, ParameterIds::pad (pad, Pad::volume), volumeSlider);
    noteSourceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        tree, ParameterIds::pad (pad, Pad::noteSource), noteSourceBox);

    folderButton->onFolderChosen = [this] (const juce::String& name) { chooseFolder (name); };
    // The strip's preferred height goes into the card's layout, so the whole card is laid out
    // again.
    stripControls.onLayoutChanged = [this] { resized(); };

    for (auto* child : std::initializer_list<juce::Component*> { &playButton, &nextButton, &randomButton, &modeButton,
                                                                 &volumeSlider, &noteSourceBox, folderButton.get(),
                                                                 &stepColumn, &stripControls })
        addAndMakeVisible (child);

    // refreshFromEngine sets the button's text only when the play state differs from the copy.
    // Without this call a pad at rest would have a blank button.
    showPlaying();
    refreshFromProcessor();
    timerWhileVisible.setInterval (refreshIntervalMs);
}

PadCard::~PadCard()
{
    stopTimer();
    // The glyph look does not belong to the card, so the buttons let go of it before they are
    // destroyed.
    for (auto* glyph : { &nextButton, &randomButton, &modeButton })
        glyph->setLookAndFeel (nullptr);
}

juce::Colour PadCard::accent() const
{
    return accentColourForRoot (rootPitchClass);
}

void PadCard::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    stepColumn.setRootPitchClass (rootPitchClass);
    stripControls.setRootPitchClass (rootPitchClass);
    repaint();
}

void PadCard::timerCallback()
{
    refreshFromEngine();
    stepColumn.refreshStep (false);
    stripControls.refreshText();
}

void PadCard::showPlaying()
{
    playButton.setButtonText (playing ? stopText : playText);
    playButton.setColour (juce::TextButton::buttonColourId, juce::Colour (playing ? 0xff5a3a3a : 0xff4a5f4a));
    playButton.setColour (juce::TextButton::textColourOffId, juce::Colour (playing ? 0xffe0b0b0 : 0xffb0e0b0));
}

void PadCard::showRepeatMode()
{
    // Mode 1 moves on to the next sample; any other value is shown as repeating the current one.
    if (repeatMode == 1)
    {
        modeButton.setButtonText (EmojiButtonLookAndFeel::repeatAllText);
        modeButton.setTooltip ("Iterate mode: advance to next sample when done");
        modeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff4488aa));
    }
    else
    {
        modeButton.setButtonText (EmojiButtonLookAndFeel::repeatOneText);
        modeButton.setTooltip ("Loop mode: repeat current sample");
        // Drops the button's own colour so that the look's default comes back; otherwise the blue
        // of iterate mode would stay.
        modeButton.removeColour (juce::TextButton::buttonColourId);
    }
    modeButton.repaint();
}

// Passes true so that folder, sample and repeat mode are taken again even where they equal the
// copies. After a restore the same sample name may need its pitch classes looked up anew.
void PadCard::refreshFromProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD
    refreshFromEngine (true);
    stepColumn.refreshStep (true);
    stripControls.refreshText();
}

// Each step reads one value, compares it with the card's copy and stores it if it differs.
// `changed` is set for what the card paints itself; the folder and the repeat mode leave it alone,
// since child buttons show them.
void PadCard::refreshFromEngine (bool everything)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& engine = processor.looperEngine;
    bool changed = false;

    // With no voice, or an idle one, the progress is 0, and paintWaveform draws no position bar.
    const auto* voice = engine.getCurrentVoice (pad);
    const float newProgress = voice != nullptr && voice->isActive() ? voice->getPlayPositionFraction() : 0.0f;
    if (newProgress != progress)
    {
        progress = newProgress;
        changed = true;
    }

    if (const bool nowPlaying = engine.isPadPlaying (pad); nowPlaying != playing)
    {
        playing = nowPlaying;
        showPlaying();
        changed = true;
    }

    if (const auto folder = engine.getPadFolder (pad); everything || folder != folderName)
    {
        folderName = folder;
        folderButton->setFolder (folder);
    }

    // An index outside the list, as with an empty pad, gives an empty name, which is painted as
    // "No sample".
    const auto names = engine.getPadSampleNames (pad);
    const int index = engine.getPadSampleIndex (pad);
    const auto name = juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
    if (everything || name != sampleName)
    {
        sampleName = name;
        // Cleared before the lookup, so a name the library does not find cannot keep the previous
        // sample's pitch classes.
        pitchClasses.clear();
        if (name.isNotEmpty())
            if (const auto* sample = processor.library.lockedFindSample (name))
                pitchClasses = sample->pitchClasses;
        changed = true;
    }

    // Uses the play state updated above, so the order matters. At -9 dB a playing pad counts as
    // softened, and stopping it clears the mark in the same pass.
    if (const bool nowSoftened = playing && engine.getPadSoftenDb (pad) < softenedBelowDb; nowSoftened != softened)
    {
        softened = nowSoftened;
        changed = true;
    }

    if (const double t = engine.getPadTransposition (pad); t != transposition)
    {
        transposition = t;
        changed = true;
    }

    if (const int mode = engine.getPadRepeatMode (pad); everything || mode != repeatMode)
    {
        repeatMode = mode;
        showRepeatMode();
    }

    if (changed)
        repaint();
}

//==================================================================================================
void PadCard::togglePlaying()
{
    // The new state is the opposite of what the engine reports now, not of the card's copy, which
    // may be a tick old. The button is left alone: refreshFromEngine changes it once the engine's
    // state has changed.
    JUCE_ASSERT_MESSAGE_THREAD
    setTransportParameter (processor, ParameterIds::pad (pad, ParameterIds::Pad::playing), ! processor.looperEngine.isPadPlaying (pad));
}

void PadCard::toggleRepeatMode()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (pad < 0 || pad >= LooperEngine::numPads)
        return;
    // Mode 0 becomes 1 and any other mode becomes 0. The copy is updated together with the engine,
    // so the next tick finds no difference.
    repeatMode = processor.looperEngine.getPadRepeatMode (pad) != 0 ? 0 : 1;
    processor.looperEngine.setPadRepeatMode (pad, repeatMode);
    showRepeatMode();
    processor.notifyNonParameterStateChanged();
}

// Gives the pad a folder from the samples root. The samples are loaded into the library first,
// then the engine gets the folder's name, and the state change is reported last.
void PadCard::chooseFolder (const juce::String& name)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The folder shown with its samples is no change; one shown with nothing loaded loads again.
    if (name.isEmpty() || (name == folderName && ! processor.looperEngine.getPadSampleNames (pad).isEmpty()))
        return;

    folderName = name;
    folderButton->setFolder (name);

    auto& library = processor.library;
    // A folder that already has samples in the library is not read from disk again.
    if (library.getNumSamplesInFolder (name) == 0)
        library.loadFolder (AppSettings::getInstance().getSamplesRoot().getChildFile (name), name);

    // The engine stops a playing pad when its folder changes: its transport flag follows.
    const bool wasPlaying = processor.looperEngine.isPadPlaying (pad);
    // The play state had to be read before this call, because afterwards the engine no longer
    // reports the pad as playing.
    processor.looperEngine.setPadFolder (pad, name);
    if (wasPlaying)
        setLooperParameter (processor, ParameterIds::pad (pad, ParameterIds::Pad::playing), 0.0f);
    // The button got the folder before its samples were loaded, so its text is made again now.
    folderButton->refreshText();
    processor.notifyNonParameterStateChanged();
}

// There are three outcomes. Newly loaded files make the pad use its drop folder; files the list
// already holds only select that entry; anything else leaves the pad untouched. The first two also
// start the pad.
void PadCard::loadDroppedFiles (const juce::StringArray& paths)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (paths.isEmpty())
        return;

    auto& engine = processor.looperEngine;
    // The key depends on the pad index and serves as the folder name in both the library and the
    // engine.
    const auto key = padDropFolderKey (pad);
    if (loadPadDrop (processor.library, paths, key))
    {
        // A pad that played goes on with its new list; one that did not starts.
        engine.setPadFolder (pad, key);
    }
    else if (const auto held = heldPadDropSample (processor.library, paths, key); held.isNotEmpty())
    {
        // A file the pad's list already holds: the pad plays that entry.
        if (engine.getPadFolder (pad) != key)
            engine.setPadFolder (pad, key);
        // indexOf gives -1 for a name missing from the engine's list; the pad then keeps its
        // current selection.
        if (const int index = engine.getPadSampleNames (pad).indexOf (held); index >= 0)
            engine.selectSample (pad, index);
    }
    else
    {
        // Leaves before the transport is touched, so a useless drop neither starts the pad nor
        // reports a change.
        return;
    }

    setTransportParameter (processor, ParameterIds::pad (pad, ParameterIds::Pad::playing), true);
    folderName = key;
    folderButton->setFolder (key);
    processor.notifyNonParameterStateChanged();
}

// JUCE asks this first; on false the card gets no enter, exit or drop calls for the drag.
bool PadCard::isInterestedInFileDrag (const juce::StringArray& files)
{
    return isPadDropWanted (files);
}

void PadCard::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void PadCard::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void PadCard::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop is not followed by fileDragExit, so the highlight has to be ended here.
    dragHover = false;
    loadDroppedFiles (files);
    repaint();
}

//==================================================================================================
void PadCard::paint (juce::Graphics& g)
{
    const auto colour = accent();
    // The alpha 0x33 is 51 of 255, a fifth of full opacity.
    g.fillAll (dragHover ? colour.withAlpha ((juce::uint8) 0x33) : cardBackground);
    g.setColour (playing || dragHover ? colour : faintLine);
    g.drawRect (getLocalBounds(), dragHover ? 2 : 1);

    paintInfoLine (g);
    paintWaveform (g);
}

// Cuts the line up from the right: transposition, pitch classes, then the name in what is left. A
// column 304 wide gives an area of 300; 56 go to the transposition, a quarter of the remaining
// 244, so 61, to the pitch classes, and 183 to the name.
void PadCard::paintInfoLine (juce::Graphics& g)
{
    juce::Rectangle<int> area (rightColumnX + 4, infoLine.getY(), juce::jmax (0, rightColumnWidth - 4), infoLine.getHeight());
    g.setFont (InterFonts::regular (12.0f));

    // Cut off even when no sample is loaded, so the other texts keep their places.
    const auto transpositionArea = area.removeFromRight (juce::jmin (area.getWidth(), 56));
    if (sampleName.isNotEmpty())
    {
        g.setColour (transpositionColour (transposition, softened));
        g.drawText (formatSemitones (transposition), transpositionArea, juce::Justification::centredRight, false);
    }

    const auto pitchArea = area.removeFromRight (juce::jmin (area.getWidth() / 4, 80));
    g.setColour (dimText);
    g.drawText (pitchClassListText (pitchClasses), pitchArea, juce::Justification::centredRight, true);

    g.setColour (juce::Colours::white);
    g.drawText (sampleName.isEmpty() ? juce::String ("No sample") : shortenedSampleName (sampleName), area,
                juce::Justification::centredLeft, true);
}

void PadCard::paintWaveform (juce::Graphics& g)
{
    // The inset takes 8 pixels off each dimension, so a box of 8 or less in either direction ends
    // up empty and nothing is drawn.
    const auto box = waveformBox.reduced (4).toFloat();
    if (box.isEmpty())
        return;

    const auto colour = accent();
    g.setColour (juce::Colour (0xff323232));
    g.fillRect (box);

    if (progress > 0.0f)
    {
        // At progress 0.25 in a box 200 wide the tint covers 50 pixels and the head the last two,
        // 48 to 50. Near the start the head shrinks to the edge, so it never begins left of the
        // box.
        const float edge = progress * box.getWidth();
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillRect (box.withWidth (edge));
        const float head = juce::jmin (edge, 2.0f);
        g.setColour (colour);
        g.fillRect (box.getX() + edge - head, box.getY(), head, box.getHeight());
    }

    if (sampleName.isEmpty())
    {
        if (dragHover)
        {
            g.setColour (colour);
            g.setFont (InterFonts::regular (12.0f));
            g.drawText ("Drop to load", box, juce::Justification::centred, false);
        }
        else
        {
            g.setColour (dimText);
            g.setFont (InterFonts::regular (11.0f));
            g.drawText ("Drop sample here", box, juce::Justification::centred, false);
        }
        return;
    }

    const float middle = box.getCentreY();
    // A sample that is not found at this moment, or has no overview, falls through to the
    // placeholder bars below.
    if (const auto* sample = processor.library.tryFindSample (sampleName); sample != nullptr && ! sample->overview.empty())
    {
        const float n = (float) sample->overview.size();
        const float step = box.getWidth() / n;
        // 100 values in a box 400 wide give a step of 4 and bars of 3.5. With 800 values the step
        // is 0.5, and the minimum of 1 makes the bars overlap instead of vanishing.
        const float width = juce::jmax (step - 0.5f, 1.0f);
        g.setColour (colour.withAlpha ((juce::uint8) 0x99));
        for (size_t i = 0; i < sample->overview.size(); ++i)
        {
            // A value of 1 leaves 2 pixels free above and below, as the bar is centred on the
            // middle line.
            const float height = (box.getHeight() - 4.0f) * sample->overview[i];
            g.fillRect (box.getX() + (float) i * step, middle - height / 2.0f, width, height);
        }
        return;
    }

    // The placeholder is fed with the name's hash and the bar's index, not with random numbers, so
    // a sample's bars need not jump at each repaint.
    const int hash = sampleName.hashCode();
    // Bars are 3 wide and start 5 apart: a box 200 wide holds 40, the last from 195 to 198.
    const int bars = (int) (box.getWidth() / 5.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 0x80));
    for (int i = 0; i < bars; ++i)
    {
        // A share of 0.5 in a box 60 high gives 10 + 0.5 * 40 = 30. In a box lower than 10 the
        // base height alone would stick out, which the limit prevents.
        const float height = juce::jlimit (0.0f, box.getHeight(), 10.0f + placeholderBarShare (hash, i) * (box.getHeight() - 20.0f));
        g.fillRect (box.getX() + 5.0f * (float) i, middle - height / 2.0f, 3.0f, height);
    }
}

void PadCard::resized()
{
    // The mode has to be set before the preferred height is asked for, because the height depends
    // on it.
    stripControls.setLayoutMode (stripLayoutModeForCard (getWidth(), getHeight()));
    const auto l = layoutPadCard (getWidth(), getHeight(), stripControls.getPreferredHeight());

    folderButton->setBounds (l.folderButton);
    stepColumn.setBounds (l.stepColumn);
    stripControls.setBounds (l.stripControls);
    nextButton.setBounds (l.nextButton);
    randomButton.setBounds (l.randomButton);
    modeButton.setBounds (l.modeButton);
    noteSourceBox.setBounds (l.noteSourceBox);
    volumeSlider.setBounds (l.volumeSlider);
    playButton.setBounds (l.playButton);

    // These areas have no child component; they are kept for the paint methods, which draw into
    // them.
    waveformBox = l.waveformBox;
    infoLine = l.infoLine;
    rightColumnX = l.rightColumnX;
    rightColumnWidth = l.rightColumnWidth;
    repaint();
}
