/*
 * Replaces the global operator new and delete so that a scope can count the allocations of its own
 * thread. The flag and the counter are thread-local, so other threads do not disturb a count. Each
 * new scope starts again from 0.
 */
#include "AllocationCounting.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;

void* countedAllocate (std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc may return null for size 0, which would look like a failure here.
    if (auto* ptr = std::malloc (size == 0 ? 1 : size))
        return ptr;
    throw std::bad_alloc();
}
} // namespace

namespace testalloc
{
ScopedAllocationCount::ScopedAllocationCount() { allocations = 0; counting = true; }
ScopedAllocationCount::~ScopedAllocationCount() { counting = false; }
int ScopedAllocationCount::count() const { return allocations; }
} // namespace testalloc

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* ptr) noexcept { std::free (ptr); }
void operator delete[] (void* ptr) noexcept { std::free (ptr); }
void operator delete (void* ptr, std::size_t) noexcept { std::free (ptr); }
void operator delete[] (void* ptr, std::size_t) noexcept { std::free (ptr); }
