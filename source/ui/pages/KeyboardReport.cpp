/*
 * Builds the texts of the report row and the sample line from a key map, and divides the row
 * between them. The functions keep no state: each works from its arguments, and the ones taking a
 * map pointer accept null. Root sources are worded in two ways, by rootSourceText for the sample
 * line and by lastNoteRootText for the last note, which falls back on the first.
 */
#include "ui/pages/KeyboardReport.h"
#include "ui/HarmonyNames.h"

#include <algorithm>
#include <cmath>

namespace KeyboardReport
{
namespace
{
// The numbers are compared with the plain int in Zone::rootSource, so they must stay equal to the
// values stored there.
enum RootSource { byHand = 0, midiNote = 1, noteName = 2, octave = 3, stretch = 4, chromatic = 5,
                  inferredShifted = 6, inferredAsIs = 7 };

// Negative values bring their own minus, so only the plus is optional: 12.4 with the flag set
// gives "+12c", -7.6 gives "-8c".
juce::String signedCents (double cents, bool plusWhenPositive)
{
    return (plusWhenPositive ? "+" : "") + juce::String (juce::roundToInt (cents)) + "c";
}
} // namespace

juce::String rootSourceText (int rootSource)
{
    switch (rootSource)
    {
        case byHand:          return "corrected by hand";
        case midiNote:
        case octave:          return "json";
        case noteName:
        case stretch:         return "name";
        case chromatic:       return "placed";
        case inferredShifted:
        case inferredAsIs:    return "measured";
        default:              return {};
    }
}

// Words three sources differently from rootSourceText and leaves the others to it. A chromatic
// zone is further split by whether it sits at its measured key.
juce::String lastNoteRootText (const KeyMapping::Zone& zone)
{
    switch (zone.rootSource)
    {
        case byHand:          return "override";
        case chromatic:       return zone.atChromaticKey ? "measured key" : "placed";
        case inferredAsIs:    return "name number";
        default:              return rootSourceText (zone.rootSource);
    }
}

juce::String summary (const juce::String& folderName, const KeyMapping::KeyMap* map, int mapMode)
{
    // The order of these exits matters: no folder, then a folder without a map, then a map without
    // zones. Everything below can rely on at least one zone.
    if (folderName.isEmpty())
        return "No folder: pick one to play it from the keyboard";
    if (map == nullptr)
        return folderName + ": not loaded, pick it again to play it";

    const auto& zones = map->zones;
    if (zones.empty())
        return folderName + ": nothing to play";

    const int numZones = (int) zones.size();
    // lowest stays -1 if no key has a zone, and the range is then left out. The range can contain
    // silent keys: zones on keys 36 and 40 alone give that range but a count of 2.
    int lowest = -1, highest = -1, keysWithZones = 0;
    for (int key = 0; key < KeyMapping::KeyMap::numKeys; ++key)
        if (! map->keyZones[(size_t) key].empty())
        {
            if (lowest < 0)
                lowest = key;
            highest = key;
            ++keysWithZones;
        }

    juce::String text = folderName + ": " + juce::String (numZones) + " samples";
    if (lowest >= 0)
        text << ", keys " << midiNoteLabel (lowest) << "-" << midiNoteLabel (highest);

    // The map's own flag wins over mapMode. A mode other than 1 or 2 reads as Auto.
    if (map->chromaticByPitch)
        text << ", Chromatic by pitch (" << numZones << " samples on " << keysWithZones << " keys)";
    else
        text << ", " << (mapMode == 1 ? "Stretch" : mapMode == 2 ? "Chromatic" : "Auto");

    // Layers and round robins start at 1, the plain case, and are mentioned only above that.
    int layers = 1, roundRobins = 1, measured = 0, fromNames = 0, byHandCount = 0, tuned = 0;
    double largestTune = 0.0;
    for (const auto& zone : zones)
    {
        layers = std::max (layers, zone.layerCount);
        roundRobins = std::max (roundRobins, zone.roundRobinCount);
        if (zone.rootSource == inferredShifted || zone.rootSource == inferredAsIs)  ++measured;
        if (zone.rootSource == noteName || zone.rootSource == octave)               ++fromNames;
        if (zone.rootSource == byHand)                                               ++byHandCount;
        // Tunings of up to 0.05 cents count as none, here and in sampleInfo.
        if (std::abs (zone.tuneCents) > 0.05)
        {
            // Compares sizes but keeps the sign: zones at +12 and -30 cents among 10 samples give
            // "tuned 2 of 10 (max -30c)".
            if (tuned == 0 || std::abs (zone.tuneCents) > std::abs (largestTune))
                largestTune = zone.tuneCents;
            ++tuned;
        }
    }

    if (layers > 1)          text << ", " << layers << " velocity layers";
    if (roundRobins > 1)     text << ", " << roundRobins << " round robins";
    // Names are mentioned only next to measured roots: 5 and 3 give "5 measured, 3 from names", 5
    // and 0 give "5 roots measured", and 0 and 3 add nothing.
    if (measured > 0)        text << ", " << measured << (fromNames > 0 ? " measured, " + juce::String (fromNames) + " from names"
                                                                        : juce::String (" roots measured"));
    if (byHandCount > 0)     text << ", " << byHandCount << " corrected by hand";
    if (tuned > 0)           text << ", tuned " << tuned << " of " << numZones << " (max " << signedCents (largestTune, largestTune > 0.0) << ")";
    return text;
}

juce::String warnings (const KeyMapping::KeyMap* map)
{
    if (map == nullptr)
        return {};

    juce::StringArray parts;
    if (! map->unmappedNames.empty())
        parts.add (juce::String ((int) map->unmappedNames.size()) + " unmapped");
    if (map->overCapacityCount > 0)
        parts.add (juce::String (map->overCapacityCount) + " over capacity");
    // Shows the full count but names only the first sample, to keep the row short.
    if (const int corrected = (int) map->audioCorrectedNames.size(); corrected > 0)
        parts.add (juce::String (corrected) + (corrected > 1 ? " tags" : " tag") + " corrected by the audio: "
                   + juce::String::fromUTF8 (map->audioCorrectedNames.front().c_str()));
    return parts.joinIntoString (", ");
}

juce::String routing (int midiTarget)
{
    static const char* const targets[] { "Emitters", "Looper Steps", "Keyboard", "Off" };
    // Out-of-range targets are clamped to the table, so 7 reads as "Off". Target 2 needs no
    // notice, because MIDI already reaches this page.
    const int target = juce::jlimit (0, 3, midiTarget);
    return target == 2 ? juce::String() : "MIDI is routed to " + juce::String (targets[target]);
}

juce::String lastNote (const KeyMapping::KeyMap& map, int zoneIndex, int velocity)
{
    if (zoneIndex < 0 || zoneIndex >= (int) map.zones.size())
        return {};

    const auto& zone = map.zones[(size_t) zoneIndex];
    juce::String text = "Last: " + juce::String::fromUTF8 (zone.name.c_str()) + " (vel " + juce::String (velocity) + ")";
    // Indices count from 0 and are shown from 1: layerIndex 1 of 3 layers reads "layer 2/3".
    if (zone.layerCount > 1)
        text << ", layer " << (zone.layerIndex + 1) << "/" << zone.layerCount;
    if (zone.roundRobinCount > 1)
        text << ", rr " << (zone.roundRobinPosition + 1) << "/" << zone.roundRobinCount;
    return text + ", root " + lastNoteRootText (zone);
}

juce::String sampleInfo (const KeyMapping::Zone& zone, const juce::String& tuningStatus)
{
    juce::String text = juce::String::fromUTF8 (zone.name.c_str()) + ": root " + midiNoteLabel (zone.rootKey)
                        + " (" + juce::String (zone.rootKey) + "), " + rootSourceText (zone.rootSource);
    if (std::abs (zone.tuneCents) > 0.05)
        text << ", tuned " << signedCents (zone.tuneCents, zone.tuneCents > 0.0);
    // The status is appended as it comes; the caller has to make sure it belongs to this zone.
    if (tuningStatus.isNotEmpty())
        text << "  " << tuningStatus;
    return text;
}

ReportRowLayout layoutReportRow (juce::Rectangle<float> row, const juce::Font& font, const juce::String& summary,
                                 const juce::String& warningsWithSpaces, const juce::String& routing)
{
    // Captures row by reference, so each width is capped by what is left of the row at the time of
    // the call. The 4 px are slack, so that a text that just fits is not shortened.
    const auto widthOf = [&font, &row] (const juce::String& text)
    { return text.isEmpty() ? 0.0f : juce::jmin (row.getWidth(), font.getStringWidthFloat (text) + 4.0f); };

    ReportRowLayout layout;
    layout.routing = row.removeFromRight (widthOf (routing));
    const float warningsWidth = widthOf (warningsWithSpaces);
    // The warnings' width is set aside first, so a long summary gives way to them. In a 600 px row
    // with routing 150, warnings 100 and summary 400, the summary gets 350 and the last note
    // nothing.
    layout.summary = row.removeFromLeft (juce::jmin (widthOf (summary), row.getWidth() - warningsWidth));
    layout.warnings = row.removeFromLeft (warningsWidth);
    layout.lastNote = row;
    return layout;
}

const KeyMapping::Zone* findZone (const KeyMapping::KeyMap* map, const juce::String& sampleName)
{
    if (map == nullptr || sampleName.isEmpty())
        return nullptr;

    const auto wanted = sampleName.toStdString();
    // Compares the UTF-8 bytes exactly and takes the first match if names repeat. The result
    // points into the map's zones and is valid only as long as the map is.
    const auto found = std::find_if (map->zones.begin(), map->zones.end(),
                                     [&wanted] (const KeyMapping::Zone& z) { return z.name == wanted; });
    return found == map->zones.end() ? nullptr : &*found;
}
} // namespace KeyboardReport
