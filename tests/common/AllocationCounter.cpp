/*
 * Counts a thread's heap allocations by standing between the callers and the C allocator. The
 * wrappers add one while counting is on and pass the request on; the replaced operators new reach
 * them through std::malloc. Opening a scope zeroes the counter and closing it stops the counting.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Every test program links with --wrap for malloc, calloc and realloc, so calls from our code and
// from JUCE (whose containers use malloc directly) land here; operator new goes through malloc too.
namespace
{
// Kept per thread, so allocations made by other threads don't enter the count.
thread_local bool countingAllocations = false;
thread_local int allocationCount = 0;

void countOne()
{
    if (countingAllocations)
        ++allocationCount;
}
} // namespace

extern "C"
{
void* __real_malloc (std::size_t);
void* __real_calloc (std::size_t, std::size_t);
void* __real_realloc (void*, std::size_t);

void* __wrap_malloc (std::size_t size) { countOne(); return __real_malloc (size); }
void* __wrap_calloc (std::size_t count, std::size_t size) { countOne(); return __real_calloc (count, size); }
// Counts each call, even if the block is resized in place.
void* __wrap_realloc (void* ptr, std::size_t size) { countOne(); return __real_realloc (ptr, size); }
}

namespace
{
void* allocate (std::size_t size)
{
    // malloc may return null for zero bytes, but operator new must return a non-null pointer on
    // success, so zero becomes one.
    if (auto* ptr = std::malloc (size == 0 ? 1 : size))
        return ptr;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* ptr, const std::nothrow_t&) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, const std::nothrow_t&) noexcept { std::free (ptr); }
// Matches the malloc behind the operators new; frees aren't counted.
void operator delete (void* ptr) noexcept { std::free (ptr); }
void operator delete[] (void* ptr) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::size_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::size_t) noexcept { std::free (ptr); }

namespace allocationcount
{
// Use one scope at a time on a thread: opening a second resets the count, and closing it stops the
// counting for both.
Scope::Scope() { allocationCount = 0; countingAllocations = true; }
Scope::~Scope() { countingAllocations = false; }
int Scope::count() const { return allocationCount; }
} // namespace allocationcount
