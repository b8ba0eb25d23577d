#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <string>

// A view on a named POSIX shared-memory object ("/Name"), mapped with exactly the size asked for.
// An object is used only when it is a regular object of this user holding at least that many bytes,
// so nothing is ever mapped past its end. Opening and closing make system calls: not for the audio
// thread. The mapped bytes may be read from any thread; the object itself is not thread-safe.
class SharedMemoryBlock
{
public:
    enum class Status
    {
        opened,     // an existing object is mapped
        created,    // this call created the object (zero-filled) and mapped it
        absent,     // no object of that name
        tooSmall,   // exists but holds fewer bytes, possibly still being created: try again later
        refused,    // exists but is not a regular object of this user
        failed      // a system call failed
    };

    SharedMemoryBlock() = default;
    ~SharedMemoryBlock() { close(); }

    // Maps an existing object for reading only.
    Status openReadOnly (const std::string& name, size_t size);
    // Maps an existing object for reading and writing, or creates it (mode 0600) when absent.
    Status openOrCreate (const std::string& name, size_t size);
    void close();

    void* data() const noexcept { return address; }
    bool isOpen() const noexcept { return address != nullptr; }

    // The rule an existing object must pass before it is mapped.
    static Status checkExisting (const struct stat& info, size_t size, uid_t user) noexcept;

private:
    Status mapExisting (int fd, size_t size, bool writable);
    Status map (int fd, size_t size, bool writable);

    void* address = nullptr;
    size_t length = 0;

    SharedMemoryBlock (const SharedMemoryBlock&) = delete;
    SharedMemoryBlock& operator= (const SharedMemoryBlock&) = delete;
};

// Reads of memory that another process may write at any time. Relaxed unless an order is given;
// pair the acquire forms with a release on the writer's side.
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

// Byte-wise relaxed copies into or out of memory that another thread or process may touch.
inline void copyFromShared (void* destination, const void* source, size_t bytes) noexcept
{
    auto* out = static_cast<unsigned char*> (destination);
    auto* in = static_cast<const unsigned char*> (source);
    for (size_t i = 0; i < bytes; ++i)
        out[i] = __atomic_load_n (in + i, __ATOMIC_RELAXED);
}

inline void copyToShared (void* destination, const void* source, size_t bytes) noexcept
{
    auto* out = static_cast<unsigned char*> (destination);
    auto* in = static_cast<const unsigned char*> (source);
    for (size_t i = 0; i < bytes; ++i)
        __atomic_store_n (out + i, in[i], __ATOMIC_RELAXED);
}
