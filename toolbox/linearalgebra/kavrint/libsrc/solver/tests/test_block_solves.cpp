// Right-hand sides solved together in a block: every solution, iteration count and outcome
// equals that of SolveDiffRHS for the same right-hand side alone, whichever vectors of the
// block stop first, for the cycles, norms and coarse solves of AMG-PCG.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_meshes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/block_solves.h"

#include <cmath>
#include <functional>
#include <set>

using namespace RS_AMG;

namespace {

/// Right-hand side k of n values: none (zero), unit loads at two nodes (one of them the
/// Dirichlet node), a smooth load and a small unit load, so that the vectors of one block
/// stop after different numbers of iterations.
std::vector<Double> Load(Integer k, Integer n)
{
    std::vector<Double> f(static_cast<size_t>(n), 0.0);
    if (k == 1) f[static_cast<size_t>(n / 2)] = 1.0;
    if (k == 2) f[0] = 1.0;
    if (k == 3)
        for (Integer i = 0; i < n; ++i) f[static_cast<size_t>(i)] = std::sin(0.01 * i);
    if (k == 4) f[static_cast<size_t>(n - 7)] = 1e-3;
    return f;
}

struct Outcome {
    std::vector<Double> x;
    Integer iterations, missed;
};

}  // namespace

class BlockSolvesTest : public AmgTest {};

TEST_F(BlockSolvesTest, EveryVectorOfABlockEqualsItsSolveAloneAndStopsOnItsOwn)
{
    struct Case {
        const char* name;
        int cells;
        std::function<void()> configure;
    };
    const Case cases[] = {
        {"defaults: V-cycle, energy norm", 12, [] {}},
        {"l2 norm, W-cycle, two preconditioner steps, Cholesky coarse solve", 12,
         [] {
             NORM = 2;
             CYCLE = 2;
             PRECOND_STEP = 2;
             COARSE_SOLVER = 2;
         }},
        {"largest-value norm, growing sweeps, coarse solve by sweeps", 12,
         [] {
             NORM = 3;
             CYCLE = 3;
             SMOOTHING_STEP = 2;
             COARSE_SOLVER = 5;
         }},
        {"no coarse correction, iteration limit", 12,
         [] {
             CYCLE = 4;
             MAX_NUMBER_ITER = 6;
         }},
        {"one level: the dense factor alone", 4, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetControlValues();
        const HexMesh mesh = unevenCube(c.cells);
        auto fe = BuildHexFrontEnd(mesh, [&] {
            EPS_PCG = 1e-8;
            ELEMENT_PRECOND = 0;
            COARSE_SYSTEM = 60;
            c.configure();
        });
        ASSERT_TRUE(CanSolveInBlocks(*fe));
        const Integer n = fe->Unknowns(), loads = 5;
        std::vector<Outcome> alone;
        for (Integer k = 0; k < loads; ++k) {
            std::vector<Double> f = Load(k, n), u(static_cast<size_t>(n), 0.0);
            const Integer missed = fe->SolveDiffRHS(f.data(), u.data(), 1);
            alone.push_back({f, fe->GetNumbIter(), missed});
        }
        std::set<Integer> counts;
        for (const Outcome& o : alone) counts.insert(o.iterations);
        EXPECT_GT(counts.size(), 1u) << "every vector stops at the same iteration";
        // A block wider than its loads, used twice: the loads in order, then reversed.
        BlockSolves block(*fe, 7);
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(reversed ? "second block, reversed" : "first block");
            block.Clear();
            for (Integer j = 0; j < loads; ++j) {
                const Integer k = reversed ? loads - 1 - j : j;
                std::vector<Double> f = Load(k, n), u(static_cast<size_t>(n), 0.0);
                block.Load(j, f.data(), u.data(), 1);
            }
            block.Solve();
            for (Integer j = 0; j < loads; ++j) {
                const Integer k = reversed ? loads - 1 - j : j;
                SCOPED_TRACE(k);
                std::vector<Double> x(static_cast<size_t>(n));
                block.Solution(j, x.data(), 1);
                EXPECT_TRUE(SameBits(x, alone[static_cast<size_t>(k)].x));
                EXPECT_EQ(block.Iterations(j), alone[static_cast<size_t>(k)].iterations);
                EXPECT_EQ(block.Missed(j), alone[static_cast<size_t>(k)].missed);
            }
            for (Integer j = loads; j < block.Width(); ++j) {
                EXPECT_EQ(block.Iterations(j), 1) << "an unloaded vector stops at once";
                EXPECT_EQ(block.Missed(j), 0);
            }
        }
    }
}

TEST_F(BlockSolvesTest, OnlyConjugateGradientsWithGaussSeidelSweepsGoInBlocks)
{
    struct Case {
        const char* name;
        Integer solver, strategy, smoothing;
        bool blocked;
    };
    const Case cases[] = {
        {"AMG-PCG, Gauss-Seidel", 1, 2, 1, true},
        {"AMG-BiCGStab", 1, 3, 1, false},
        {"AMG-Richardson", 1, 1, 1, false},
        {"Jacobi sweeps", 1, 2, 2, false},
        {"block sweeps", 1, 2, 5, false},
        {"ILU-PCG", 3, 2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetControlValues();
        auto fe = BuildHexFrontEnd(HexMesh(5), [&] {
            SOLVER = c.solver;
            SOLUTION_STRATEGY = c.strategy;
            SMOOTHING_TYPE = c.smoothing;
        });
        EXPECT_EQ(CanSolveInBlocks(*fe), c.blocked);
    }
}
