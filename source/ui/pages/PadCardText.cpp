/*
 * Turns a pad card's sample name, pitch classes, transposition and name hash into what the card
 * paints.
 */
#include "ui/pages/PadCardText.h"
#include "ui/HarmonyNames.h"

juce::String shortenedSampleName (const juce::String& name)
{
    // 21 characters become 17 + 3 = 20, so the result never exceeds 20.
    return name.length() > 20 ? name.substring (0, 17) + "..." : name;
}

namespace
{
constexpr int numPitchClasses = 12;
} // namespace

juce::String pitchClassListText (const std::vector<int>& pitchClasses)
{
    juce::StringArray names;
    for (const int pc : pitchClasses)
        names.add (pc >= 0 && pc < numPitchClasses ? noteNameSharp (pc) : juce::String ("?"));
    return names.joinIntoString (", ");
}

juce::Colour transpositionColour (double semitones, bool softened)
{
    const juce::Colour colour (semitones >= 0.0 ? 0xff44cc44 : 0xffcc4444);
    return softened ? colour.withAlpha ((juce::uint8) 0x59) : colour;
}

float placeholderBarShare (int nameHash, int bar)
{
    // In 64 bits, so that the sum cannot overflow; the remainder is taken into 0..99.
    const auto sum = (juce::int64) nameHash + 17 * (juce::int64) bar;
    // A negative sum works too: -5 gives -5, then 95, so 0.95.
    return (float) (((sum % 100) + 100) % 100) / 100.0f;
}
