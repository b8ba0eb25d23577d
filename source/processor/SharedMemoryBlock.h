#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <string>

// A descriptor on a named POSIX shared-memory object ("/Name"). Nothing is ever mapped: reads and
// writes copy through the descriptor (pread / pwrite), so an object that another process shrinks,
// grows or replaces gives a short read instead of a fault. An object is opened only when it is a
// regular object of this user holding at least the size asked for. Every call makes system calls:
// not for the audio thread. One thread owns a block; it is not thread-safe.
class SharedMemoryBlock
{
public:
    enum class Status
    {
        opened,     // an existing object is open
        created,    // this call created the object (zero-filled) and opened it
        absent,     // no object of that name
        tooSmall,   // exists but holds fewer bytes, possibly still being created: try again later
        refused,    // exists but is not a regular object of this user
        failed      // a system call failed
    };

    SharedMemoryBlock() = default;
    ~SharedMemoryBlock() { close(); }

    // Opens an existing object for reading only.
    Status openReadOnly (const std::string& name, size_t size);
    // Opens an existing object for reading and writing, or creates it (mode 0600) when absent.
    Status openOrCreate (const std::string& name, size_t size);
    void close();

    bool isOpen() const noexcept { return fd >= 0; }

    // Copies bytes [offset, offset + bytes) of the object as it is now; false when the object
    // holds fewer bytes (it was shrunk) or the read fails.
    bool read (size_t offset, void* destination, size_t bytes) const;
    // Writes bytes at offset; false when not all of them were written.
    bool write (size_t offset, const void* source, size_t bytes);

    // True while the name still leads to the object this block holds (it was not removed or
    // replaced by another object of the same name).
    bool isStillNamed() const;

    // The rule an existing object must pass before it is opened.
    static Status checkExisting (const struct stat& info, size_t size, uid_t user) noexcept;

private:
    Status takeExisting (int descriptor, const std::string& name, size_t size);
    void take (int descriptor, const std::string& name, const struct stat& info);

    int fd = -1;
    std::string objectName;
    dev_t device = 0;
    ino_t inode = 0;

    SharedMemoryBlock (const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator= (const SharedMemoryBlock&) = delete;
};

// Reads and writes of memory that another thread may touch at any time. Relaxed unless an order is
// given; pair the acquire forms with a release on the writer's side.
template <typename T>
inline T loadShared (const T& field, int order = __ATOMIC_RELAXED) noexcept
{
    return __atomic_load_n (&field, order);
}

template <typename T>
inline void storeShared (T& field, T value, int order = __ATOMIC_RELAXED) noexcept
{
    __atomic_store_n (&field, value, order);
}

// Byte-wise copies out of (acquire) or into (release) memory that another thread may touch: inside
// a sequence lock, the odd sequence stored before copyToShared is seen before any copied byte, and
// every byte copyFromShared reads is read before the sequence is checked again.
inline void copyFromShared (void* destination, const void* source, size_t bytes) noexcept
{
    auto* out = static_cast<unsigned char*> (destination);
    auto* in = static_cast<const unsigned char*> (source);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = __atomic_load_n (in + i, __ATOMIC_ACQUIRE);
}

inline void copyToShared (void* destination, const void* source, size_t bytes) noexcept
{
    auto* out = static_cast<unsigned char*> (destination);
    auto* in = static_cast<const unsigned char*> (source);
    for (size_t i = 0; i < bytes; ++i)
        __atomic_store_n (out + i, in[i], __ATOMIC_RELEASE);
}
