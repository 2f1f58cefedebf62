// Right-hand sides solved on several threads against one hierarchy, in blocks or one per
// thread: every solution equals the one-thread solve bit for bit, solutions arrive in order,
// failures reach the caller.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_meshes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/block_solves.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/concurrent_solves.h"
#include "testsupport/AddressSpaceLimit.h"

#include <pthread.h>

#include <atomic>
#include <stdexcept>
#include <string>

using namespace RS_AMG;

namespace {

/// Load k: a unit load at a node spread over the cube, every third one with a smooth part.
void Load(Integer k, Double* f, Integer n)
{
    f[(37 * k + 5) % n] = 1.0;
    if (k % 3 == 2)
        for (Integer i = 0; i < n; ++i) f[i] += 1e-3 * (i % 17);
}

struct Solution {
    Integer k;
    std::vector<Double> x;
    Integer missed;
};

std::vector<Solution> SolveAll(OutBack& fe, Integer count, Integer threads)
{
    std::vector<Solution> out;
    const Integer n = fe.Unknowns();
    SolveEach(
        fe, count, threads, [n](Integer k, Double* f) { Load(k, f, n); },
        [&](Integer k, const Double* x, Integer missed) { out.push_back({k, std::vector<Double>(x, x + n), missed}); });
    return out;
}

}  // namespace

class ConcurrentSolvesTest : public AmgTest {};

TEST_F(ConcurrentSolvesTest, EverySolutionEqualsTheOneThreadSolveBitForBitAndArrivesInOrder)
{
    struct Case {
        const char* name;
        Integer elementPrecond, strategy, solver, cycle, coarseSolver;
    };
    const std::vector<Case> cases = {
        {"element preconditioning, AMG-PCG, V-cycle", 1, 2, 1, 1, 1},
        {"immediate assembly, AMG-PCG, W-cycle, Cholesky coarse solve", 0, 2, 1, 2, 2},
        {"AMG-BiCGStab", 0, 3, 1, 1, 1},
        {"AMG-Richardson, iterative coarse solve", 0, 1, 1, 1, 5},
        {"Jacobi-PCG: no shared solves, one after another", 0, 2, 2, 1, 1},
    };
    const HexMesh mesh(9);
    const Integer count = 23;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetControlValues();
        ELEMENT_PRECOND = c.elementPrecond;
        SOLUTION_STRATEGY = c.strategy;
        SOLVER = c.solver;
        CYCLE = c.cycle;
        COARSE_SOLVER = c.coarseSolver;
        COARSE_SYSTEM = 40;  // several levels on this small cube
        EPS_PCG = EPS_ITER = 1e-8;
        MAX_NUMBER_ITER = 400;
        auto fe = BuildHexFrontEnd(mesh);
        EXPECT_EQ(fe->CanSolveShared(), c.solver == 1);
        if (c.solver == 1) {
            ASSERT_GT(fe->GetSetup().ahier.size, 2);
        }
        // The reference: SolveDiffRHS one load after another.
        const Integer n = fe->Unknowns();
        std::vector<std::vector<Double>> reference;
        for (Integer k = 0; k < count; ++k) {
            std::vector<Double> f(static_cast<size_t>(n), 0.0), u(static_cast<size_t>(n), 0.0);
            Load(k, f.data(), n);
            ASSERT_EQ(fe->SolveDiffRHS(f.data(), u.data(), 1), 0);
            reference.push_back(f);
        }
        // Blocks of 7 and 8 on one thread in three rounds, of 5 and 6 on two threads in two
        // rounds, of 7 and 8 on three threads (and on sixteen, which full blocks cannot use).
        for (Integer threads : {1, 2, 3, 16}) {
            SCOPED_TRACE(threads);
            const std::vector<Solution> got = SolveAll(*fe, count, threads);
            ASSERT_EQ(got.size(), static_cast<size_t>(count));
            for (Integer k = 0; k < count; ++k) {
                EXPECT_EQ(got[k].k, k);
                EXPECT_EQ(got[k].missed, 0);
                EXPECT_TRUE(SameBits(got[k].x, reference[k])) << "load " << k;
            }
        }
    }
}

