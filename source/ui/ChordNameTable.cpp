/*
 * Groups the entries of a JSON table by a text key of their pitch classes and looks chord names up
 * by that key. build joins the pitch classes in the order the JSON gives them, while nameFor gets
 * its key from chordKey in ascending order, so an entry is found only if the JSON lists it
 * ascending and without repeats. Without the resource or a JSON object the table stays empty and
 * nameFor returns empty text.
 */
#include "ui/ChordNameTable.h"
#include "ui/EmbeddedResources.h"
#include "ui/HarmonyNames.h"

const ChordNameTable& ChordNameTable::get()
{
    static const ChordNameTable table = []
    {
        const auto resource = findEmbeddedResource ("chords_no_supersets.json");
        if (resource.data == nullptr)
            return ChordNameTable();
        return build (juce::String::fromUTF8 (static_cast<const char*> (resource.data), (int) resource.size));
    }();
    return table;
}

ChordNameTable ChordNameTable::build (const juce::String& jsonText)
{
    ChordNameTable table;
    const auto parsed = juce::JSON::parse (jsonText);
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return table;

    for (const auto& property : object->getProperties())
    {
        if (! property.value.isObject())
            continue;

        Entry entry;
        entry.chordType = property.value.getProperty ("chord_type", {}).toString();
        entry.root = (int) property.value.getProperty ("root", 0);

        juce::StringArray keyParts;
        if (const auto* pitches = property.value.getProperty ("prime_form_kinda", {}).getArray())
        {
            for (const auto& pitch : *pitches)
            {
                entry.pitchClasses.push_back ((int) pitch);
                keyParts.add (juce::String (entry.pitchClasses.back()));
            }
        }

        table.entriesByKey[keyParts.joinIntoString (",")].push_back (std::move (entry));
    }
    return table;
}

juce::String ChordNameTable::chordKey (int mask)
{
    juce::StringArray parts;
    // Bit n stands for pitch class n: mask 145 (1 + 16 + 128) gives "0,4,7".
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        if ((mask & (1 << pitchClass)) != 0)
            parts.add (juce::String (pitchClass));
    return parts.joinIntoString (",");
}

juce::String ChordNameTable::nameFor (int chordRoot, int mask) const
{
    // An empty set would give an empty key, which an entry stored without pitches has too.
    if ((mask & 0xffff) == 0)
        return {};

    const auto found = entriesByKey.find (chordKey (mask));
    if (found == entriesByKey.end() || found->second.empty())
        return {};

    const auto& entries = found->second;
    // The first entry stands in when none has the wanted root. With roots 0 and 9 under one key,
    // chordRoot 9 takes the second and chordRoot 5 the first; the note name comes from chordRoot
    // either way.
    const auto* entry = &entries.front();
    for (const auto& candidate : entries)
    {
        if (candidate.root == chordRoot)
        {
            entry = &candidate;
            break;
        }
    }

    return prettyChordType (noteNameFlat (chordRoot), entry->chordType);
}

size_t ChordNameTable::numEntries() const noexcept
{
    size_t count = 0;
    for (const auto& [key, entries] : entriesByKey)
        count += entries.size();
    return count;
}
