// Runs a piece of code in a forked child whose standard error is a pseudo-terminal (and
// whose standard output is a pipe), and reports what it wrote to each, byte for byte:
// for the output that programs give only when a person watches.
#ifndef TESTSUPPORT_RUNONTERMINAL_H
#define TESTSUPPORT_RUNONTERMINAL_H

#include "testsupport/RunInChild.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

/// Like runInChild, but with standard error on the slave side of a new pseudo-terminal;
/// err holds what the master side received (the terminal turns "\n" into "\r\n").
inline ChildOutcome runWithTerminalStderr(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    const char* slaveName = ptsname(master);
    // Opened before the fork: a master whose slave was never opened reads as closed.
    const int slave = slaveName ? open(slaveName, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) std::abort();
    int outPipe[2];
    if (pipe(outPipe) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(slave, 2);
        close(slave);
        close(master);
        close(outPipe[0]);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(outPipe[1]);
    close(slave);
    ChildOutcome outcome;
    // Both sides are read as they fill, so that the child never blocks on either. Once the
    // child has gone, the master side reports EIO (or end of file): everything was read.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {master, POLLIN, 0}};
    char buffer[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        std::string* const sinks[2] = {&outcome.out, &outcome.err};
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) sinks[k]->append(buffer, static_cast<size_t>(n));
            else fds[k].fd = -1;
        }
    }
    close(outPipe[0]);
    close(master);
    collectExit(pid, outcome);
    return outcome;
}

#endif
