#pragma once

#include <string>
#include <vector>

// Runs a program in a child process and times it from its start to its exit, with its standard
// output caught (standard error goes to /dev/null). Any thread.
namespace timedchild
{
struct Result
{
    bool succeeded = false; // started, and exited normally with status 0
    double seconds = 0.0;   // from just before the spawn to the exit
    std::string output;     // what it wrote to its standard output
};

// arguments[0] is found on the PATH when it has no slash.
Result run (const std::vector<std::string>& arguments);

// A path that starts the running program again as a child.
std::string thisProgram();
} // namespace timedchild
