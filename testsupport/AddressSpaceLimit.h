// Limits the address space of the calling process (a test's child) to what it holds now and
// a margin, so that the next allocation or thread stack larger than the margin cannot be
// had: for tests of how code refuses memory. The limit stays with the process.
#ifndef TESTSUPPORT_ADDRESSSPACELIMIT_H
#define TESTSUPPORT_ADDRESSSPACELIMIT_H

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

/// False when the size held cannot be read or the limit cannot be set.
inline bool limitAddressSpaceToHeldPlus(rlim_t marginBytes)
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0) return false;
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + marginBytes;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

#endif
