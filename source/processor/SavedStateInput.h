#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

struct LibrarySample;

// Reading a saved plug-in state, which comes from outside the program: the binary block, numbers,
// folder names and sample paths are checked here before anything is loaded. Pure functions on
// files and text; any thread (the state calls run on the message thread).
namespace SavedStateInput
{
constexpr int maxXmlDepth = 32;

// The XML of JUCE's binary wrapper ("VC2!", text length, text, 0), parsed by JUCE once the text
// is known to be well-formed UTF-8 XML nesting at most maxXmlDepth elements deep. Null for a block
// that is no such wrapper.
std::unique_ptr<juce::XmlElement> parseBinaryXml (const void* data, int sizeInBytes);

// True for the XML that JUCE writes: an optional "<?xml ...?>" first, comments, and one root
// element with properly nested, closed elements, quoted attributes and only the five named or
// numeric (above 0) entities, at most maxDepth elements deep. No document type, no processing
// instructions, no CDATA: JUCE's parser is never given text it could stumble over.
bool isWellFormedXml (const juce::String& text, int maxDepth);

// The integer as atoi reads it (leading white space, a sign, the leading digits; 0 without any),
// saturated to the int range instead of overflowing.
int parseInteger (const juce::String& text);

// The whole text (surrounding white space aside) as a finite number, read without the locale.
std::optional<double> parseNumber (const juce::String& text);

// True for one plain path component: not empty, not "." or "..", no '/' or '\\', no leading '~',
// no NUL. Checked on the text alone: a folder that is a link to another disk is a folder like any.
bool isSingleFolderName (const juce::String& name);

// Root's child `name` when root is an absolute path and name one plain path component (whether
// or not it exists); an invalid File otherwise.
juce::File libraryChild (const juce::File& root, const juce::String& name);

// The folder `name` of the library at `root`: libraryChild when it is a directory (links
// followed, as the folder listing follows them). An invalid File otherwise.
juce::File folderInLibrary (const juce::File& root, const juce::String& name);

// A sample file named in a state: a full path as it is, else the path below root ('\\' read as a
// separator, as written by the Windows build). Only regular files with an audio extension are
// given; an invalid File otherwise.
juce::File sampleFileFromState (const juce::File& root, const juce::String& storedPath);

// The regular file sampleName + extension in `directory`, trying the extensions ".wav", ".mp3",
// ".ogg", ".flac", ".aiff", ".aif", ".m4a" in this order, each in any letter case.
juce::File findSampleFile (const juce::File& directory, const juce::String& sampleName);

// True when the sample's file lies directly in root / its folder key, or directly in that
// folder's "samples" sub-folder (any letter case).
bool isInOwnFolder (const LibrarySample& sample, const juce::File& root);
} // namespace SavedStateInput
