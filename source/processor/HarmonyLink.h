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

// Maps the shared-state block of that name for reading and writing, or creates it (80 zero bytes,
// 12000 in the word at offset 56) when the companion has not. Not for the audio thread.
SharedMemoryBlock::Status openOrCreateSharedStateBlock (SharedMemoryBlock& block, const std::string& name);

// The one shared-state view of the process, or null. Any thread, never waits: the first calls
// open or create the block; a block that is still being created is tried again at most once a
// second; any other failure leaves the view null for the life of the process. Once the view exists
// a call only loads its pointer. Unmapped at process exit, never unlinked.
SharedStateBlock* openSharedStateBlock();

// A processor's read-only view of "KeyloomScaleMessage". open and close on the message thread (or
// while processing is stopped); view may be loaded on the audio thread.
class ScaleMessageMapping
{
public:
    ~ScaleMessageMapping() { close(); }

    // True when the view is open afterwards. Never creates the block.
    bool open();
    void close();

    std::atomic<const ScaleMessageBlock*> view { nullptr };

private:
    SharedMemoryBlock mapping;
};
