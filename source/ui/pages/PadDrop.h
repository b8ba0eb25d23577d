#pragma once

#include <juce_core/juce_core.h>

class SampleLibrary;

// Audio files and folders dropped onto a Looper pad card, filed in the library under the pad's
// own folder key. Message thread (the loads decode on it).

// "UserPad" + the pad index.
juce::String padDropFolderKey (int pad);

// Paths are absolute (as drops give them); others are skipped.
// True when any path is an existing directory or has an audio file extension (any letter case).
bool isPadDropWanted (const juce::StringArray& paths);

// Loads the drop in order under `folderKey`: a directory through its "samples_data.json", else
// its own audio files (not its sub-folders); an audio file by itself; anything else is skipped.
// True only when the key's list grew: a file the library already holds under another folder adds
// nothing to this key.
bool loadPadDrop (SampleLibrary& library, const juce::StringArray& paths, const juce::String& folderKey);

// The sample of the first dropped audio file that the key's list already holds, empty for none.
juce::String heldPadDropSample (SampleLibrary& library, const juce::StringArray& paths, const juce::String& folderKey);
