#include "library/SampleFolderDescription.h"

// Placeholder bodies; the reader follows.
namespace SampleFolderDescription
{
juce::var readForFolder (const juce::File&) { return {}; }
juce::var readForAudioFile (const juce::File&) { return {}; }
bool isSampleEntry (const juce::Identifier&, const juce::var&) { return false; }
PitchContent readPitchContent (const juce::var&) { return {}; }
juce::var findEntryForName (const juce::var&, const juce::String&) { return {}; }
int libraryTypeOf (const juce::var&) { return libraryTypeNone; }
std::optional<juce::String> libraryTypeText (const juce::var&) { return {}; }
juce::File resolveSampleFile (const juce::File&, const juce::String&) { return {}; }
}
