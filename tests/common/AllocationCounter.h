#pragma once

// Counts the heap allocations (malloc, calloc, realloc, operator new) made by one thread while a
// scope is open. The counting behind it (AllocationCounter.cpp) is global to each test program and
// counts nothing while no scope is open on the allocating thread.
namespace allocationcount
{
class Scope
{
public:
    Scope();
    ~Scope();
    int count() const;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};
} // namespace allocationcount
