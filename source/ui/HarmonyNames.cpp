/*
 * Turns pitch classes, scale families, chord types and MIDI keys into display text. Chord types
 * pass through a chain of small text steps, each of which returns its input unchanged when the
 * pattern it looks for is absent, so plain names come through whole. Nothing is stored between
 * calls apart from constant tables.
 */
#include "ui/HarmonyNames.h"
#include "processor/HarmonyBuilding.h"

namespace
{
constexpr juce::juce_wchar flatSign = 0x266d;
constexpr juce::juce_wchar sharpSign = 0x266f;

bool isLowerCaseLetter (juce::juce_wchar c) noexcept { return c >= 'a' && c <= 'z'; }
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Drops a root prefix such as "a_" or "cs_".
juce::String withoutRootPrefix (const juce::String& text)
{
    // Only one or two lower-case letters before the first underscore count as a root: "cs_m7"
    // gives "m7", while "C_m7" and "sus_4" stay as they are.
    const int underscore = text.indexOfChar ('_');
    if (text.length() <= 1 || (underscore != 1 && underscore != 2))
        return text;

    for (int i = 0; i < underscore; ++i)
        if (! isLowerCaseLetter (text[i]))
            return text;

    return text.substring (underscore + 1);
}

// Drops a trailing "-" and voicing number.
juce::String withoutVoicingNumber (const juce::String& text)
{
    // The limit covers both a missing dash (-1) and one at the very start, which would leave an
    // empty text. "13#9-110" gives "13#9", but "m7-b5" is kept because a letter follows the dash.
    const int dash = text.lastIndexOfChar ('-');
    if (dash < 1)
        return text;

    for (int i = dash + 1; i < text.length(); ++i)
        if (! isDigit (text[i]))
            return text;

    return text.substring (0, dash);
}

// "#" and "b" as signs, and the two signs repaired where their UTF-8 bytes were read one
// character per byte.
juce::String withMusicSigns (const juce::String& text)
{
    juce::String result;
    const int length = text.length();

    // A "b" becomes a flat sign only once something precedes it in the result, so "7b9" gives
    // "7♭9" while the first letter of "b9" stays a letter.
    for (int i = 0; i < length; ++i)
    {
        const auto c = text[i];

        if (c == 0x00e2 && i + 2 < length && text[i + 1] == 0x0099 && (text[i + 2] == 0x00ad || text[i + 2] == 0x00af))
        {
            result += juce::String::charToString (text[i + 2] == 0x00ad ? flatSign : sharpSign);
            i += 2;
        }
        else if (c == '#')
            result += juce::String::charToString (sharpSign);
        else if (c == 'b' && result.isNotEmpty())
            result += juce::String::charToString (flatSign);
        else
            result += juce::String::charToString (c);
    }
    return result;
}
} // namespace

juce::String noteNameSharp (int pitchClass)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[pitchClassOfRoot (pitchClass)];
}

juce::String noteNameFlat (int pitchClass)
{
    static const char* const letters[] = { "C", "D", "D", "E", "E", "F", "G", "G", "A", "A", "B", "B" };
    static const bool flat[] = { false, true, false, true, false, false, true, false, true, false, true, false };

    // Unlike the sharp version this one does not wrap, so the check must come before both tables
    // are indexed.
    if (pitchClass < 0 || pitchClass > 11)
        return "C";

    juce::String name (letters[pitchClass]);
    if (flat[pitchClass])
        name += juce::String::charToString (flatSign);
    return name;
}

juce::String scaleFamilyName (int family)
{
    static const char* const names[] = { "acoustic", "diatonic", "harmonic major", "harmonic minor",
                                         "octatonic", "hexatonic", "whole tone" };
    return family >= 0 && family < 7 ? juce::String (names[family]) : juce::String ("unknown");
}

juce::String prettyChordType (const juce::String& rootName, const juce::String& chordType)
{
    // The leading underscore has to go first, since the root prefix is recognised by the position
    // of the first underscore. With root "C#", "_cs_m7-12" becomes "cs_m7-12", then "m7-12", then
    // "m7", and the result is "C# m7"; the root name itself is not given music signs.
    auto text = chordType.startsWithChar ('_') ? chordType.substring (1) : chordType;
    text = withoutVoicingNumber (withoutRootPrefix (text));
    return rootName + " " + withMusicSigns (text);
}

juce::String midiNoteLabel (int midiNote)
{
    // Integer division rounds towards zero, so negative keys are shifted by 11 first to round
    // down: -1 gives -12 / 12 = -1 and octave -3, where plain division would give 0 and octave -2.
    const int octave = (midiNote >= 0 ? midiNote / 12 : (midiNote - 11) / 12) - 2;
    return noteNameSharp (midiNote) + juce::String (octave);
}