TEST_F(ConcurrentSolvesTest, NoMoreRightHandSidesThanTheBoundAreInFlightAndEachEqualsItsSolveAlone)
{
    // The loads made before the first solution is delivered are those of the first round:
    // all of them while full blocks on the threads hold no more than kMaxSolvesInFlight,
    // else rounds of at most that many, the loads shared out evenly over the rounds.
    struct Case {
        Integer count, threads, firstRound;
    };
    const Case cases[] = {{20, 8, 20}, {32, 8, 32}, {33, 8, 16}, {70, 8, 23}, {70, 16, 23}};
    const HexMesh mesh(6);
    auto fe = BuildHexFrontEnd(mesh, [] { COARSE_SYSTEM = 40; });
    fe->UpdateDirichlet(1, 0.3, 1);  // a start vector that is not zero at its Dirichlet node
    ASSERT_TRUE(CanSolveInBlocks(*fe));
    const Integer n = fe->Unknowns();
    std::vector<std::vector<Double>> reference;
    for (Integer k = 0; k < 70; ++k) {
        std::vector<Double> f(static_cast<size_t>(n), 0.0), u(static_cast<size_t>(n), 0.0);
        Load(k, f.data(), n);
        ASSERT_EQ(fe->SolveDiffRHS(f.data(), u.data(), 1), 0);
        reference.push_back(f);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " loads on " + std::to_string(c.threads) + " threads");
        std::atomic<Integer> loaded{0};
        Integer loadedAtFirstDelivery = -1, delivered = 0;
        SolveEach(
            *fe, c.count, c.threads,
            [&](Integer k, Double* f) {
                ++loaded;
                Load(k, f, n);
            },
            [&](Integer k, const Double* x, Integer missed) {
                if (loadedAtFirstDelivery < 0) loadedAtFirstDelivery = loaded;
                EXPECT_EQ(k, delivered++);
                EXPECT_EQ(missed, 0);
                EXPECT_TRUE(SameBits(std::vector<Double>(x, x + n), reference[static_cast<size_t>(k)])) << "load " << k;
            });
        EXPECT_EQ(delivered, c.count);
        EXPECT_LE(loadedAtFirstDelivery, kMaxSolvesInFlight);
        EXPECT_EQ(loadedAtFirstDelivery, c.firstRound);
    }
}

TEST_F(ConcurrentSolvesTest, ASolveThatMissesItsAccuracyIsReportedForItsLoad)
{
    EPS_PCG = 1e-14;
    MAX_NUMBER_ITER = 1;
    auto fe = BuildHexFrontEnd(HexMesh(6));
    ASSERT_TRUE(fe->CanSolveShared());
    for (const Solution& s : SolveAll(*fe, 5, 4)) EXPECT_EQ(s.missed, 1) << s.k;
    EXPECT_NE(ErrorLog().find("... number of iterations exceeded MAX_NUMBER_ITER = 1"), std::string::npos);
}

TEST_F(ConcurrentSolvesTest, ABiCGStabBreakdownIsReportedForItsLoad)
{
    // AMG-BiCGStab on [[1,0],[-2,1]] whose one-level hierarchy preconditions with the
    // identity: every load along (1,1) breaks down at once, (1,1).(A (1,1)) being 0.
    COARSE_SOLVER = 3;  // before Init, which takes it as the configured coarse solver
    auto fe = BuildUnitDiagonal2x2FrontEnd(0, -2, [] {
        SOLUTION_STRATEGY = 3;
        NORM = 2;
        PRECOND_STEP = 1;
    });
    ASSERT_TRUE(fe->CanSolveShared());
    const std::string before = ErrorLog();
    std::vector<Integer> missed;
    SolveEach(
        *fe, 3, 2, [](Integer k, Double* f) { f[0] = f[1] = k + 1.0; },
        [&](Integer, const Double*, Integer m) { missed.push_back(m); });
    EXPECT_EQ(missed, std::vector<Integer>(3, MissedByBreakdown));
    const std::string line = "... BiCGStab broke down: desired accuracy may not be achieved\n";
    EXPECT_EQ(ErrorLog().substr(before.size()), line + line + line);
}

