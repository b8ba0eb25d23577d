#include "processor/SharedMemoryBlock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// Closes a descriptor when it goes out of scope; a mapping stays valid without it.
struct ScopedDescriptor
{
    explicit ScopedDescriptor (int f) : fd (f) {}
    ~ScopedDescriptor() { if (fd >= 0) ::close (fd); }
    int fd;
};
} // namespace

SharedMemoryBlock::Status SharedMemoryBlock::checkExisting (const struct stat& info, size_t size, uid_t user) noexcept
{
    if (! S_ISREG (info.st_mode) || info.st_uid != user)
        return Status::refused;
    if (info.st_size < 0 || (size_t) info.st_size < size)
        return Status::tooSmall;
    return Status::opened;
}

SharedMemoryBlock::Status SharedMemoryBlock::openReadOnly (const std::string& name, size_t size)
{
    close();
    const ScopedDescriptor file (::shm_open (name.c_str(), O_RDONLY, 0));
    if (file.fd < 0)
        return errno == ENOENT ? Status::absent : Status::failed;
    return mapExisting (file.fd, size, false);
}

SharedMemoryBlock::Status SharedMemoryBlock::openOrCreate (const std::string& name, size_t size)
{
    close();

    // Two tries: a creator that races us makes the exclusive create fail, and the object then exists.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        {
            const ScopedDescriptor file (::shm_open (name.c_str(), O_RDWR, 0));
            if (file.fd >= 0)
                return mapExisting (file.fd, size, true);
            if (errno != ENOENT)
                return Status::failed;
        }

        const ScopedDescriptor file (::shm_open (name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
        if (file.fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return Status::failed;
        }

        // A fresh object is extended with zero bytes.
        if (::ftruncate (file.fd, (off_t) size) == 0 && map (file.fd, size, true) == Status::opened)
            return Status::created;

        // Ours and unusable: leave no empty object behind for others to wait on.
        ::shm_unlink (name.c_str());
        return Status::failed;
    }
    return Status::failed;
}

SharedMemoryBlock::Status SharedMemoryBlock::mapExisting (int fd, size_t size, bool writable)
{
    struct stat info {};
    if (::fstat (fd, &info) != 0)
        return Status::failed;

    const auto status = checkExisting (info, size, ::geteuid());
    return status == Status::opened ? map (fd, size, writable) : status;
}

SharedMemoryBlock::Status SharedMemoryBlock::map (int fd, size_t size, bool writable)
{
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* mapped = ::mmap (nullptr, size, protection, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return Status::failed;

    address = mapped;
    length = size;
    return Status::opened;
}

void SharedMemoryBlock::close()
{
    if (address != nullptr)
        ::munmap (address, length);
    address = nullptr;
    length = 0;
}
