// The hierarchy built on several worker threads equals the one built on one thread, byte
// for byte, for the strength rules and interpolations whose construction runs on them.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_meshes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/hierarchy_bytes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/parallel/worker_threads.h"
#include "testsupport/AddressSpaceLimit.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

using namespace RS_AMG;

class ThreadedSetupTest : public AmgTest {
protected:
    void TearDown() override
    {
        SetWorkerThreads(0);
        AmgTest::TearDown();
    }
};

TEST_F(ThreadedSetupTest, TheHierarchyOfSeveralThreadsEqualsTheOneOfOneThreadByteForByte)
{
    struct Case {
        const char* name;
        Integer elementPrecond, coarsening, interpolation;
    };
    const Case cases[] = {
        {"defaults: element preconditioning, strength below the row minimum, standard weights", 1, 1, 1},
        {"couplings of both signs in the hierarchy", 0, 1, 1},
        {"strength against the diagonals (strong lists unsorted)", 0, 3, 1},
        {"neighbours only", 1, 2, 1},
        {"direct weights", 0, 1, 2},
    };
    const HexMesh mesh = unevenCube(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto build = [&](Integer threads) {
            SetWorkerThreads(threads);
            auto fe = BuildHexFrontEnd(mesh, [&] {
                ELEMENT_PRECOND = c.elementPrecond;
                COARSENING = c.coarsening;
                INTERPOLATION = c.interpolation;
                COARSE_SYSTEM = 40;
            });
            return std::make_pair(fe->GetSetup().ahier.size, HierarchyBytes(fe->GetSetup()));
        };
        const auto one = build(1);
        ASSERT_GE(one.first, 3);
        for (Integer threads : {3, 8}) {
            SCOPED_TRACE(threads);
            const auto several = build(threads);
            EXPECT_EQ(several.first, one.first);
            EXPECT_TRUE(several.second == one.second) << "the hierarchies differ";
        }
    }
}

TEST_F(ThreadedSetupTest, RowChunksCoverEveryRowOnceAndAWorkersFailureReachesTheCaller)
{
    struct Case {
        Integer rows, threads;
    };
    for (const Case c : {Case{1, 4}, Case{63, 1}, Case{64, 3}, Case{1000, 7}, Case{70000, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.rows << " rows, " << c.threads << " threads");
        std::vector<std::atomic<int>> visits(static_cast<size_t>(c.rows) + 1);
        std::atomic<Integer> highestWorker{0};
        const Integer workers = ForRowChunks(c.rows, c.threads, [&](Integer first, Integer last, Integer worker) {
            for (Integer i = first; i <= last; ++i) ++visits[static_cast<size_t>(i)];
            Integer seen = highestWorker;
            while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {}
        });
        EXPECT_GE(workers, 1);
        EXPECT_LE(workers, c.threads);
        EXPECT_LT(highestWorker.load(), workers);
        EXPECT_EQ(visits[0], 0);
        for (Integer i = 1; i <= c.rows; ++i) ASSERT_EQ(visits[static_cast<size_t>(i)], 1) << "row " << i;
    }
    EXPECT_EQ(ForRowChunks(0, 4, [](Integer, Integer, Integer) { FAIL(); }), 0);
    std::atomic<int> chunks{0};
    EXPECT_THROW(ForRowChunks(10000, 4,
                              [&](Integer first, Integer, Integer) {
                                  ++chunks;
                                  if (first > 5000) throw std::runtime_error("row failed");
                              }),
                 std::runtime_error);
    EXPECT_GT(chunks.load(), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

/// In a child: 70000 rows in chunks on 4 workers after limiting the address space to what
/// the process holds plus `stacks` default thread stacks; ends with 0 when every row was
/// visited once (1: a row missed or visited twice; 3: the limit could not be set; a thread
/// left running ends in std::terminate).
[[noreturn]] void chunksWithRoomForStacks(double stacks)
{
    const Integer rows = 70000;
    std::vector<std::atomic<int>> visits(static_cast<size_t>(rows) + 1);
    pthread_attr_t defaults;
    size_t stack = 0;
    if (pthread_getattr_default_np(&defaults) != 0 || pthread_attr_getstacksize(&defaults, &stack) != 0) std::_Exit(3);
    if (!limitAddressSpaceToHeldPlus(static_cast<rlim_t>(stacks * static_cast<double>(stack)))) std::_Exit(3);
    ForRowChunks(rows, 4, [&](Integer first, Integer last, Integer) {
        for (Integer i = first; i <= last; ++i) ++visits[static_cast<size_t>(i)];
    });
    for (Integer i = 1; i <= rows; ++i)
        if (visits[static_cast<size_t>(i)] != 1) std::_Exit(1);
    std::_Exit(0);
}

}  // namespace

// Workers whose threads cannot be created leave their chunks to the others: no thread at
// all (room for a quarter of a stack), or the first but not the second (one and a half). In
// a fresh process each, which holds no stacks of ended threads.
TEST_F(ThreadedSetupTest, ChunksOfWorkersWhoseThreadsCannotStartAreDoneByTheOthers)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (double stacks : {0.25, 1.5}) {
        SCOPED_TRACE("room for " + std::to_string(stacks) + " stacks");
        EXPECT_EXIT(chunksWithRoomForStacks(stacks), ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}
#endif
