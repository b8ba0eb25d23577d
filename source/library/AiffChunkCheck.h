#pragma once

#include <juce_core/juce_core.h>

// JUCE's AIFF reader reads as many markers and comments as a chunk's count claims, past the
// chunk's end and the file's, building a metadata entry for each: a 400-byte file can cost seconds
// and megabytes. This check walks the chunks first and refuses a file whose "MARK" or "COMT" count
// cannot fit in its chunk, or whose chunk runs past the file's end. Files that are no AIFF pass.
// Any thread; reads the file.
namespace AiffChunkCheck
{
bool countsFitTheirChunks (juce::InputStream& stream);
bool countsFitTheirChunks (const juce::File& file);
} // namespace AiffChunkCheck
