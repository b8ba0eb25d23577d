// The two JSON files of a sample folder: the bytes become "samples_data.json" and
// "orvel_keymap.json", read through the bounded JSON reader, the folder description reader and the
// key-map file reader, then a root is written back. Everything read stays within its range, and
// nothing appears in the folder but the two files.
#include "FuzzSupport.h"
#include "library/KeyMapFile.h"
#include "library/SampleFolderDescription.h"

#include <cmath>

namespace
{
void checkDescription (const juce::var& description)
{
    if (description.isVoid())
        return;
    FUZZ_CHECK (description.getDynamicObject() != nullptr);
    const int type = SampleFolderDescription::libraryTypeOf (description);
    FUZZ_CHECK (type >= 0 && type <= 3);

    for (const auto& member : description.getDynamicObject()->getProperties())
    {
        if (! SampleFolderDescription::isSampleEntry (member.name, member.value))
            continue;
        const auto content = SampleFolderDescription::readPitchContent (member.value);
        for (int pc : content.pitchClasses)
            FUZZ_CHECK (pc >= 0 && pc < 12);
        FUZZ_CHECK (! SampleFolderDescription::findEntryForName (description, member.name.toString()).isVoid()
                    || member.name.toString().isEmpty());
    }
}

void checkKeyMap (const juce::var& keyMap)
{
    KeyMapping::MapSettings settings;
    KeyMapping::applyKeyMapSettings (keyMap, settings);
    FUZZ_CHECK (settings.mode >= 0 && settings.mode <= 2);
    FUZZ_CHECK (settings.chromaticBaseKey >= 0 && settings.chromaticBaseKey <= 127);
    FUZZ_CHECK (settings.edgeStretch >= 0 && settings.edgeStretch <= 127);

    for (const auto& [name, entry] : KeyMapping::entriesByName (KeyMapping::jsonProperty (keyMap, "samples")))
    {
        KeyMapping::SampleInfo sample;
        KeyMapping::applyKeyMapEntry (entry, sample);
        FUZZ_CHECK (std::isfinite (sample.root) && std::isfinite (sample.tuneCents));
        // Ranges are read clamped to -1..128; the key map brings them into 0..127.
        FUZZ_CHECK (sample.lo >= -1 && sample.hi <= 128 && sample.loVel >= -1 && sample.hiVel <= 128);
        KeyMapping::applyDescriptionEntry (entry, sample, true);
        FUZZ_CHECK (std::isfinite (sample.midiNote));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto folder = fuzzsupport::scratchFolder().getChildFile ("folder");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto description = folder.getChildFile (SampleFolderDescription::fileName);
    const auto keyMapFile = folder.getChildFile (KeyMapping::keyMapFileName);
    fuzzsupport::writeBytes (description, data, size);
    fuzzsupport::writeBytes (keyMapFile, data, size);

    const auto read = SampleFolderDescription::readForFolder (folder);
    checkDescription (read);
    const auto keyMap = KeyMapping::readJsonFile (keyMapFile);
    checkKeyMap (keyMap);

    // A root written for a name taken from the input lands in the key-map file and nowhere else.
    juce::String name = "x";
    if (auto* object = read.getDynamicObject(); object != nullptr && ! object->getProperties().isEmpty())
        name = object->getProperties().getName (0).toString();
    juce::String error;
    const bool written = KeyMapping::writeSampleRoot (folder, name, 61.0, error);
    FUZZ_CHECK (written == error.isEmpty());
    FUZZ_CHECK ((fuzzsupport::childNames (folder) == juce::StringArray { KeyMapping::keyMapFileName, SampleFolderDescription::fileName }));
    if (written)
        checkKeyMap (KeyMapping::readJsonFile (keyMapFile));
    return 0;
}
