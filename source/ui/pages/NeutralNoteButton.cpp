/*
 * Lets the user pick a MIDI note from 0 to 127, through a menu with one submenu per octave or by
 * turning the wheel. Both ways end in writeValue with a clamped note; reading and storing the
 * value is left to the base class.
 */
#include "ui/pages/NeutralNoteButton.h"
#include "ui/HarmonyNames.h"

namespace
{
constexpr int highestNote = 127;
constexpr int lowestOctave = -2, highestOctave = 8;
} // namespace

NeutralNoteButton::NeutralNoteButton (ORVELAudioProcessor& p, juce::String id)
    : StripMenuButton (p, std::move (id))
{
    // Called from this constructor because the overrides of textFor and fallbackValue are not yet
    // in effect while the base class is being constructed.
    refreshText();
}

juce::String NeutralNoteButton::noteText (int note)
{
    return midiNoteLabel (note) + " (" + juce::String (note) + ")";
}

juce::PopupMenu NeutralNoteButton::buildMenu() const
{
    const int current = readValue();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Neutral note (step 0)");
    for (int octave = lowestOctave; octave <= highestOctave; ++octave)
    {
        const int first = 12 * (octave - lowestOctave);
        // The top octave is cut short: octave 8 starts at 12 * 10 = 120 and ends at 127.
        const int last = juce::jmin (first + 11, highestNote);
        juce::PopupMenu notes;
        // Item ids are the note plus one, because a popup menu returns 0 when it is dismissed;
        // applyMenuResult takes the one off again.
        for (int note = first; note <= last; ++note)
            notes.addItem (note + 1, noteText (note), true, note == current);
        menu.addSubMenu ("Octave " + juce::String (octave), notes, true, nullptr, current >= first && current <= last);
    }
    return menu;
}

void NeutralNoteButton::applyMenuResult (int result)
{
    if (result > 0)
        writeValue (juce::jlimit (0, highestNote, result - 1));
}

void NeutralNoteButton::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The axis that moved further wins, with the horizontal one reversed. Only the sign is used
    // below, so each wheel event moves one note however large it is.
    const float delta = std::abs (wheel.deltaY) > std::abs (wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (delta == 0.0f)
        return;
    writeValue (juce::jlimit (0, highestNote, readValue() + (delta > 0.0f ? 1 : -1)));
}
