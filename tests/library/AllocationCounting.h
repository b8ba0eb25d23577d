#pragma once

// Counts heap allocations (operator new) made by the calling thread while an instance lives.
// The replacement operators live in AllocationCounting.cpp, once for this test program.
namespace testalloc
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    int count() const;
};
} // namespace testalloc
