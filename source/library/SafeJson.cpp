#include "library/SafeJson.h"

// Placeholder bodies; the checks follow.
namespace SafeJson
{
bool nestingWithin (const juce::String&, int) { return true; }
juce::var parse (const juce::String&, int) { return {}; }
juce::var parseFile (const juce::File&, juce::int64, int) { return {}; }
juce::var parseObjectFile (const juce::File&, juce::int64, int) { return {}; }
std::optional<double> toDouble (const juce::var&) { return {}; }
std::optional<int> toInt (const juce::var&, int, int) { return {}; }
bool isRegularFile (const juce::File& f) { return f.existsAsFile(); }
}
