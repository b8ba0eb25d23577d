/*
 * Plays the writing side of two shared-memory blocks for tests: the shared state and the scale
 * message. A file-level installer switches the block names to per-process ones before main and
 * unlinks them again at exit. RawSharedObject owns one descriptor with its mapping, and each
 * writer stores through such an object. Publishing writes the fields first and the sequence last
 * with release order, so a reader that acquires the new sequence also sees the fields written
 * before it.
 */
#include "CompanionWriter.h"
#include "Waiting.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace companiontest
{
namespace
{
CompanionBlockNames makeTestNames()
{
    // The process id keeps test programs that run at the same time off each other's blocks.
    const auto pid = std::to_string (::getpid());
    CompanionBlockNames names;
    names.sharedState = "/OrvelTestSharedState." + pid;
    names.scaleMessage = "/OrvelTestScaleMessage." + pid;
    return names;
}

// Installs the test names before main and removes both blocks at both ends of the program.
struct TestNamesInstaller
{
    TestNamesInstaller() : names (makeTestNames())
    {
        // Clears blocks left by an earlier process with the same id that ended without running its
        // destructors.
        removeBlocks();
        setCompanionBlockNames (names);
    }
    ~TestNamesInstaller() { removeBlocks(); }

    void removeBlocks() const
    {
        RawSharedObject::unlink (names.sharedState);
        RawSharedObject::unlink (names.scaleMessage);
    }

    CompanionBlockNames names;
};

// Static initialisers in other source files must not rely on this object: the order of
// initialisation between source files is unspecified.
const TestNamesInstaller installer;

void writeStateFields (SharedStateBlock& block, int root, int family, int chordRoot, uint16_t mask, const std::string& name)
{
    storeShared (block.scaleRoot, (int32_t) root);
    storeShared (block.scaleFamily, (int32_t) family);
    storeShared (block.chordRoot, (int32_t) chordRoot);
    storeShared (block.chordMask, mask);

    // As many bytes as fit; a name of 32 or more bytes fills the field without a NUL.
    char field[sizeof (block.chordName)] {};
    // The field starts zeroed and is copied whole, so a short name leaves no tail of a longer one
    // before it.
    std::memcpy (field, name.data(), std::min (name.size(), sizeof (field)));
    copyToShared (block.chordName, field, sizeof (field));
}
} // namespace

const CompanionBlockNames& testBlockNames()
{
    return installer.names;
}

// The process id separates programs and the counter separates calls: the first call with "Link" in
// process 42 gives "/OrvelTestLink.42.1". Keep the purpose short, as macOS refuses names over 31
// characters.
std::string uniqueBlockName (const char* purpose)
{
    static std::atomic<int> counter { 0 };
    return "/OrvelTest" + std::string (purpose) + "." + std::to_string (::getpid()) + "." + std::to_string (++counter);
}

//==================================================================================================
RawSharedObject::~RawSharedObject() { release(); }

// The source is left with -1 and null, so its destructor releases nothing.
RawSharedObject::RawSharedObject (RawSharedObject&& other) noexcept
    : fd (std::exchange (other.fd, -1)),
      address (std::exchange (other.address, nullptr)),
      length (std::exchange (other.length, 0))
{
}

RawSharedObject& RawSharedObject::operator= (RawSharedObject&& other) noexcept
{
    // Without this test a self-assignment would release the very object it is meant to keep.
    if (this != &other)
    {
        release();
        fd = std::exchange (other.fd, -1);
        address = std::exchange (other.address, nullptr);
        length = std::exchange (other.length, 0);
    }
    return *this;
}

// Unlinking first and then creating with O_EXCL guarantees a new, zero-filled object; a process
// that still maps the old one keeps that separate memory. On failure the result holds no
// descriptor.
RawSharedObject RawSharedObject::create (const std::string& name, size_t size)
{
    unlink (name);
    RawSharedObject object;
    object.fd = ::shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (object.fd >= 0 && ! object.resize (size))
        object.release();
    return object;
}

RawSharedObject RawSharedObject::openExisting (const std::string& name)
{
    RawSharedObject object;
    object.fd = ::shm_open (name.c_str(), O_RDWR, 0);
    if (object.fd >= 0 && ! object.mapCurrentSize())
        object.release();
    return object;
}

// Success replaces the mapping, so pointers into the old one must not be used afterwards. If
// ftruncate fails, the old mapping stays.
bool RawSharedObject::resize (size_t size)
{
    return ::ftruncate (fd, (off_t) size) == 0 && mapCurrentSize();
}

bool RawSharedObject::mapCurrentSize()
{
    if (address != nullptr)
        ::munmap (address, length);
    address = nullptr;
    length = 0;

    struct stat info {};
    if (::fstat (fd, &info) != 0)
        return false;
    // mmap rejects a length of 0, and a new object has that size until its creator sets one. It
    // counts as success with no address, and the descriptor stays usable for a later resize.
    if (info.st_size == 0)
        return true;

    void* mapped = ::mmap (nullptr, (size_t) info.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return false;
    address = mapped;
    length = (size_t) info.st_size;
    return true;
}

bool RawSharedObject::changeOwner (uid_t user)
{
    // A group of -1 leaves the group unchanged. Giving the object to another user normally needs
    // root, so expect false in an ordinary test run.
    return ::fchown (fd, user, (gid_t) -1) == 0;
}

// Removes only the name; existing mappings and descriptors keep working. A missing name is no
// error here, as the result is ignored.
void RawSharedObject::unlink (const std::string& name)
{
    ::shm_unlink (name.c_str());
}

void RawSharedObject::release()
{
    if (address != nullptr)
        ::munmap (address, length);
    if (fd >= 0)
        ::close (fd);
    // Resetting the fields makes a second release harmless, such as the destructor's after a
    // failed create.
    fd = -1;
    address = nullptr;
    length = 0;
}

//==================================================================================================
namespace
{
// The test names' shared-state block, created as the processor side creates it when absent. A
// processor's own link may be creating it at that moment, its name there a moment before its
// size: the block is taken once it has its size.
RawSharedObject openSharedStateOfTestNames()
{
    RawSharedObject object;
    testwait::waitUntil ([&object]
    {
        SharedMemoryBlock creator;
        openOrCreateSharedStateBlock (creator, testBlockNames().sharedState);
        // Each try opens its own view, and the move assignment releases the one from the try
        // before.
        object = RawSharedObject::openExisting (testBlockNames().sharedState);
        return object.size() >= sizeof (SharedStateBlock);
    });
    return object;
}
} // namespace

SharedStateWriter::SharedStateWriter()
    : object (openSharedStateOfTestNames())
{
}

void SharedStateWriter::reset()
{
    writeFields (0, 0, 0, 0, {});
    storeShared (block().reserved54, (uint16_t) 0);
    // The sequence returns to 0 only after the fields are cleared.
    storeShared (block().sequence, (uint64_t) 0, __ATOMIC_RELEASE);
}

void SharedStateWriter::publish (int root, int family, int chordRoot, uint16_t chordMask, const std::string& chordName)
{
    writeFields (root, family, chordRoot, chordMask, chordName);
    bumpSequence();
}

// Leaves the sequence alone, so a test can change fields without announcing them; bumpSequence is
// the separate second step.
void SharedStateWriter::writeFields (int root, int family, int chordRoot, uint16_t chordMask, const std::string& chordName)
{
    writeStateFields (block(), root, family, chordRoot, chordMask, chordName);
}

void SharedStateWriter::bumpSequence()
{
    // A separate load and store, not an atomic increment: two writers that both read 4 would both
    // store 5, so only one may write at a time.
    storeShared (block().sequence, loadShared (block().sequence) + 1, __ATOMIC_RELEASE);
}

bool awaitLinkOnSharedState (CompanionLink& link)
{
    return testwait::waitUntil ([&link] { return link.isSharedStateOpen(); });
}

//==================================================================================================
ScaleMessageWriter::ScaleMessageWriter (size_t size)
    : object (RawSharedObject::create (testBlockNames().scaleMessage, size))
{
}

ScaleMessageWriter::~ScaleMessageWriter()
{
    // The name goes first; the mapping lasts until the member is destroyed after this body.
    RawSharedObject::unlink (testBlockNames().scaleMessage);
}

void ScaleMessageWriter::beginWrite()
{
    auto& header = block();
    // A magic of 0 marks a block not yet set up. Any other value stays, so a header that a test
    // has altered survives.
    if (loadShared (header.magic) == 0)
    {
        storeShared (header.magic, ScaleMessageBlock::expectedMagic);
        storeShared (header.version, ScaleMessageBlock::expectedVersion);
    }

    const auto sequence = loadShared (header.sequence);
    // An odd sequence marks a write in progress: 4 becomes 5, while 5 stays 5, so beginning twice
    // does not make it even.
    storeShared (header.sequence, (sequence | 1) == sequence ? sequence : sequence + 1);
}

void ScaleMessageWriter::publish (const ScaleMessagePayload& payload)
{
    beginWrite();
    copyToShared (&block().payload, &payload, sizeof (payload));
    // Makes the sequence even again: from 4, beginWrite stores 5 and this stores 6.
    storeShared (block().sequence, loadShared (block().sequence) + 1, __ATOMIC_RELEASE);
}

ScaleMessagePayload makeScaleMessage (const std::vector<double>& pitches, double tonic, int boundRoot, int boundFamily)
{
    ScaleMessagePayload payload;
    payload.tonic = tonic;
    // The count is the full size of the list, even where the loop below copies only the first
    // maxPitches values.
    payload.pitchCount = (int32_t) pitches.size();
    for (size_t i = 0; i < pitches.size() && i < (size_t) ScaleMessagePayload::maxPitches; ++i)
        payload.pitches[i] = pitches[i];
    payload.boundRoot = boundRoot;
    payload.boundFamily = boundFamily;
    return payload;
}
} // namespace companiontest
