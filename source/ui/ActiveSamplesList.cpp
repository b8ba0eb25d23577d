/*
 * Shows the sequencer tracks that carry a sample as a sorted list. refresh() copies names,
 * folders, pitch classes and transpositions into entries, and the list box then calls
 * refreshComponentForRow, which passes one entry to a row's show(). Painting therefore works from
 * these copies, and a change in the engine appears only after another refresh(). A click on a
 * row's button travels back through requestRemoval to onRemoveTrack.
 */
#include "ui/ActiveSamplesList.h"

#include "processor/ORVELAudioProcessor.h"
#include "ui/HarmonyNames.h"
#include "ui/PitchClassPalette.h"
#include "ui/SemitoneText.h"
#include "ui/TextFolding.h"

#include <algorithm>

namespace
{
const juce::Colour listBackground (0xff1a1a24);
const juce::Colour dimmedWhite (0x80ffffff);
constexpr int rowHeight = 26;
} // namespace

ActiveSampleRowComponent::ActiveSampleRowComponent (ActiveSamplesList& list) : owner (list)
{
    removeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x998b0000));
    removeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff0000));
    removeButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    removeButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setInterceptsMouseClicks (false, true);   // a click beside "X" selects the list box row
    removeButton.onClick = [this]
    {
        // A row that show() has not filled yet still holds -1, which names no track.
        if (trackIndex >= 0)
            owner.requestRemoval (trackIndex);
    };
    addAndMakeVisible (removeButton);
}

// Row components are reused for other entries, so every shown value is overwritten here and
// nothing of the previous row remains.
void ActiveSampleRowComponent::show (const juce::String& newName, const juce::String& newFolder, int newTrackIndex,
                                     double newTransposition, int newRootPitchClass, bool isSelected,
                                     const juce::String& newPitchClassText)
{
    name = newName;
    folder = newFolder;
    trackIndex = newTrackIndex;
    transposition = newTransposition;
    rootPitchClass = newRootPitchClass;
    selected = isSelected;
    pitchClassText = newPitchClassText;
    repaint();
}

void ActiveSampleRowComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto accent = accentColourForRoot (rootPitchClass);

    if (selected)
        g.fillAll (accent.withAlpha ((juce::uint8) 0x33));

    // The name area starts at 28 and ends 4 pixels before the pitch classes. In a row 300 wide,
    // folder and name share 28 to 191, the pitch classes take 195 to 265 and the transposition 265
    // to 296.
    const int nameAreaWidth = w - 137;
    const juce::Font small (10.0f), large (11.0f);
    int folderWidth = 0;
    if (folder.isNotEmpty())
    {
        // Measured with the trailing space but drawn without it, so the space becomes the gap
        // before the name.
        folderWidth = (int) small.getStringWidthFloat (folder + " > ");
        g.setFont (small);
        g.setColour (dimmedWhite);
        g.drawText (folder + " >", 28, 0, folderWidth, h, juce::Justification::centredLeft, true);
    }
    g.setFont (large);
    g.setColour (juce::Colours::white);
    g.drawText (name, 28 + folderWidth, 0, nameAreaWidth - folderWidth, h, juce::Justification::centredLeft, true);

    g.setFont (small);
    g.setColour (accent);
    g.drawText (formatSemitones (transposition), w - 35, 0, 31, h, juce::Justification::centredRight, true);
    g.setColour (dimmedWhite);
    g.drawText (pitchClassText, w - 105, 0, 70, h, juce::Justification::centredRight, true);
}

void ActiveSampleRowComponent::resized()
{
    // The button ends at x = 22, which keeps it clear of the text that paint() starts at 28.
    removeButton.setBounds (2, 2, 20, getHeight() - 4);
}

//==================================================================================================
ActiveSamplesList::ActiveSamplesList (ORVELAudioProcessor& p) : processor (p)
{
    header.setText ("Active Samples", juce::dontSendNotification);
    header.setColour (juce::Label::textColourId, juce::Colour (0xff8888aa));
    header.setFont (juce::Font (11.0f, juce::Font::bold));
    addAndMakeVisible (header);

    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setColour (juce::ListBox::backgroundColourId, listBackground);
    addAndMakeVisible (listBox);
}

