#pragma once

#include "processor/CompanionBlocks.h"
#include "processor/CompanionLink.h"
#include "processor/HarmonyLink.h"

#include <cstddef>
#include <string>
#include <vector>

// Plays the companion application in tests: writes its two shared-memory blocks with plain POSIX
// calls of its own. Every test program uses block names of its own (unique per process, removed when
// it starts and when it ends), installed before main, so a running companion is never touched.
namespace companiontest
{
const CompanionBlockNames& testBlockNames();

// A name nobody else uses, for tests of the layer itself.
std::string uniqueBlockName (const char* purpose);

// A POSIX shared-memory object mapped read-write at its current size.
class RawSharedObject
{
public:
    RawSharedObject() = default;
    ~RawSharedObject();
    RawSharedObject (RawSharedObject&& other) noexcept;
    RawSharedObject& operator= (RawSharedObject&& other) noexcept;

    // Replaces any object of that name with a new zero-filled one.
    static RawSharedObject create (const std::string& name, size_t size);
    // Maps an existing object; not open when there is none.
    static RawSharedObject openExisting (const std::string& name);

    bool isOpen() const noexcept { return fd >= 0; }
    size_t size() const noexcept { return length; }
    unsigned char* bytes() const noexcept { return static_cast<unsigned char*> (address); }
    // Changes the object's size and maps it again at the new size.
    bool resize (size_t size);
    bool changeOwner (uid_t user);

    static void unlink (const std::string& name);

private:
    void release();
    bool mapCurrentSize();

    int fd = -1;
    void* address = nullptr;
    size_t length = 0;
};

// Writes "KeyloomSharedState" of the test names, creating it as the processor side does when it is
// absent (as when the companion starts later).
class SharedStateWriter
{
public:
    SharedStateWriter();

    bool isOpen() const noexcept { return object.isOpen() && object.size() >= sizeof (SharedStateBlock); }

    SharedStateBlock& block() const { return *reinterpret_cast<SharedStateBlock*> (object.bytes()); }

    // Zeroes every field the companion writes, the sequence included (reserved words untouched).
    void reset();
    // Writes the fields, then a new sequence.
    void publish (int root, int family, int chordRoot, uint16_t chordMask, const std::string& chordName);
    // Writes the fields only (the sequence stays).
    void writeFields (int root, int family, int chordRoot, uint16_t chordMask, const std::string& chordName);
    void bumpSequence();

private:
    RawSharedObject object;
};

// Waits until a processor's link has the shared-state block open, for a writer made after the
// processor was prepared: the link may have met the block while the writer was creating it (named,
// not yet sized) and then opens it only at its next attempt, up to a second later; until then its
// reads see nothing the writer publishes. False when that takes more than a few seconds.
bool awaitLinkOnSharedState (CompanionLink& link);

// Creates and writes "KeyloomScaleMessage" of the test names; removes it when it goes.
class ScaleMessageWriter
{
public:
    explicit ScaleMessageWriter (size_t size = sizeof (ScaleMessageBlock));
    ~ScaleMessageWriter();

    ScaleMessageBlock& block() const { return *reinterpret_cast<ScaleMessageBlock*> (object.bytes()); }
    RawSharedObject& raw() { return object; }

    // A complete message: sequence odd, payload, sequence even (magic and version set when 0).
    void publish (const ScaleMessagePayload& payload);
    // Leaves the sequence odd, as a companion stalled in the middle of a write.
    void beginWrite();

private:
    RawSharedObject object;
};

// A payload with the given scale pitches (any octave), tonic and binding.
ScaleMessagePayload makeScaleMessage (const std::vector<double>& pitches, double tonic,
                                      int boundRoot = -1, int boundFamily = -1);
} // namespace companiontest
