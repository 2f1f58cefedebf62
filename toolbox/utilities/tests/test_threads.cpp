// The usable thread count under a restricted affinity mask and with OMP_NUM_THREADS, each
// case in a forked child (the mask and the environment stay the child's), the dense
// kernels' default thread count following it, and a pool whose threads cannot start.
#include "toolbox/utilities/UTI_Threads.h"

#include "toolbox/container/CON_MatrixProduct.h"
#include "testsupport/AddressSpaceLimit.h"
#include "testsupport/PinnedChild.h"

#include "toolbox/utilities/Error.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

/// What `count` answers in a child of `processors` allowed processors (0: all) with
/// OMP_NUM_THREADS set to `openMP` (nullptr: unset).
unsigned countInChild(unsigned processors, const char* openMP, unsigned (*count)())
{
    const PinnedOutcome child = numberFromPinnedChild(processors, openMP, [&] { std::printf("%u", count()); });
    EXPECT_TRUE(child.ok) << child.err;
    return static_cast<unsigned>(child.number);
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

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

/// Limits the address space to what the process holds plus 1 MiB (too little for a thread's
/// stack), starts a pool of four and ends with 2 when that was refused with Error code 2
/// and no thread was left in the pool.
[[noreturn]] void startPoolWithoutRoomForStacks()
{
    if (!limitAddressSpaceToHeldPlus(1u << 20)) std::_Exit(3);
    std::vector<std::thread> pool;
    int status = 4;
    try {
        uti_start_threads(pool, 4, [](unsigned) {});
    } catch (const Error& e) {
        status = e.code == 2u && pool.empty() ? 2 : 5;
    }
    std::_Exit(status);
}

/// As above with room for one and a half stacks: the first thread starts and a later one
/// cannot; ends with 2 when that was refused with Error code 2 after the thread started had
/// done its work and left the pool (a pool left holding it would end the process).
[[noreturn]] void startPoolWithRoomForOneStack()
{
    pthread_attr_t defaults;
    size_t stack = 0;
    if (pthread_getattr_default_np(&defaults) != 0 || pthread_attr_getstacksize(&defaults, &stack) != 0)
        std::_Exit(3);
    if (!limitAddressSpaceToHeldPlus(stack + stack / 2)) std::_Exit(3);
    std::atomic<unsigned> ran{0};
    std::vector<std::thread> pool;
    int status = 4;
    try {
        uti_start_threads(pool, 4, [&](unsigned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++ran;
        });
    } catch (const Error& e) {
        status = e.code == 2u && pool.empty() && ran >= 1 ? 2 : 5;
    }
    std::_Exit(status);
}

}  // namespace

// A pool whose threads cannot start is refused as a failed allocation, instead of ending the
// process in std::terminate (in a child: the limit stays there).
TEST(WorkerThreads, AThreadThatCannotStartRefusesThePoolAsAFailedAllocation)
{
    EXPECT_EXIT(startPoolWithoutRoomForStacks(), ::testing::ExitedWithCode(2), "");
    // In a fresh process, which holds no stacks of ended threads to start another on.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startPoolWithRoomForOneStack(), ::testing::ExitedWithCode(2), "");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif
