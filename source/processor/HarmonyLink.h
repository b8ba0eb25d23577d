#pragma once

#include "processor/CompanionBlocks.h"
#include "processor/SharedMemoryBlock.h"

#include <atomic>
#include <string>

// The names of the companion's two blocks.
struct CompanionBlockNames
{
    std::string sharedState { "/KeyloomSharedState" };
    std::string scaleMessage { "/KeyloomScaleMessage" };
};

// The names every open uses. Changing them is for test programs, before any block is opened.
const CompanionBlockNames& companionBlockNames();
void setCompanionBlockNames (const CompanionBlockNames& names);

// Opens the shared-state block of that name for reading and writing, or creates it (80 zero bytes,
// 12000 in the word at offset 56) when the companion has not. Not for the audio thread.
SharedMemoryBlock::Status openOrCreateSharedStateBlock (SharedMemoryBlock& block, const std::string& name);
