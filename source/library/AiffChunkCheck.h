#pragma once

#include <juce_core/juce_core.h>

// JUCE's AIFF reader trusts what a damaged file can get wrong: it reads as many markers and
// comments as a chunk's count claims, past the chunk's end and the file's, building a metadata
// entry for each (a 400-byte file can cost seconds and megabytes); it allocates an "INST" chunk as
// large as its header claims (a few bytes claiming 4 GB cost 4 GB); it tests for "cate" tags by
// reading up to two bytes past the chunk; and it divides by the frame size that "COMM" gives,
// which is 0 for no channels or fewer than 8 bits. This check walks the chunks first and refuses a
// file whose "MARK" or "COMT" count cannot fit its chunk, whose "MARK", "COMT", "COMM" or "INST"
// chunk runs past the file's end, whose "cate" chunk ends where a tag test would read past it, or
// whose "COMM" has no channel or a sample size other than the 8, 16, 24 or 32 bits the reader
// decodes. Files that are no AIFF pass. Any thread; reads the file.
namespace AiffChunkCheck
{
bool isSafeToOpen (juce::InputStream& stream);
bool isSafeToOpen (const juce::File& file);
} // namespace AiffChunkCheck
