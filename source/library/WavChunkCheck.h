#pragma once

#include <juce_core/juce_core.h>

// JUCE's WAV reader trusts two chunk sizes a damaged file can get wrong: it allocates a "bext",
// "smpl", "inst" or "cue " chunk as large as its header claims before reading it (a few hundred
// bytes claiming 4 GB cost 4 GB), and it walks the entries of a "LIST" "adtl" chunk until the
// chunk's end, forever when that end lies past the file's. This check walks the chunks as that
// reader does (inside the RIFF chunk's claim, or RF64's "ds64" one, and the file; a zero-length
// chunk it does not know ends the walk) and refuses a file where one of those chunks runs past
// the file's end. Files that are no WAV pass. Any thread; reads the stream.
namespace WavChunkCheck
{
bool isSafeToOpen (juce::InputStream& stream);
} // namespace WavChunkCheck
