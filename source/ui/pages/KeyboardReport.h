#pragma once

#include <juce_graphics/juce_graphics.h>

#include "library/KeyMapping.h"

// The Keyboard page's texts about the current key map, the MIDI routing, the last played note and
// the selected sample. Pure functions, any thread.
namespace KeyboardReport
{
// A zone's root source in the sample line ("name", "measured", "corrected by hand", ...).
juce::String rootSourceText (int rootSource);
// The same in the last-note text ("override", "name number", "measured key", ...).
juce::String lastNoteRootText (const KeyMapping::Zone& zone);

// "Piano: 30 samples, keys C1-C5, Stretch, 2 velocity layers, ..." for the folder and its map
// (mapMode: the chosen mode, 0 auto, 1 stretch, 2 chromatic); a folder without a map is not loaded.
juce::String summary (const juce::String& folderName, const KeyMapping::KeyMap* map, int mapMode);
// "1 unmapped, 2 over capacity, 1 tag corrected by the audio: <name>", parts as they apply.
juce::String warnings (const KeyMapping::KeyMap* map);
// Empty while MIDI goes to the Keyboard (target 2), else "MIDI is routed to " and the target.
juce::String routing (int midiTarget);
// "Last: <name> (vel 100), layer 2/2, rr 1/3, root name"; empty for a zone outside the map.
juce::String lastNote (const KeyMapping::KeyMap& map, int zoneIndex, int velocity);
// "<name>: root C4 (72), name, tuned +13c" and, when not empty, two spaces and the status.
juce::String sampleInfo (const KeyMapping::Zone& zone, const juce::String& tuningStatus);

// Where the report row's texts go within the row, each as wide as its text while there is room,
// given in this order: the routing text at the right end, the warnings (after two spaces) right
// after the summary at the left, then the summary; the last-note text, right-aligned, takes what
// is left, so it is the first to be shortened.
struct ReportRowLayout
{
    juce::Rectangle<float> summary, warnings, lastNote, routing;
};
ReportRowLayout layoutReportRow (juce::Rectangle<float> row, const juce::Font&, const juce::String& summary,
                                 const juce::String& warningsWithSpaces, const juce::String& routing);

// The first zone of the map named so, or null.
const KeyMapping::Zone* findZone (const KeyMapping::KeyMap* map, const juce::String& sampleName);
} // namespace KeyboardReport
