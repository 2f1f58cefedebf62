// Starts an external program with an argument vector and waits for it: no command
// interpreter is involved, so nothing in the names is interpreted.
#ifndef STATISTICS_STA_PROGRAMRUNNER_H
#define STATISTICS_STA_PROGRAMRUNNER_H

struct STA_ProgramOutcome_s {
    bool started = false;  // false: the program could not be started (not found, not executable)
    int exitStatus = -1;   // the exit status; 128 + signal number for a program ended by a signal
};

/// Runs `program argument` (program searched in PATH when it has no slash) with the
/// caller's environment and standard streams, and waits for it to end.
STA_ProgramOutcome_s sta_runProgram(const char* program, const char* argument);

#endif
