/*
 * Summarises sample folders from their description file alone. scanFolderInfo returns early with a
 * status when that file is missing or gives no object; otherwise it counts the members and
 * measures their pitch-class arrays. scanFolderInfos collects one such result per folder name.
 */
#include "ui/FolderInfo.h"

#include "library/SafeJson.h"
#include "library/SampleFolderDescription.h"

FolderInfo scanFolderInfo (const juce::File& folderDirectory)
{
    FolderInfo info;

    if (! SafeJson::isRegularFile (folderDirectory.getChildFile (SampleFolderDescription::fileName)))
    {
        info.description = FolderInfo::Description::missing;
        return info;
    }

    const auto description = SampleFolderDescription::readForFolder (folderDirectory);
    auto* object = description.getDynamicObject();
    if (object == nullptr)
    {
        info.description = FolderInfo::Description::unreadable;
        return info;
    }

    info.libraryType = SampleFolderDescription::libraryTypeOf (description);

    // The maximum int marks that no array was seen, and the range then stays 0 to 0. Arrays of 3,
    // 1 and 4 entries give 1 to 4.
    int lowest = std::numeric_limits<int>::max(), highest = 0;
    for (const auto& member : object->getProperties())
    {
        if (member.name.toString().startsWithChar ('_'))
            continue;

        // Counted before the type test, so a member that is no object still counts but adds
        // nothing to the range.
        ++info.sampleCount;
        if (! SafeJson::isObject (member.value))
            continue;

        if (auto* pitchClasses = member.value.getProperty ("pitch_classes", {}).getArray())
        {
            lowest = juce::jmin (lowest, pitchClasses->size());
            highest = juce::jmax (highest, pitchClasses->size());
        }
    }

    if (lowest != std::numeric_limits<int>::max())
    {
        info.minPitchClasses = lowest;
        info.maxPitchClasses = highest;
    }
    return info;
}

std::map<juce::String, FolderInfo> scanFolderInfos (const juce::File& root, const juce::StringArray& folders)
{
    std::map<juce::String, FolderInfo> infos;
    for (const auto& name : folders)
        infos[name] = scanFolderInfo (root.getChildFile (name));
    return infos;
}
