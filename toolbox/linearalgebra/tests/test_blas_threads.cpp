// The thread count OpenBLAS runs a call on: observed from inside a real call (the eigenvalue
// selection callback of dgees, which LAPACK calls after the QR iteration), in a forked child
// with a restricted affinity mask and the thread variables set or unset, on the machine as
// it is and with every processor kept busy by other processes.
#include "toolbox/linearalgebra/LIN_BlasCalls.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"

#include "testsupport/PinnedChild.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern "C" int openblas_get_num_threads() __attribute__((weak));

namespace {

int g_threadsInCall = 0;

int recordThreads(const double*, const double*)
{
    g_threadsInCall = openblas_get_num_threads();
    return 0;
}

/// The count OpenBLAS held during a Schur decomposition of an n x n matrix. The matrix is
/// upper triangular, which LAPACK's balancing sees at once: the call is quick whatever its
/// size, which is what the thread count is chosen by.
int threadsDuringSchur(int n)
{
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);  // column-major
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) a[static_cast<size_t>(j) * n + i] = i == j ? j + 1.0 : std::sin(0.7 * (i + n * j));
    std::vector<double> wr(n), wi(n), work(1);
    std::vector<int> bwork(n);
    int sdim = 0, info = 0, lwork = -1;
    double unused = 0.0;
    const int one = 1;
    lin_dgees("N", "S", recordThreads, &n, a.data(), &n, &sdim, wr.data(), wi.data(), &unused, &one, work.data(),
              &lwork, bwork.data(), &info, 1, 1);
    lwork = static_cast<int>(work[0]);
    work.resize(static_cast<size_t>(lwork));
    g_threadsInCall = 0;
    lin_dgees("N", "S", recordThreads, &n, a.data(), &n, &sdim, wr.data(), wi.data(), &unused, &one, work.data(),
              &lwork, bwork.data(), &info, 1, 1);
    return info == 0 ? g_threadsInCall : -1;
}

/// The smallest order whose Schur decomposition (about 10 n^3 operations without vectors)
/// is large enough for threads.
int largeOrder() { return static_cast<int>(std::ceil(std::cbrt(lin_blas_threaded_flops / 10.0))) + 8; }

/// The smallest order whose Schur decomposition reaches the threshold of threads.
int thresholdOrder()
{
    int n = static_cast<int>(std::cbrt(lin_blas_threaded_flops / 10.0));
    while (10.0 * n * n * n < lin_blas_threaded_flops) ++n;
    return n;
}

struct Case {
    unsigned processors;       // 0: the mask as the test runs
    const char* openMP;        // nullptr: unset
    const char* openBLAS;      // nullptr: unset
    bool large;                // above the threshold
    bool onWorker;             // called from a thread the program started
    unsigned expected;         // on a machine with that many free processors
    int order = 0;             // of the call; 0: well above the threshold when large, 40 when not
};

/// Processes that spin until they are killed.
std::vector<pid_t> startBusyProcesses(long count)
{
    std::vector<pid_t> pids;
    for (long i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0)
            for (volatile unsigned long spin = 0;; spin = spin + 1) {
            }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void stopProcesses(const std::vector<pid_t>& pids)
{
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(BlasThreads, FollowTheMaskForLargeCallsUnlessOpenBLASNamesACountAndStayOneOnWorkers)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "OpenBLAS runs on one thread under ThreadSanitizer";
#endif
    if (!openblas_get_num_threads) GTEST_SKIP() << "the BLAS linked is not OpenBLAS";
    const unsigned all = static_cast<unsigned>(allowedProcessors().size());
    if (all < 3) GTEST_SKIP() << "needs three processors";
    const Case cases[] = {
        {2, nullptr, nullptr, true, false, 2},
        {3, nullptr, nullptr, true, false, 3},
        {1, nullptr, nullptr, true, false, 1},
        {0, nullptr, nullptr, true, false, all},
        {3, "2", nullptr, true, false, 2},
        {2, nullptr, "3", true, false, 3},   // OPENBLAS_NUM_THREADS wins over the mask
        {3, "1", "2", true, false, 2},       // and over OMP_NUM_THREADS
        {2, nullptr, "0", true, false, 2},   // not positive: ignored
        {2, nullptr, "x", true, false, 2},
        {3, nullptr, nullptr, false, false, 1},
        {3, nullptr, "3", false, false, 3},  // a count named is the count of every call
        {3, nullptr, nullptr, true, true, 1},
        {3, nullptr, "3", true, true, 1},
        // Just below and at the threshold.
        {3, nullptr, nullptr, false, false, 1, thresholdOrder() - 1},
        {3, nullptr, nullptr, true, false, 3, thresholdOrder()},
    };
    for (const Case& c : cases) {
        const PinnedOutcome child = numberFromPinnedChild(c.processors, c.openMP, [&] {
            if (c.openBLAS) setenv("OPENBLAS_NUM_THREADS", c.openBLAS, 1);
            else unsetenv("OPENBLAS_NUM_THREADS");
            const int n = c.order != 0 ? c.order : c.large ? largeOrder() : 40;
            int threads = -1;
            const unsigned free = lin_blas_free_processors();
            if (c.onWorker) std::thread([&] { threads = threadsDuringSchur(n); }).join();
            else threads = threadsDuringSchur(n);
            std::printf("%d", threads);
            std::fprintf(stderr, "%u", free);
        });
        ASSERT_TRUE(child.ok) << child.err;
        // Other programs may keep processors busy: the rule gives no more threads than are free
        // (the count read just before the call, which the call reuses).
        const bool byRule = !c.openBLAS || std::atoi(c.openBLAS) <= 0;
        const unsigned free = static_cast<unsigned>(std::atoi(child.err.c_str()));
        const unsigned expected = byRule && c.large && !c.onWorker ? std::min(c.expected, std::max(free, 1u)) : c.expected;
        EXPECT_EQ(child.number, static_cast<long>(expected))
            << c.processors << " processors, OMP_NUM_THREADS " << (c.openMP ? c.openMP : "(unset)")
            << ", OPENBLAS_NUM_THREADS " << (c.openBLAS ? c.openBLAS : "(unset)") << (c.large ? ", large" : ", small")
            << (c.onWorker ? ", on a worker thread" : "") << (c.order != 0 ? ", order " + std::to_string(c.order) : "");
    }
}

TEST(BlasThreads, OtherProgramsOnMoreThanHalfTheProcessorsLeaveALargeCallOne)
{
    const struct {
        long processors, busyByOthers;
        unsigned cap;
    } cases[] = {
        {15, 0, 15}, {15, 7, 8}, {15, 8, 1}, {15, 9, 1},  // 15 processors: half is 7.5
        {16, 8, 8},  {16, 9, 1},                           // 16: exactly half still leaves the rest
        {15, 15, 1}, {15, 40, 1}, {2, 1, 1},  {1, 0, 1},
        {15, -2, 15},  // this process counted more running threads than the system: none busy
        {0, 0, 1},     // no processor count: one
    };
    for (const auto& c : cases)
        EXPECT_EQ(lin_blas_load_cap(c.processors, c.busyByOthers), c.cap)
            << c.busyByOthers << " of " << c.processors << " processors busy";
}

TEST(BlasThreads, RunOnOneWhenOtherProcessesKeepEveryProcessorBusy)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "OpenBLAS runs on one thread under ThreadSanitizer";
#endif
    if (!openblas_get_num_threads) GTEST_SKIP() << "the BLAS linked is not OpenBLAS";
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const PinnedOutcome child = numberFromPinnedChild(0, nullptr, [&] {
        unsetenv("OPENBLAS_NUM_THREADS");
        const std::vector<pid_t> busy = startBusyProcesses(2 * online);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const unsigned free = lin_blas_free_processors();
        const int threads = threadsDuringSchur(largeOrder());
        stopProcesses(busy);
        std::printf("%d", free == 1 && threads == 1 ? 1 : 0);
        std::fprintf(stderr, "%u free processors, %d threads", free, threads);
    });
    ASSERT_TRUE(child.ok) << child.err;
    EXPECT_EQ(child.number, 1) << child.err;
}

