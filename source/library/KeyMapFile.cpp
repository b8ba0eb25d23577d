/*
 * Reads key map and sample description settings from JSON into MapSettings and SampleInfo, and
 * writes a single value, a sample's root, back to the key map in its folder. Reading is lenient:
 * numbers that are missing, of the wrong type or refused by their limits leave the field as it
 * was. Samples are matched by name without the audio extension, and among duplicates the last
 * object entry counts, for reading and writing alike. Writing changes the loaded document and
 * replaces the file as a whole, so unrelated properties are carried over.
 */
#include "library/KeyMapFile.h"
#include "library/SafeJson.h"
#include "library/SampleFolderDescription.h"

#include <cmath>
#include <cstring>
#include <limits>

juce::String stripAudioExtension (const juce::String& name)
{
    // Returns at the first match, so at most one extension is cut off, whatever its case.
    for (const auto* extension : SampleFolderDescription::audioExtensionOrder)
        if (name.endsWithIgnoreCase (extension))
            return name.dropLastCharacters ((int) std::strlen (extension));
    return name;
}

namespace KeyMapping
{
namespace
{
// Outside the MIDI range a root or note is rejected; octave numbers beyond +-10 mean nothing.
constexpr double lowestRoot = 0.0, highestRoot = 127.0;
constexpr int octaveLimit = 10;
constexpr double tuneLimitCents = 1200.0;

// The property as a finite double within [lo, hi], or none.
std::optional<double> numberProperty (const juce::var& object, const juce::Identifier& key,
                                      double lo = -std::numeric_limits<double>::max(),
                                      double hi = std::numeric_limits<double>::max())
{
    const auto value = jsonProperty (object, key);
    // Text and booleans are refused here, so "60" or true does not pass as a number.
    if (! isNumber (value))
        return std::nullopt;
    const auto number = SafeJson::toDouble (value);
    if (! number || *number < lo || *number > hi)
        return std::nullopt;
    return number;
}

// The property truncated and clamped into [lo, hi] (clamped as a double, so any size is safe).
std::optional<int> clampedIntProperty (const juce::var& object, const juce::Identifier& key, int lo, int hi)
{
    // Oversized numbers are pulled to the nearest limit, whereas readIntProperty refuses them:
    // with 0 to 127, 300 becomes 127 and 64.9 becomes 64.
    if (const auto number = numberProperty (object, key))
        return (int) juce::jlimit ((double) lo, (double) hi, std::trunc (*number));
    return std::nullopt;
}

// "lo"/"hi" and "loVel"/"hiVel": either present sets both, the missing one at its end of 0..127.
// Values are clamped to -1..128, which keeps out-of-range bounds out of range.
bool readRange (const juce::var& entry, const juce::Identifier& lowKey, const juce::Identifier& highKey, int& low, int& high)
{
    const auto l = clampedIntProperty (entry, lowKey, -1, 128);
    const auto h = clampedIntProperty (entry, highKey, -1, 128);
    // With neither bound present, low and high stay untouched. A lone "lo" of 40 gives 40 to 127,
    // and a "lo" of 200 becomes 128, above any MIDI note.
    if (! l && ! h)
        return false;
    low = l.value_or (0);
    high = h.value_or (127);
    return true;
}

// The property of "samples" that the reader takes for the sample: the last object entry whose
// stripped name matches; failing that, the first matching property of any kind.
juce::Identifier entryKeyFor (juce::DynamicObject& samples, const juce::String& sampleName)
{
    juce::Identifier used, firstMatch;
    for (const auto& property : samples.getProperties())
    {
        if (stripAudioExtension (property.name.toString()) != sampleName)
            continue;
        if (firstMatch.isNull())
            firstMatch = property.name;
        // Overwritten on each match so that the last one stays, the same choice entriesByName
        // makes when a later entry replaces an earlier one.
        if (SampleFolderDescription::isSampleEntry (property.name, property.value))
            used = property.name;
    }
    if (! used.isNull())
        return used;
    // Without any match the bare sample name becomes the key of a new entry.
    return firstMatch.isNull() ? juce::Identifier (sampleName) : firstMatch;
}

// Removes "root" from every object entry of the sample, and entries left empty, so that no earlier
// duplicate comes to light.
void removeRoot (juce::DynamicObject& samples, const juce::String& sampleName)
{
    // Names are collected first, because removing a property while walking the same set would
    // disturb the loop.
    juce::Array<juce::Identifier> emptied;
    for (const auto& property : samples.getProperties())
    {
        if (stripAudioExtension (property.name.toString()) != sampleName)
            continue;
        if (auto* entry = property.value.getDynamicObject())
        {
            entry->removeProperty ("root");
            if (entry->getProperties().isEmpty())
                emptied.add (property.name);
        }
    }
    for (const auto& name : emptied)
        samples.removeProperty (name);
}

// JUCE's multi-line layout with CR LF line ends and one final line end.
juce::String formatDocument (const juce::var& document)
{
    // CR LF is first reduced to LF, otherwise the second replacement would turn it into CR CR LF.
    return juce::JSON::toString (document, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n") + "\r\n";
}

// Writes the text into a temporary file beside the target and moves it over the target.
bool replaceFileWithText (const juce::File& target, const juce::String& text)
{
    if (target.isDirectory())
        return false;

    // Deletes the temporary file when it goes out of scope, so the early returns below leave
    // nothing behind and the target as it was.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the file is moved; on Windows an open file can
        // block the move.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;
        // The arguments ask for UTF-8 without a byte order mark and leave the line ends as
        // formatDocument made them.
        if (! out.writeText (text, false, false, nullptr))
            return false;
        // The stream buffers its output, so a write error such as a full disk may show only after
        // the flush.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.getFile().replaceFileIn (target);
}
} // namespace

juce::var readJsonFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return {};
    return SafeJson::parseFile (file);
}

std::map<juce::String, juce::var> entriesByName (const juce::var& object)
{
    // Names that differ only in their audio extension share one key, and the later entry replaces
    // the earlier.
    std::map<juce::String, juce::var> entries;
    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            if (SampleFolderDescription::isSampleEntry (property.name, property.value))
                entries[stripAudioExtension (property.name.toString())] = property.value;
    return entries;
}

// Gives a void var both when the key is absent and when object is not an object, so callers need
// no check of their own.
juce::var jsonProperty (const juce::var& object, const juce::Identifier& key)
{
    if (auto* dynamicObject = object.getDynamicObject())
        if (const auto* value = dynamicObject->getProperties().getVarPointer (key))
            return *value;
    return {};
}

bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

bool readIntProperty (const juce::var& object, const juce::Identifier& key, int& value, int lo, int hi)
{
    const auto number = numberProperty (object, key);
    // The limits apply to the truncated number: with a limit of 10, 10.9 is accepted as 10 and 11
    // is refused. On refusal value keeps what it held.
    const double whole = number ? std::trunc (*number) : 0.0;
    if (! number || whole < lo || whole > hi)
        return false;
    value = (int) whole;
    return true;
}

void applyKeyMapSettings (const juce::var& keyMap, MapSettings& settings)
{
    if (! SafeJson::isObject (keyMap))
        return;

    // A missing or non-string mode keeps the current setting, while a string other than the two
    // named here sets 0.
    const auto mode = jsonProperty (keyMap, "mode");
    if (mode.isString())
        settings.mode = mode.toString() == "stretch" ? 1 : (mode.toString() == "chromatic" ? 2 : 0);

    readIntProperty (keyMap, "octaveShift", settings.octaveShift, -octaveLimit, octaveLimit);
    readIntProperty (keyMap, "middleCOctave", settings.middleCOctave, -octaveLimit, octaveLimit);
    // Out-of-range values are clamped here but ignored for the two octave settings above: an
    // edgeStretch of 500 becomes 127, an octaveShift of 50 changes nothing.
    settings.edgeStretch = clampedIntProperty (keyMap, "edgeStretch", 0, 127).value_or (settings.edgeStretch);
    settings.chromaticBaseKey = clampedIntProperty (keyMap, "chromaticBaseKey", 0, 127).value_or (settings.chromaticBaseKey);
}

void applyKeyMapEntry (const juce::var& entry, SampleInfo& sample)
{
    if (const auto root = numberProperty (entry, "root", lowestRoot, highestRoot))
    {
        sample.hasRoot = true;
        sample.root = *root;
    }

    if (readRange (entry, "lo", "hi", sample.lo, sample.hi))
        sample.hasKeyRange = true;
    if (readRange (entry, "loVel", "hiVel", sample.loVel, sample.hiVel))
        sample.hasVelocityRange = true;

    if (const auto tune = numberProperty (entry, "tune", -tuneLimitCents, tuneLimitCents))
    {
        sample.hasTune = true;
        sample.tuneCents = *tune;
    }

    // Unlike the fields above, this one is set on each call: a missing property is a void var,
    // which converts to false and clears an earlier true.
    sample.exclude = (bool) jsonProperty (entry, "exclude");
}

void applyDescriptionEntry (const juce::var& entry, SampleInfo& sample, bool readStoredData)
{
    // Without readStoredData, only "dynamic" is taken from the entry.
    if (readStoredData)
    {
        if (const auto note = numberProperty (entry, "midi_note", lowestRoot, highestRoot))
        {
            sample.hasMidiNote = true;
            sample.midiNote = *note;
        }
        if (readIntProperty (entry, "octave", sample.octave, -octaveLimit, octaveLimit))
            sample.hasOctave = true;
    }

    const auto dynamic = jsonProperty (entry, "dynamic");
    if (dynamic.isString())
        sample.dynamic = dynamic.toString().toStdString();
}

bool writeSampleRoot (const juce::File& folder, const juce::String& sampleName, std::optional<double> root,
                      juce::String& errorText)
{
    const auto file = folder.getChildFile (keyMapFileName);

    juce::var document;
    if (file.existsAsFile())
    {
        document = SafeJson::parseFile (file);
        // An existing file that does not parse to an object is left as it is and reported, rather
        // than replaced by a new document.
        if (! SafeJson::isObject (document))
        {
            errorText = notValidJsonText;
            return false;
        }
    }
    else
    {
        document = new juce::DynamicObject();
        document.getDynamicObject()->setProperty ("version", 1);
    }

    auto* top = document.getDynamicObject();
    // Creates "samples" when it is missing and replaces it when it is not an object, so the
    // dereference below has an object to refer to. The document keeps owning it, and changes
    // through the reference end up in the document.
    if (! SafeJson::isObject (top->getProperty ("samples")))
        top->setProperty ("samples", new juce::DynamicObject());
    auto& samples = *top->getProperty ("samples").getDynamicObject();

    if (root)
    {
        // Writes to the entry the reader would pick, so the new root is the one found on the next
        // load. Other properties of that entry stay.
        const auto key = entryKeyFor (samples, sampleName);
        if (! SafeJson::isObject (samples.getProperty (key)))
            samples.setProperty (key, new juce::DynamicObject());
        samples.getProperty (key).getDynamicObject()->setProperty ("root", *root);
    }
    else
    {
        // With no root given, the document is still written afterwards, even if there was nothing
        // to remove.
        removeRoot (samples, sampleName);
    }

    if (! replaceFileWithText (file, formatDocument (document)))
    {
        errorText = couldNotWriteText + file.getFullPathName();
        return false;
    }
    return true;
}
} // namespace KeyMapping