juce::String ActiveSamplesList::pitchClassText (const std::vector<int>& pitchClasses)
{
    juce::StringArray names;
    for (int pc : pitchClasses)
        names.add (noteNameSharp (pc));
    return "[" + names.joinIntoString (", ") + "]";
}

void ActiveSamplesList::refresh()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& engine = processor.sequencerEngine;
    entries.clear();

    const auto& tracks = engine.getTracks();
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        const auto& track = tracks[(size_t) i];
        if (track.sampleName.isEmpty())
            continue;

        Entry entry;
        entry.name = track.sampleName;
        // This is the engine's index, not the row: with samples on tracks 0 and 2 only, the
        // entries carry 0 and 2. Sorting moves the entries, so a removal has to go by this value.
        entry.trackIndex = i;
        // A sample the library does not find keeps its row, with no folder and "[]" for its pitch
        // classes.
        if (const auto* sample = processor.library.lockedFindSample (track.sampleName))
        {
            entry.folder = sample->folderKey;
            entry.pitchClasses = sample->pitchClasses;
        }
        {
            // The engine rewrites shown transpositions under this lock.
            const juce::SpinLock::ScopedLockType lock (engine.getTrackLock());
            entry.transposition = track.transposition;
        }
        entries.push_back (std::move (entry));
    }

    // Names that compare equal, such as one sample on two tracks, stay in track order, so their
    // rows do not swap between refreshes.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return TextFolding::compareIgnoringCase (a.name, b.name) < 0; });

    header.setText ("Active Samples (" + juce::String ((int) entries.size()) + ")", juce::dontSendNotification);
    // Has to follow the sort, because the rows it refreshes look up entries by position.
    listBox.updateContent();
    listBox.repaint();
}

void ActiveSamplesList::setRootPitchClass (int root)
{
    rootPitchClass = pitchClassOfRoot (root);
    // Each row component holds its own copy of the root, so the rows must go through show() again
    // to get the new accent colour; a repaint alone would keep the old one.
    listBox.updateContent();
    repaint();
}

void ActiveSamplesList::requestRemoval (int trackIndex)
{
    // The page rebuilds this list, which deletes the row whose button is still in its click.
    juce::MessageManager::callAsync ([list = juce::Component::SafePointer<ActiveSamplesList> (this), trackIndex]
    {
        // The list may have been deleted before this message runs, or no callback may be set; the
        // request is then dropped.
        if (list != nullptr && list->onRemoveTrack)
            list->onRemoveTrack (trackIndex);
    });
}

int ActiveSamplesList::getNumRows()
{
    return (int) entries.size();
}

// The list box hands over ownership of existing and takes ownership of what is returned, so a
// component that is not returned must be deleted here.
juce::Component* ActiveSamplesList::refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing)
{
    if (! juce::isPositiveAndBelow (row, (int) entries.size()))
    {
        delete existing;
        return nullptr;
    }

    // Gives null both for no component and for one of another type; deleting null does nothing, so
    // one branch serves both.
    auto* component = dynamic_cast<ActiveSampleRowComponent*> (existing);
    if (component == nullptr)
    {
        delete existing;
        component = new ActiveSampleRowComponent (*this);
    }

    const auto& entry = entries[(size_t) row];
    component->show (entry.name, entry.folder, entry.trackIndex, entry.transposition, rootPitchClass, isRowSelected,
                     pitchClassText (entry.pitchClasses));
    return component;
}

void ActiveSamplesList::paint (juce::Graphics& g)
{
    g.fillAll (listBackground);
    g.setColour (juce::Colour (0x1affffff));
    g.drawRect (getLocalBounds(), 1);
}

void ActiveSamplesList::resized()
{
    // A box 200 high leaves 192 inside the border, and 171 for the list after the header and its
    // gap.
    auto area = getLocalBounds().reduced (4);
    header.setBounds (area.removeFromTop (18));
    area.removeFromTop (3);
    listBox.setBounds (area);
}
