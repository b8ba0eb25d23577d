#pragma once

// The child side of the first-load benchmark: the bench program started again with
// `folderLoadFlag <folder>` loads that sample folder into a fresh library, as the program does
// when a user picks a folder, writes the load's own time in seconds to standard output and exits
// (status 0 when every listed sample loaded). Call from main, on the message thread.
namespace folderloadchild
{
constexpr const char* folderLoadFlag = "--load-sample-folder";

int run (const char* folderPath);
} // namespace folderloadchild
