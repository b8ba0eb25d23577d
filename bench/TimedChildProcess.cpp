/*
 * Starts a program with its standard output on a pipe, reads that pipe to its end, then reaps the
 * child and takes the time and exit status. An empty argument list, a failed pipe or a failed
 * spawn gives a Result with succeeded false and no output.
 */
#include "TimedChildProcess.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace timedchild
{
Result run (const std::vector<std::string>& arguments)
{
    Result result;
    if (arguments.empty())
        return result;

    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 makes on
    // its standard output stays open.
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const auto spawned = posix_spawnp (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    // read returns 0 only once every write end is closed, so keeping this one would hang the loop
    // below.
    close (pipeEnds[1]);

    if (spawned)
    {
        char chunk[4096];
        for (ssize_t got; (got = read (pipeEnds[0], chunk, sizeof (chunk))) != 0;)
        {
            if (got > 0)
                result.output.append (chunk, (size_t) got);
            else if (errno != EINTR)
                break;
        }

        // Reaped only after the pipe is drained, since a child blocked on a full pipe could not
        // exit.
        int status = 0;
        while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        result.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        result.succeeded = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    close (pipeEnds[0]);
    return result;
}

std::string thisProgram()
{
    // Still this program's file in the child when the file on disk has been rebuilt meanwhile.
    return "/proc/self/exe";
}
} // namespace timedchild
