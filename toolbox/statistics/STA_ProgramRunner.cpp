// posix_spawnp with an argument vector of exactly two entries; the child is reaped here,
// so no zombie is left whatever the outcome.
#include "toolbox/statistics/STA_ProgramRunner.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

STA_ProgramOutcome_s sta_runProgram(const char* program, const char* argument)
{
    STA_ProgramOutcome_s outcome;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return outcome;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) return outcome;
    outcome.started = true;
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) outcome.exitStatus = 128 + WTERMSIG(status);
    return outcome;
}
