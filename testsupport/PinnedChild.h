// Runs a piece of code in a forked child restricted to some of the processors the test may
// use, with OMP_NUM_THREADS set or unset, and reads back the number it prints: for tests of
// how many threads a program starts. The mask and the environment stay the child's.
#ifndef TESTSUPPORT_PINNEDCHILD_H
#define TESTSUPPORT_PINNEDCHILD_H

#include "testsupport/RunInChild.h"

#include <sched.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

/// The processors the calling thread may run on, lowest first.
inline std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

struct PinnedOutcome {
    bool ok = false;  // the child ended with status 0 and printed a whole number
    long number = -1;
    std::string err;
};

/// In a child restricted to the first `processors` allowed processors (0: the mask as it
/// is), OMP_NUM_THREADS set to `openMP` (nullptr: unset), runs `body`, which prints one
/// whole number on standard output.
inline PinnedOutcome numberFromPinnedChild(unsigned processors, const char* openMP, const std::function<void()>& body)
{
    const std::vector<int> cpus = allowedProcessors();
    const ChildOutcome child = runInChild([&] {
        if (processors > 0) {
            if (processors > cpus.size()) _exit(3);
            cpu_set_t set;
            CPU_ZERO(&set);
            for (unsigned k = 0; k < processors; ++k) CPU_SET(cpus[k], &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(2);
        }
        if (openMP) setenv("OMP_NUM_THREADS", openMP, 1);
        else unsetenv("OMP_NUM_THREADS");
        body();
    });
    PinnedOutcome out;
    out.err = child.err;
    char* end = nullptr;
    const long value = std::strtol(child.out.c_str(), &end, 10);
    out.ok = child.exited && child.exitStatus == 0 && !child.out.empty() && *end == '\0';
    if (out.ok) out.number = value;
    return out;
}

#endif
