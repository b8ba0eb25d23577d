#pragma once

#include <cstddef>

// Looks up a file embedded in the program by its original file name (for instance
// "InterRegular.ttf"). Returns null with size 0 when the build holds no such file. Any thread.
struct EmbeddedResource
{
    const void* data = nullptr;
    size_t size = 0;
};

EmbeddedResource findEmbeddedResource (const char* originalFileName);
