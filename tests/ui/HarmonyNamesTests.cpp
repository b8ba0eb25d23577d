/*
 * Checks the text made for notes, scale families and chords. Each test holds a table of inputs
 * with the wanted string, runs one function over it and streams the input into the failure
 * message, so that a failing row can be told from the rest. The tests share only the constant flat
 * and sharp signs, so they can run in any order.
 */
#include <gtest/gtest.h>
#include "ui/HarmonyNames.h"

namespace
{
// Built from the code point, so the expected text does not hang on the encoding of this source
// file.
const juce::String flat = juce::String::charToString ((juce::juce_wchar) 0x266d);
const juce::String sharp = juce::String::charToString ((juce::juce_wchar) 0x266f);

// The characters that read a sign's UTF-8 bytes one character per byte.
juce::String bytesAsCharacters (juce::juce_wchar last)
{
    // U+266D is e2 99 ad in UTF-8 and U+266F is e2 99 af, so only the last byte tells flat from
    // sharp.
    return juce::String::charToString (0x00e2) + juce::String::charToString (0x0099) + juce::String::charToString (last);
}
} // namespace

TEST (HarmonyNames, NoteNameSharp)
{
    // The sharp names wrap by octave in both directions: 1000 = 83 * 12 + 4 gives "E", and -13
    // lands on 11, "B". A plain % would leave -1 negative.
    const std::pair<int, const char*> cases[] = {
        { 0, "C" }, { 1, "C#" }, { 2, "D" }, { 3, "D#" }, { 4, "E" }, { 5, "F" }, { 6, "F#" },
        { 7, "G" }, { 8, "G#" }, { 9, "A" }, { 10, "A#" }, { 11, "B" },
        { 12, "C" }, { 14, "D" }, { -1, "B" }, { -12, "C" }, { -13, "B" }, { 1000, "E" },
    };
    for (const auto& [pitchClass, name] : cases)
        EXPECT_EQ (noteNameSharp (pitchClass), name) << pitchClass;
}

TEST (HarmonyNames, NoteNameFlat)
{
    // Unlike the sharp names, these do not wrap: 13 and -1 both give "C", where wrapping would
    // give D flat and "B".
    const std::pair<int, juce::String> cases[] = {
        { 0, "C" }, { 1, "D" + flat }, { 2, "D" }, { 3, "E" + flat }, { 4, "E" }, { 5, "F" },
        { 6, "G" + flat }, { 7, "G" }, { 8, "A" + flat }, { 9, "A" }, { 10, "B" + flat }, { 11, "B" },
        { 12, "C" }, { 13, "C" }, { -1, "C" },
    };
    for (const auto& [pitchClass, name] : cases)
        EXPECT_EQ (noteNameFlat (pitchClass), name) << pitchClass;

    // Spells out the UTF-8 bytes, so this check does not lean on the constant used in the table.
    EXPECT_EQ (noteNameFlat (1).toStdString(), "D\xe2\x99\xad");
}

TEST (HarmonyNames, MidiNoteLabelUsesSharpsAndOctaveMinusTwo)
{
    // The octave is the note divided by 12, rounded down, minus 2: 60 gives 5 - 2 = 3. Rounding
    // down matters below zero, where -1 must give -1 - 2 = -3; rounding towards zero would give
    // -2.
    const std::pair<int, const char*> cases[] = {
        { 0, "C-2" }, { 11, "B-2" }, { 12, "C-1" }, { 21, "A-1" }, { 24, "C0" }, { 59, "B2" },
        { 60, "C3" }, { 61, "C#3" }, { 69, "A3" }, { 108, "C7" }, { 127, "G8" },
        { -1, "B-3" }, { -12, "C-3" }, { -13, "B-4" },
    };
    for (const auto& [note, label] : cases)
        EXPECT_EQ (midiNoteLabel (note), label) << note;
}

TEST (HarmonyNames, ScaleFamilyName)
{
    // Families run from 0 to 6; a number on either side of that range gives "unknown".
    const std::pair<int, const char*> cases[] = {
        { 0, "acoustic" }, { 1, "diatonic" }, { 2, "harmonic major" }, { 3, "harmonic minor" },
        { 4, "octatonic" }, { 5, "hexatonic" }, { 6, "whole tone" }, { 7, "unknown" }, { 9, "unknown" }, { -1, "unknown" },
    };
    for (const auto& [family, name] : cases)
        EXPECT_EQ (scaleFamilyName (family), name) << family;
}

TEST (HarmonyNames, PrettyChordType)
{
    struct Case
    {
        juce::String root, type, shown;
    };
    // The result is the root, a space and the cleaned type, and the space stays when the type is
    // empty. In "cs_M7-0" the prefix up to "_" and the number after the dash both go, leaving
    // "M7". A "b" or "#" inside the type becomes a sign even between letters, as "abc_7" shows.
    const Case cases[] = {
        { "A", "_13#9-110", "A 13" + sharp + "9" },
        { "C", "_7-17", "C 7" },
        { "D", "_m7-13", "D m7" },
        { "D" + flat, "cs_M7-0", "D" + flat + " M7" },
        { "A", "a_13#9-110", "A 13" + sharp + "9" },
        { "C", "_7 alt.-3", "C 7 alt." },
        { "C", "_7" + flat + "9(" + flat + "5)-8", "C 7" + flat + "9(" + flat + "5)" },
        { "C", "_13b9-2", "C 13" + flat + "9" },
        { "C", "b9", "C b9" },                                 // a leading b is a letter
        { "C", "m7b5", "C m7" + flat + "5" },
        { "C", "7" + bytesAsCharacters (0x00ad) + "9", "C 7" + flat + "9" },
        { "C", "7" + bytesAsCharacters (0x00af) + "11", "C 7" + sharp + "11" },
        { "C", "_dim", "C dim" },
        { "C", "_dim-", "C dim" },                             // nothing after the dash
        { "C", "_9-x1", "C 9-x1" },                            // not a voicing number
        { "C", "-5", "C -5" },                                 // a dash in first place stays
        { "C", "M_7", "C M_7" },                               // upper case before "_": no prefix
        { "C", "abc_7", "C a" + flat + "c_7" },              // "_" too far in: no prefix
        { "E", "", "E " },
        { "E", "_", "E " },
    };
    for (const auto& c : cases)
        EXPECT_EQ (prettyChordType (c.root, c.type), c.shown) << c.type;
}