TEST(BlasThreads, AWrappedCallGivesBackTheCountItFound)
{
    if (!openblas_get_num_threads) GTEST_SKIP() << "the BLAS linked is not OpenBLAS";
    const PinnedOutcome child = numberFromPinnedChild(0, nullptr, [] {
        unsetenv("OPENBLAS_NUM_THREADS");
        const int before = openblas_get_num_threads();
        const bool large = threadsDuringSchur(largeOrder()) >= 1 && openblas_get_num_threads() == before;
        const bool small = threadsDuringSchur(40) == 1 && openblas_get_num_threads() == before;
        std::printf("%d", large && small ? 1 : 0);
    });
    ASSERT_TRUE(child.ok) << child.err;
    EXPECT_EQ(child.number, 1);
}

TEST(BlasThreads, AWorkersScopeKeepsOneThreadUnderTheWorkersCallsAndGivesTheCountBack)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "OpenBLAS runs on one thread under ThreadSanitizer";
#endif
    if (!openblas_get_num_threads) GTEST_SKIP() << "the BLAS linked is not OpenBLAS";
    const PinnedOutcome child = numberFromPinnedChild(0, nullptr, [] {
        setenv("OPENBLAS_NUM_THREADS", "3", 1);
        lin_blas_program_start();  // the count between calls: 3
        const int before = openblas_get_num_threads();
        int inside = -1, during = -1, afterWorker = -1;
        {
            const LIN_BlasWorkersScope scope;
            inside = openblas_get_num_threads();
            std::thread([&] {
                during = threadsDuringSchur(largeOrder());
                afterWorker = openblas_get_num_threads();
            }).join();
        }
        std::printf("%d", before == 3 && inside == 1 && during == 1 && afterWorker == 1 &&
                              openblas_get_num_threads() == 3 ? 1 : 0);
        std::fprintf(stderr, "before %d, in the scope %d, in the worker's call %d, after it %d, after the scope %d",
                     before, inside, during, afterWorker, openblas_get_num_threads());
    });
    ASSERT_TRUE(child.ok) << child.err;
    EXPECT_EQ(child.number, 1) << child.err;
}

TEST(BlasThreads, BetweenCallsOpenBLASIsLeftOnOneOrOnTheCountNamed)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "OpenBLAS runs on one thread under ThreadSanitizer";
#endif
    if (!openblas_get_num_threads) GTEST_SKIP() << "the BLAS linked is not OpenBLAS";
    for (const char* named : {static_cast<const char*>(nullptr), "3"}) {
        const PinnedOutcome child = numberFromPinnedChild(0, nullptr, [&] {
            if (named) setenv("OPENBLAS_NUM_THREADS", named, 1);
            else unsetenv("OPENBLAS_NUM_THREADS");
            lin_blas_program_start();
            std::printf("%d", openblas_get_num_threads());
        });
        ASSERT_TRUE(child.ok) << child.err;
        EXPECT_EQ(child.number, named ? 3 : 1) << "OPENBLAS_NUM_THREADS " << (named ? named : "(unset)");
    }
}
