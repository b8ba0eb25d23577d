/*
 * Screens dropped paths, loads them into a SampleLibrary under one folder key, and looks up which
 * dropped file that key already holds. Each path loop skips relative paths before building a
 * juce::File, which expects an absolute one. A drop of files the key already has loads nothing new
 * and returns false; the held-sample lookup answers that case.
 */
#include "ui/pages/PadDrop.h"
#include "library/SampleLibrary.h"

juce::String padDropFolderKey (int pad)
{
    return "UserPad" + juce::String (pad);
}

bool isPadDropWanted (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (file.isDirectory() || SampleLibrary::hasAudioExtension (file))
            return true;
    }
    return false;
}

bool loadPadDrop (SampleLibrary& library, const juce::StringArray& paths, const juce::String& folderKey)
{
    const int before = library.getNumSamplesInFolder (folderKey);

    const auto loadFile = [&] (const juce::File& file)
    {
        if (SampleLibrary::hasAudioExtension (file))
            library.loadSample (file, {}, folderKey, true);
    };

    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (file.isDirectory())
        {
            if (library.loadFolder (file, folderKey))
                continue;

            auto files = file.findChildFiles (juce::File::findFiles, false);
            // findChildFiles promises no order, so sorting keeps the load order repeatable.
            files.sort();
            for (const auto& child : files)
                loadFile (child);
        }
        else
        {
            loadFile (file);
        }
    }

    // Growth is judged by count, not by single load results: 5 samples before and 7 after gives
    // true, 5 and 5 gives false.
    return library.getNumSamplesInFolder (folderKey) > before;
}

juce::String heldPadDropSample (SampleLibrary& library, const juce::StringArray& paths, const juce::String& folderKey)
{
    const auto held = library.getSampleNamesInFolder (folderKey);
    for (const auto& path : paths)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        if (SampleLibrary::hasAudioExtension (file) && held.contains (SampleLibrary::sampleNameForFile (file)))
            return SampleLibrary::sampleNameForFile (file);
    }
    return {};
}
