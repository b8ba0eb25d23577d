#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <vector>

// Reading a sample folder's "samples_data.json": the top-level object whose members are the
// sample entries (keys not starting with "_", object values) and "_library_type". Read only.
// Any thread; no shared state.
namespace SampleFolderDescription
{
constexpr const char* fileName = "samples_data.json";

// Library types as the pages classify "_library_type".
enum LibraryType { libraryTypeNone = 0, libraryTypeLoop = 1, libraryTypePhrase = 2, libraryTypeOneShot = 3 };

// The description object of a folder, or a void var when it is missing or not an object.
juce::var readForFolder (const juce::File& folder);

// The description that covers an audio file: its own folder's, else the one a level up
// (a file in a "samples" sub-folder). Void var when neither is an object.
juce::var readForAudioFile (const juce::File& audioFile);

// True for a member that is a sample entry: key not beginning with "_", value an object.
bool isSampleEntry (const juce::Identifier& key, const juce::var& value);

// Pitch content of one entry: "pitch_classes" when it is an array, else "note_names" when that
// is an array. `hadElements` is set when the chosen array has elements; an entry with elements but
// no valid one is skipped by folder loads.
struct PitchContent
{
    std::vector<int> pitchClasses;
    bool hadElements = false;

    bool isInvalid() const noexcept { return hadElements && pitchClasses.empty(); }
};

PitchContent readPitchContent (const juce::var& entry);

// The entry for a sample name: tries name, name + ".wav", lower-case name, lower-case name + ".wav".
// Void var when none of them holds an object.
juce::var findEntryForName (const juce::var& description, const juce::String& sampleName);

// "_library_type" as the pages read it (lower-cased): loop 1, phrase 2, oneshot 3, else 0.
int libraryTypeOf (const juce::var& description);

// "_library_type" when it is a string, else none: the one-shot test compares it exactly.
std::optional<juce::String> libraryTypeText (const juce::var& description);

// The audio order of a folder load: a key's extension is swapped through it.
extern const char* const audioExtensionOrder[7]; // .wav .mp3 .ogg .flac .aiff .aif .m4a

// Finds the audio files that sample keys name inside one audio directory. A key is a file name
// relative to the directory: empty and absolute keys and keys with ".." parts name nothing. When
// the key is no regular file, its audio extension (if any) is swapped through audioExtensionOrder,
// each extension matched ignoring case, the rest of the name exactly; when none of these exists,
// a key directly in the folder is matched in any letter case, itself first, then with each
// extension in that order. Only regular files are
// returned (no folders, pipes or devices). The directory is listed once, on the first need.
// Not thread-safe; one resolver per folder load.
class SampleFileResolver
{
public:
    explicit SampleFileResolver (const juce::File& audioDirectory);

    // The file, or an invalid File when the key names none.
    juce::File resolve (const juce::String& key);

private:
    juce::File directory;
    bool listed = false;
    std::map<juce::String, juce::StringArray> namesByLowerCaseName;

    juce::File findIgnoringExtensionCase (const juce::String& baseName, const juce::String& extension);
    // A regular file of the folder whose name equals `wanted` ignoring case, its first
    // exactPrefixLength characters exactly. The folder is listed on first need.
    juce::File findInListing (const juce::String& wanted, int exactPrefixLength = 0);
};
} // namespace SampleFolderDescription
