#pragma once

#include <juce_core/juce_core.h>

// What the pages tell the user about the library location: the folder they list and load from,
// and why it may list nothing. Message thread (reads the settings and the folder).
struct LibraryLocation
{
    enum class State
    {
        chosen,        // the stored folder
        musicFolder,   // none stored, or the stored one is gone: the user's music folder stands in
        notSet,        // none stored and no music folder
        missing        // the stored folder is gone and there is no music folder
    };

    State state = State::notSet;
    juce::File root;           // what the pages list from (AppSettings::getSamplesRoot)
    juce::String storedPath;   // what the settings name, empty for none

    // The location as the settings file has it now.
    static LibraryLocation current();

    // The Settings page's path line: the folder's path, shortened to its last characters, or that
    // no location is set, or that the stored one is not found (with its path).
    juce::String pathText() const;

    // The line under the path: how to set a location, that the music folder stands in, or that
    // the chosen folder is itself a sample folder; empty when all is well.
    juce::String noteText() const;

    // The library pop-ups' count line for a root that is not a folder, empty for one that is.
    static juce::String countLineHint (const juce::File& root);

    // A path whole up to 40 characters, else "..." and its last 37.
    static juce::String shortenedPath (const juce::String& fullPath);
};
