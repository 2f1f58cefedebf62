// Unwritten result files of the run and the exit status.
#include "bem_program/run_outcome.h"

#include <cstdio>
#include <cstring>

namespace tesdak {

namespace {

// The names, separated by ", "; a run writes at most five results, each name 79 bytes.
char g_unwritten[1024];

}  // namespace

void note_unwritten(const char* name)
{
    const size_t used = std::strlen(g_unwritten);
    std::snprintf(g_unwritten + used, sizeof g_unwritten - used, "%s%s", used ? ", " : "", name);
}

int run_exit_status()
{
    if (g_unwritten[0] == '\0') return 0;
    std::fprintf(stderr, "\nThe run failed: %s not written\n", g_unwritten);
    return 1;
}

void reset_run_outcome() { g_unwritten[0] = '\0'; }

}  // namespace tesdak
