// The usable thread count under a restricted affinity mask and with OMP_NUM_THREADS, each
// case in a forked child (the mask and the environment stay the child's), and the dense
// kernels' default thread count following it.
#include "utilities/UTI_Threads.h"

#include "container/CON_MatrixProduct.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

/// The processors the test process may run on, lowest first.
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

/// In a child: restricts the mask to the first `processors` allowed processors (all of them
/// for 0), sets or unsets OMP_NUM_THREADS, and prints what `count` answers.
unsigned countInChild(unsigned processors, const char* openMP, unsigned (*count)())
{
    const std::vector<int> cpus = allowedProcessors();
    const ChildOutcome child = runInChild([&] {
        if (processors > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (unsigned k = 0; k < processors; ++k) CPU_SET(cpus[k], &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(2);
        }
        if (openMP) setenv("OMP_NUM_THREADS", openMP, 1);
        else unsetenv("OMP_NUM_THREADS");
        std::printf("%u", count());
    });
    EXPECT_TRUE(child.exited && child.exitStatus == 0) << child.err;
    return static_cast<unsigned>(std::stoul(child.out.empty() ? "0" : child.out));
}

}  // namespace

TEST(UsableThreads, FollowTheAffinityMaskLoweredByAValidOpenMPCount)
{
    const unsigned all = static_cast<unsigned>(allowedProcessors().size());
    ASSERT_GE(all, 1u);
    const unsigned two = all >= 2 ? 2u : 1u;
    const struct {
        unsigned processors;  // 0: the mask as the test runs
        const char* openMP;   // nullptr: unset
        unsigned expected;
    } cases[] = {
        {1, nullptr, 1},
        {two, nullptr, two},
        {0, nullptr, all},
        {two, "1", 1},
        {1, "6", 1},         // never raised above the mask
        {0, " 1 ", 1},
        {two, "1,4", 1},     // the outermost level of a nested list
        {two, "0", two},     // not positive: ignored
        {two, "-1", two},
        {two, "2x", two},
        {two, "", two},
        {two, "many", two},
        {two, "99999999999999999999", two},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countInChild(c.processors, c.openMP, uti_usable_threads), c.expected)
            << c.processors << " processors, OMP_NUM_THREADS " << (c.openMP ? c.openMP : "(unset)");
}

TEST(UsableThreads, DenseKernelsDefaultToTheUsableCountAndKeepAnExplicitLimit)
{
    con_set_kernel_threads(0);
    EXPECT_EQ(countInChild(1, nullptr, con_kernel_threads), 1u);
    EXPECT_EQ(countInChild(0, "1", con_kernel_threads), 1u);
    con_set_kernel_threads(3);
    EXPECT_EQ(countInChild(1, nullptr, con_kernel_threads), 3u);
    con_set_kernel_threads(0);
}
