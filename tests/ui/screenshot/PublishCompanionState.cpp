// Plays the companion application for the stand-alone screenshot test: writes a scale and chord
// into the real "KeyloomSharedState" block, or removes the block again.
//
//   orvel_publish_companion_state publish <root> <family> <chord root> <chord mask> [chord name]
//   orvel_publish_companion_state remove

#include "processor/CompanionBlocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr const char* blockName = "/KeyloomSharedState";

// Returns the process exit code: 0 once the values are in the block, 1 when a system call fails.
int publish (int root, int family, int chordRoot, unsigned mask, const char* name)
{
    const int fd = ::shm_open (blockName, O_RDWR | O_CREAT, 0600);
    struct stat info {};
    if (fd < 0 || ::fstat (fd, &info) != 0)
        return std::perror ("shm_open"), 1;

    // A block just made by shm_open has size 0, so it is grown here and the new bytes read as
    // zero. A block that is already large enough keeps its sequence and reserved56.
    const bool created = info.st_size < (off_t) sizeof (SharedStateBlock);
    if (created && ::ftruncate (fd, sizeof (SharedStateBlock)) != 0)
        return std::perror ("ftruncate"), 1;

    // The mapping stays valid after the descriptor is closed.
    void* mapped = ::mmap (nullptr, sizeof (SharedStateBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close (fd);
    if (mapped == MAP_FAILED)
        return std::perror ("mmap"), 1;

    auto& block = *static_cast<SharedStateBlock*> (mapped);
    if (created)
        block.reserved56 = SharedStateBlock::initialReserved56;

    block.scaleRoot = root;
    block.scaleFamily = family;
    block.chordRoot = chordRoot;
    block.chordMask = (uint16_t) mask;
    // Clearing the whole field first and copying at most its size less one leaves a terminating
    // zero even when the name is too long.
    std::memset (block.chordName, 0, sizeof (block.chordName));
    std::strncpy (block.chordName, name, sizeof (block.chordName) - 1);
    // Stored last with release order: a reader that loads the new sequence with acquire order also
    // sees the fields written above.
    __atomic_store_n (&block.sequence, block.sequence + 1, __ATOMIC_RELEASE);

    ::munmap (mapped, sizeof (SharedStateBlock));
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc == 2 && std::string (argv[1]) == "remove")
        return ::shm_unlink (blockName) == 0 ? 0 : 1;

    // Base 0 lets the mask be given as 0x91 or as 145.
    if ((argc == 6 || argc == 7) && std::string (argv[1]) == "publish")
        return publish (std::atoi (argv[2]), std::atoi (argv[3]), std::atoi (argv[4]),
                        (unsigned) std::strtoul (argv[5], nullptr, 0), argc == 7 ? argv[6] : "");

    std::fprintf (stderr, "usage: %s publish <root> <family> <chord root> <chord mask> [chord name] | remove\n", argv[0]);
    return 2;
}
