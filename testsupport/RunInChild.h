// Runs a piece of code in a forked child and reports how the child ended and what it
// wrote, byte for byte, so that tests can pin reports that end the process.
#ifndef TESTSUPPORT_RUNINCHILD_H
#define TESTSUPPORT_RUNINCHILD_H

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ChildOutcome {
    bool exited = false;   // ended through exit (not a signal)
    int exitStatus = -1;   // valid when exited
    int signal = 0;        // valid when !exited
    std::string out;       // standard output
    std::string err;       // standard error
};

inline std::string drainPipe(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

/// Notes how a child ended from its wait status.
inline void noteEnding(int status, ChildOutcome& outcome)
{
    outcome.exited = WIFEXITED(status);
    if (outcome.exited) outcome.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
}

/// Waits for the child pid and notes how it ended.
inline void collectExit(pid_t pid, ChildOutcome& outcome)
{
    int status = 0;
    waitpid(pid, &status, 0);
    noteEnding(status, outcome);
}

/// In a child: enters folder and becomes `program` with `arguments` (status 99 when the
/// folder cannot be entered, 98 when the program cannot be started).
[[noreturn]] inline void execIn(const std::string& folder, const std::string& program,
                                std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), program);
    if (chdir(folder.c_str()) != 0) _exit(99);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(98);
}

/// Runs body in a child; a body that returns ends the child with status 0.
inline ChildOutcome runInChild(const std::function<void()>& body)
{
    std::fflush(nullptr);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ChildOutcome outcome;
    // Standard error is read after standard output; the reports under test are short
    // enough for a pipe's buffer, so the child never blocks on the unread one.
    outcome.out = drainPipe(outPipe[0]);
    outcome.err = drainPipe(errPipe[0]);
    collectExit(pid, outcome);
    return outcome;
}

/// Runs `program` with `arguments` in `folder` (status 99 when the folder cannot be
/// entered, 98 when the program cannot be started).
inline ChildOutcome runProgramIn(const std::string& folder, const std::string& program,
                                 std::vector<std::string> arguments)
{
    return runInChild([&] { execIn(folder, program, arguments); });
}

#endif
