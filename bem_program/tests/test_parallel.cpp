// The default worker count follows the processors the program is given: the affinity mask,
// lowered by a valid OMP_NUM_THREADS, at most 8. Each case runs in a forked child, whose
// mask and environment stay its own.
#include "tesdak_parallel.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tesdak;

namespace {

std::vector<int> allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

/// thread_count() in a child restricted to the first `processors` allowed processors (0:
/// the mask as the test runs), with OMP_NUM_THREADS set to `openMP` or unset.
int countInChild(int processors, const char* openMP)
{
    const std::vector<int> cpus = allowedProcessors();
    const ChildOutcome child = runInChild([&] {
        if (processors > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int k = 0; k < processors; ++k) CPU_SET(cpus[k], &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(2);
        }
        if (openMP) setenv("OMP_NUM_THREADS", openMP, 1);
        else unsetenv("OMP_NUM_THREADS");
        set_thread_count(0);
        std::printf("%d", thread_count());
    });
    EXPECT_TRUE(child.exited && child.exitStatus == 0) << child.err;
    return std::stoi(child.out.empty() ? "0" : child.out);
}

}  // namespace

TEST(WorkerThreads, FollowTheAffinityMaskLoweredByAValidOpenMPCount)
{
    const int all = static_cast<int>(allowedProcessors().size());
    ASSERT_GE(all, 1);
    const int two = std::min(all, 2);
    const struct {
        int processors;
        const char* openMP;
        int expected;
    } cases[] = {
        {1, nullptr, 1},
        {two, nullptr, two},
        {0, nullptr, std::min(all, 8)},
        {0, "1", 1},
        {1, "6", 1},
        {two, " 1,4", 1},
        {two, "0", two},
        {two, "-1", two},
        {two, "2x", two},
        {two, "", two},
        {0, "99999999999999999999", std::min(all, 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countInChild(c.processors, c.openMP), c.expected)
            << c.processors << " processors, OMP_NUM_THREADS " << (c.openMP ? c.openMP : "(unset)");
}

TEST(WorkerThreads, AnExplicitCountOutranksTheMask)
{
    const ChildOutcome child = runInChild([] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(allowedProcessors().front(), &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(2);
        set_thread_count(3);
        std::printf("%d", thread_count());
    });
    ASSERT_TRUE(child.exited && child.exitStatus == 0) << child.err;
    EXPECT_EQ(child.out, "3");
}
