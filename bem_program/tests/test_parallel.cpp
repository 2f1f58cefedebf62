// The default worker count follows the processors the program is given: the affinity mask,
// lowered by a valid OMP_NUM_THREADS, at most 8. Each case runs in a forked child, whose
// mask and environment stay its own.
#include "bem_program/tesdak_parallel.h"

#include "testsupport/PinnedChild.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tesdak;

namespace {

/// thread_count() in a child of `processors` allowed processors (0: all) with
/// OMP_NUM_THREADS set to `openMP` (nullptr: unset).
int countInChild(int processors, const char* openMP)
{
    const PinnedOutcome child = numberFromPinnedChild(static_cast<unsigned>(processors), openMP, [] {
        set_thread_count(0);
        std::printf("%d", thread_count());
    });
    EXPECT_TRUE(child.ok) << child.err;
    return static_cast<int>(child.number);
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
    const PinnedOutcome child = numberFromPinnedChild(1, nullptr, [] {
        set_thread_count(3);
        std::printf("%d", thread_count());
    });
    ASSERT_TRUE(child.ok) << child.err;
    EXPECT_EQ(child.number, 3);
}