TEST_F(ConcurrentSolvesTest, AFailingDeliveryOrLoadStopsTheSolvesAndReachesTheCaller)
{
    auto fe = BuildHexFrontEnd(HexMesh(6));
    const Integer n = fe->Unknowns();
    std::vector<Integer> delivered;
    auto load = [n](Integer k, Double* f) { Load(k, f, n); };
    // The delivery of solution 4 fails: solutions 0..3 were delivered, nothing after.
    EXPECT_THROW(SolveEach(*fe, 10, 3, load,
                           [&](Integer k, const Double*, Integer) {
                               if (k == 4) throw std::runtime_error("row not written");
                               delivered.push_back(k);
                           }),
                 std::runtime_error);
    EXPECT_EQ(delivered, (std::vector<Integer>{0, 1, 2, 3}));
    // A load that fails on a worker thread: its batch ends, the solutions before it are
    // delivered as one after another, then the failure reaches the caller. The 10 loads go
    // in two blocks, 0..4 and 5..9: load 5 fails first in its block, load 7 after two loaded.
    for (Integer failing : {5, 7}) {
        SCOPED_TRACE(failing);
        delivered.clear();
        EXPECT_THROW(SolveEach(
                         *fe, 10, 3,
                         [&](Integer k, Double* f) {
                             if (k == failing) throw std::runtime_error("no load");
                             load(k, f);
                         },
                         [&](Integer k, const Double*, Integer) { delivered.push_back(k); }),
                     std::runtime_error);
        std::vector<Integer> before(static_cast<size_t>(failing));
        for (Integer k = 0; k < failing; ++k) before[static_cast<size_t>(k)] = k;
        EXPECT_EQ(delivered, before);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

/// In a child: solves 20 loads on 3 threads after limiting the address space to what the
/// process holds plus `stacks` default thread stacks, and ends with 0 when every solution
/// arrived in order equal bit for bit to its solve alone (1: a solution differs or is
/// missing; 3: the limit could not be set; a thread left running ends in std::terminate).
[[noreturn]] void solveWithRoomForStacks(OutBack& fe, double stacks)
{
    const Integer n = fe.Unknowns(), count = 20;
    std::vector<std::vector<Double>> reference;
    for (Integer k = 0; k < count; ++k) {
        std::vector<Double> f(static_cast<size_t>(n), 0.0), u(static_cast<size_t>(n), 0.0);
        Load(k, f.data(), n);
        if (fe.SolveDiffRHS(f.data(), u.data(), 1) != 0) std::_Exit(1);
        reference.push_back(f);
    }
    pthread_attr_t defaults;
    size_t stack = 0;
    if (pthread_getattr_default_np(&defaults) != 0 || pthread_attr_getstacksize(&defaults, &stack) != 0) std::_Exit(3);
    if (!limitAddressSpaceToHeldPlus(static_cast<rlim_t>(stacks * static_cast<double>(stack)))) std::_Exit(3);
    Integer delivered = 0;
    bool same = true;
    SolveEach(
        fe, count, 3, [n](Integer k, Double* f) { Load(k, f, n); },
        [&](Integer k, const Double* x, Integer missed) {
            same = same && k == delivered && missed == 0 &&
                   SameBits(std::vector<Double>(x, x + n), reference[static_cast<size_t>(k)]);
            ++delivered;
        });
    std::_Exit(same && delivered == count ? 0 : 1);
}

}  // namespace

// Threads that cannot be created leave their solves to the calling thread: no thread at all
// (room for a quarter of a stack), or the first but not the second (one and a half), in
// blocks and one per thread. In a fresh process each, which holds no stacks of ended threads.
TEST_F(ConcurrentSolvesTest, SolvesOfThreadsThatCannotStartRunOnTheCaller)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (Integer strategy : {2, 3}) {
        SOLUTION_STRATEGY = strategy;  // 2: blocked AMG-PCG, 3: AMG-BiCGStab one per thread
        auto fe = BuildHexFrontEnd(HexMesh(6));
        ASSERT_EQ(CanSolveInBlocks(*fe), strategy == 2);
        ASSERT_TRUE(fe->CanSolveShared());
        for (double stacks : {0.25, 1.5}) {
            SCOPED_TRACE("strategy " + std::to_string(strategy) + ", room for " + std::to_string(stacks) + " stacks");
            EXPECT_EXIT(solveWithRoomForStacks(*fe, stacks), ::testing::ExitedWithCode(0), "");
        }
    }
    GTEST_FLAG_SET(death_test_style, style);
}
#endif
