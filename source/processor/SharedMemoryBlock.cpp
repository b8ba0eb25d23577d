/*
 * Opens or creates a named shared-memory object and copies bytes to and from it through its
 * descriptor. Both open calls first drop what the block held, then hand an object they find to
 * takeExisting, which checks it before take stores the descriptor, the name and the object's
 * device and inode. read and write loop over pread and pwrite at explicit offsets, so no file
 * position is shared between calls. While nothing is held fd is -1, and read, write and
 * isStillNamed return false.
 */
#include "processor/SharedMemoryBlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// Closes a descriptor when it goes out of scope unless it was released.
struct ScopedDescriptor
{
    explicit ScopedDescriptor (int f) : fd (f) {}
    ~ScopedDescriptor() { if (fd >= 0) ::close (fd); }
    // Hands the descriptor to the caller: fd becomes -1, so the destructor closes nothing.
    int release() { const int f = fd; fd = -1; return f; }
    int fd;
};
} // namespace

SharedMemoryBlock::Status SharedMemoryBlock::checkExisting (const struct stat& info, size_t size, uid_t user) noexcept
{
    if (! S_ISREG (info.st_mode) || info.st_uid != user)
        return Status::refused;
    // The negative test comes first because the cast would turn a negative st_size into a huge
    // size_t that passes. A larger object is accepted: a request for 4096 bytes opens one of 8192,
    // while one still at 0 bytes is tooSmall.
    if (info.st_size < 0 || (size_t) info.st_size < size)
        return Status::tooSmall;
    return Status::opened;
}

SharedMemoryBlock::Status SharedMemoryBlock::openReadOnly (const std::string& name, size_t size)
{
    close();
    const int descriptor = ::shm_open (name.c_str(), O_RDONLY, 0);
    if (descriptor < 0)
        return errno == ENOENT ? Status::absent : Status::failed;
    return takeExisting (descriptor, name, size);
}

SharedMemoryBlock::Status SharedMemoryBlock::openOrCreate (const std::string& name, size_t size)
{
    close();

    // Two tries: a creator that races us makes the exclusive create fail, and the object then exists.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (const int existing = ::shm_open (name.c_str(), O_RDWR, 0); existing >= 0)
            return takeExisting (existing, name, size);
        if (errno != ENOENT)
            return Status::failed;

        // O_EXCL makes the create fail when the name already exists, so Status::created is only
        // returned for an object this call made.
        ScopedDescriptor created (::shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
        if (created.fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return Status::failed;
        }

        // A fresh object is extended with zero bytes.
        struct stat info {};
        // The fstat is needed even for a fresh object: isStillNamed later compares its device and
        // inode.
        if (::ftruncate (created.fd, (off_t) size) == 0 && ::fstat (created.fd, &info) == 0)
        {
            take (created.release(), name, info);
            return Status::created;
        }

        // Ours and unusable: leave no empty object behind for others to wait on.
        ::shm_unlink (name.c_str());
        return Status::failed;
    }
    return Status::failed;
}

SharedMemoryBlock::Status SharedMemoryBlock::takeExisting (int descriptor, const std::string& name, size_t size)
{
    ScopedDescriptor file (descriptor);
    struct stat info {};
    if (::fstat (file.fd, &info) != 0)
        return Status::failed;

    const auto status = checkExisting (info, size, ::geteuid());
    // On any other status the descriptor stays with ScopedDescriptor, which closes it on return.
    if (status == Status::opened)
        take (file.release(), name, info);
    return status;
}

void SharedMemoryBlock::take (int descriptor, const std::string& name, const struct stat& info)
{
    fd = descriptor;
    objectName = name;
    device = info.st_dev;
    inode = info.st_ino;
}

void SharedMemoryBlock::close()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
    objectName.clear();
}

bool SharedMemoryBlock::read (size_t offset, void* destination, size_t bytes) const
{
    if (fd < 0)
        return false;

    auto* out = static_cast<char*> (destination);
    // A partial count is no failure: if 60 of 100 bytes arrive, the next turn asks for the other
    // 40 at offset + 60.
    for (size_t done = 0; done < bytes;)
    {
        const auto got = ::pread (fd, out + done, bytes - done, (off_t) (offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // past the object's end now, or an error
        done += (size_t) got;
    }
    return true;
}

bool SharedMemoryBlock::write (size_t offset, const void* source, size_t bytes)
{
    if (fd < 0)
        return false;

    const auto* in = static_cast<const char*> (source);
    for (size_t done = 0; done < bytes;)
    {
        const auto put = ::pwrite (fd, in + done, bytes - done, (off_t) (offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += (size_t) put;
    }
    return true;
}

bool SharedMemoryBlock::isStillNamed() const
{
    if (fd < 0)
        return false;

    // Opens the name afresh and compares identities. The held descriptor keeps the old inode in
    // use, so an object created later under the same name cannot have the same device and inode
    // pair.
    const ScopedDescriptor named (::shm_open (objectName.c_str(), O_RDONLY, 0));
    struct stat info {};
    return named.fd >= 0 && ::fstat (named.fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}
