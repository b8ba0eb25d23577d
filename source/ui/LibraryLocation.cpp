/*
 * Works out which folder the library is read from and words it for the user. current() takes one
 * snapshot of the settings and derives the state; pathText and noteText then work from that
 * snapshot, though noteText also looks into the chosen folder. When a stored path is gone and the
 * Music folder is used, the first names the lost path and the second the folder in use.
 */
#include "ui/LibraryLocation.h"

#include "library/SampleLibrary.h"
#include "processor/AppSettings.h"

namespace
{
constexpr int longestShownPath = 40;
} // namespace

LibraryLocation LibraryLocation::current()
{
    const auto& settings = AppSettings::getInstance();
    LibraryLocation location;
    location.root = settings.getSamplesRoot();
    location.storedPath = settings.getStoredSamplesRoot();

    // The absolute-path test comes before the File is built, since juce::File expects an absolute
    // path. An existing root that differs from the stored path counts as musicFolder.
    const bool storedIsRoot = location.storedPath.isNotEmpty() && juce::File::isAbsolutePath (location.storedPath)
                              && juce::File (location.storedPath) == location.root;
    if (location.root.isDirectory())
        location.state = storedIsRoot ? State::chosen : State::musicFolder;
    else
        location.state = location.storedPath.isEmpty() ? State::notSet : State::missing;
    return location;
}

juce::String LibraryLocation::pathText() const
{
    const bool storedIsGone = storedPath.isNotEmpty() && state != State::chosen;
    if (storedIsGone)
        return "Not found: " + shortenedPath (storedPath);
    if (state == State::notSet)
        return "No library location set";
    return shortenedPath (root.getFullPathName());
}

juce::String LibraryLocation::noteText() const
{
    switch (state)
    {
        case State::notSet:
        case State::missing:
            return "choose the folder that holds your sample folders with \"Browse...\"";
        case State::musicFolder:
            return storedPath.isEmpty() ? "no location set: the Music folder is used"
                                        : "the Music folder is used: " + shortenedPath (root.getFullPathName());
        case State::chosen:
            // Sample folders inside the root win: the note appears just for a root that holds none
            // and is one itself.
            if (SampleLibrary::findSampleFolders (root).isEmpty() && SampleLibrary::isSampleFolder (root))
                return "this folder is a sample folder: its parent holds the library";
            return {};
    }
    return {};
}

juce::String LibraryLocation::countLineHint (const juce::File& root)
{
    if (root.isDirectory())
        return {};
    return AppSettings::getInstance().getStoredSamplesRoot().isEmpty() ? "No library location: choose one on the Settings page"
                                                                        : "Library location not found: choose one on the Settings page";
}

juce::String LibraryLocation::shortenedPath (const juce::String& fullPath)
{
    if (fullPath.length() <= longestShownPath)
        return fullPath;
    // Cutting the front keeps the folder's own name in view; the three dots count towards the 40
    // characters.
    return "..." + fullPath.getLastCharacters (longestShownPath - 3);
}
