/*
 * Turns a folder's JSON description into entries, pitch content and a library type, and sample
 * keys into files on disk. Failed reads give a void var, and member lookups on a void var give
 * another, so calls can be chained without checks between them. A folder load reads each entry's
 * pitch content first, then passes its key to one shared resolver. The resolver probes exact paths
 * before it falls back on a directory listing, which it keeps for later keys.
 */
#include "library/SampleFolderDescription.h"

#include "library/SafeJson.h"
#include "library/SampleLibrary.h"

namespace SampleFolderDescription
{
const char* const audioExtensionOrder[7] { ".wav", ".mp3", ".ogg", ".flac", ".aiff", ".aif", ".m4a" };

namespace
{
// A member looked up by its text, without making an Identifier of outside text.
juce::var memberNamed (const juce::var& object, const juce::String& key)
{
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& member : dynamic->getProperties())
            if (member.name.toString() == key)
                return member.value;
    return {};
}

// Only a whole path part counts: "a/../b.wav" is refused, while "a..b.wav" passes.
bool hasParentReference (const juce::String& key)
{
    juce::StringArray parts;
    parts.addTokens (key, "/\\", {});
    return parts.contains ("..");
}
} // namespace

juce::var readForFolder (const juce::File& folder)
{
    return SafeJson::parseObjectFile (folder.getChildFile (fileName));
}

juce::var readForAudioFile (const juce::File& audioFile)
{
    const auto directory = audioFile.getParentDirectory();
    const auto own = directory.getChildFile (fileName);
    // A regular file here ends the search even when it fails to parse: the result is then void,
    // not the parent's description.
    return SafeJson::isRegularFile (own) ? SafeJson::parseObjectFile (own)
                                         : readForFolder (directory.getParentDirectory());
}

bool isSampleEntry (const juce::Identifier& key, const juce::var& value)
{
    return ! key.toString().startsWithChar ('_') && SafeJson::isObject (value);
}

PitchContent readPitchContent (const juce::var& entry)
{
    PitchContent content;

    const auto numbers = memberNamed (entry, "pitch_classes");
    if (auto* array = numbers.getArray())
    {
        // Taken before filtering, so [12] gives hadElements with no pitch classes and the entry is
        // invalid, while [] stays valid. Either way "note_names" is not consulted.
        content.hadElements = ! array->isEmpty();
        for (const auto& element : *array)
            if (const auto pc = SafeJson::toInt (element, 0, 11))
                content.pitchClasses.push_back (*pc);
        return content;
    }

    const auto names = memberNamed (entry, "note_names");
    if (auto* array = names.getArray())
    {
        content.hadElements = ! array->isEmpty();
        for (const auto& element : *array)
        {
            // Text after the accidental is ignored: "F#4" gives 5 + 1 = 6. Non-strings become -1
            // and are dropped below.
            const auto pc = element.isString() ? SampleLibrary::noteNameToPitchClass (element.toString()) : -1;
            if (pc >= 0 && pc <= 11)
                content.pitchClasses.push_back (pc);
        }
    }

    return content;
}

juce::var findEntryForName (const juce::var& description, const juce::String& sampleName)
{
    const auto lower = sampleName.toLowerCase();
    // The first key holding an object wins; for "Kick" the order is "Kick", "Kick.wav", "kick",
    // "kick.wav".
    for (const auto& key : { sampleName, sampleName + ".wav", lower, lower + ".wav" })
    {
        auto entry = memberNamed (description, key);
        if (SafeJson::isObject (entry))
            return entry;
    }
    return {};
}

std::optional<juce::String> libraryTypeText (const juce::var& description)
{
    const auto type = memberNamed (description, "_library_type");
    if (! type.isString())
        return std::nullopt;
    return type.toString();
}

int libraryTypeOf (const juce::var& description)
{
    // Lower-casing happens only here: "OneShot" counts as a one-shot in this function, but not in
    // a caller comparing libraryTypeText exactly.
    const auto text = libraryTypeText (description).value_or (juce::String()).toLowerCase();
    if (text == "loop")    return libraryTypeLoop;
    if (text == "phrase")  return libraryTypePhrase;
    if (text == "oneshot") return libraryTypeOneShot;
    return libraryTypeNone;
}

SampleFileResolver::SampleFileResolver (const juce::File& audioDirectory)
    : directory (audioDirectory)
{
}

juce::File SampleFileResolver::resolve (const juce::String& key)
{
    // Must come before getChildFile, which takes an absolute path as it stands and ignores the
    // directory.
    if (key.isEmpty() || juce::File::isAbsolutePath (key) || key.startsWithChar ('~') || hasParentReference (key))
        return {};

    const auto exact = directory.getChildFile (key);
    if (! exact.isAChildOf (directory))
        return {};
    if (SafeJson::isRegularFile (exact))
        return exact;

    // "kick.mp3" becomes "kick", but "kick.v2" has no listed extension and stays whole, so
    // "kick.v2.wav" is tried.
    auto base = key;
    for (const auto* extension : audioExtensionOrder)
    {
        if (key.endsWithIgnoreCase (extension))
        {
            base = key.dropLastCharacters ((int) std::strlen (extension));
            break;
        }
    }

    // The name as written first; then, for a key directly in the folder, any letter case
    // (a library made on Windows lists "kick.wav" for "Kick.wav").
    for (const bool anyCase : { false, true })
    {
        if (anyCase && key.containsAnyOf ("/\\"))
            break;

        // The whole key goes first so that its own extension wins: "kick.mp3" finds "Kick.mp3"
        // even when "Kick.wav" exists.
        if (anyCase)
            if (const auto found = findInListing (key); found != juce::File())
                return found;

        for (const auto* extension : audioExtensionOrder)
        {
            const auto found = anyCase ? findInListing (base + extension) : findIgnoringExtensionCase (base, extension);
            if (found != juce::File())
                return found;
        }
    }

    return {};
}

juce::File SampleFileResolver::findIgnoringExtensionCase (const juce::String& baseName, const juce::String& extension)
{
    for (const auto& name : { baseName + extension, baseName + extension.toUpperCase() })
    {
        const auto file = directory.getChildFile (name);
        if (SafeJson::isRegularFile (file))
            return file;
    }

    // Keys in sub-folders get the two tries above only; names directly in the folder also
    // match mixed-case extensions (".Wav") through one listing of the folder.
    if (baseName.containsAnyOf ("/\\"))
        return {};

    // The prefix length keeps the base name exact: "kick" matches "kick.Wav" but not "Kick.wav".
    return findInListing (baseName + extension, baseName.length());
}

juce::File SampleFileResolver::findInListing (const juce::String& wanted, int exactPrefixLength)
{
    if (! listed)
    {
        // Set even if nothing is found, so an empty folder is not listed again; files added later
        // go unseen here.
        listed = true;
        for (const auto& entry : juce::RangedDirectoryIterator (directory, false, "*", juce::File::findFiles))
        {
            const auto name = entry.getFile().getFileName();
            namesByLowerCaseName[name.toLowerCase()].add (name);
        }
    }

    const auto match = namesByLowerCaseName.find (wanted.toLowerCase());
    if (match == namesByLowerCaseName.end())
        return {};

    for (const auto& name : match->second)
    {
        // With a length of 0 the prefix is empty and any letter case passes. Names differing only
        // in case are tried in listing order.
        if (name.startsWith (wanted.substring (0, exactPrefixLength)))
        {
            const auto file = directory.getChildFile (name);
            if (SafeJson::isRegularFile (file))
                return file;
        }
    }

    return {};
}
} // namespace SampleFolderDescription
