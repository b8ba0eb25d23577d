#pragma once

// Counts the heap allocations made by one thread while a scope is open. The counting operator
// new behind it is global to this test program (VoiceAllocationTests.cpp) and counts nothing
// while no scope is open on the allocating thread.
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
