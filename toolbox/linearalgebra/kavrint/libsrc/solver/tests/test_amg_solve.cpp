// Hierarchy, multigrid cycle, Jacobi/ILU preconditioners and the iterative drivers on
// finite-element Poisson systems, checked against a direct sparse solve.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/drivers.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <sstream>

using namespace RS_AMG;

namespace {

using SpMat = Eigen::SparseMatrix<double, Eigen::RowMajor>;

/// Poisson stiffness matrix of trilinear hexahedra on a cube of m^3 elements.
SpMat hexPoisson(int m)
{
    const int n = m + 1;
    // Nodes are numbered from 0 with x running fastest. The cube has (m + 1)^3 of them, so m = 12
    // gives 2197 unknowns.
    auto id = [n](int x, int y, int z) { return (z * n + y) * n + x; };
    std::vector<Eigen::Triplet<double>> t;
    for (int ez = 0; ez < m; ++ez)
        for (int ey = 0; ey < m; ++ey)
            for (int ex = 0; ex < m; ++ex)
                for (int a = 0; a < 8; ++a)
                    for (int b = 0; b < 8; ++b) {
                        // The three bits of a corner number are its x, y and z offsets, so the set
                        // bits of a ^ b count the directions in which two corners differ. Corners
                        // 0 and 3 differ in two.
                        const int differ = ((a ^ b) & 1) + (((a ^ b) >> 1) & 1) + (((a ^ b) >> 2) & 1);
                        // Element entries by corner distance: 1/3 on the diagonal, 0 along an
                        // edge, -1/12 across a face or the whole element. Three face diagonals and
                        // one space diagonal sum to -4/12, so a row adds up to zero. The assembled
                        // matrix is therefore singular until a node is fixed.
                        const double k = differ == 0 ? 1.0 / 3 : differ == 1 ? 0.0 : -1.0 / 12;
                        // Edge neighbours are left out altogether, which keeps explicit zeros out
                        // of the pattern.
                        if (k == 0 && a != b) continue;
                        t.emplace_back(id(ex + (a & 1), ey + ((a >> 1) & 1), ez + ((a >> 2) & 1)),
                                       id(ex + (b & 1), ey + ((b >> 1) & 1), ez + ((b >> 2) & 1)), k);
                    }
    SpMat s(n * n * n, n * n * n);
    // Triplets for the same position are added up, and this sum is the assembly over the elements.
    s.setFromTriplets(t.begin(), t.end());
    return s;
}

/// The library matrix of s, rows in ascending column order, diagonal cache set.
std::unique_ptr<SparseMatrix> sparseFromEigen(const SpMat& s)
{
    auto a = std::make_unique<SparseMatrix>(static_cast<Integer>(s.rows()), 0);
    for (int i = 0; i < s.outerSize(); ++i) {
        a->SetRowSize(i + 1, static_cast<Integer>(s.outerIndexPtr()[i + 1] - s.outerIndexPtr()[i]));
        // Eigen counts rows and columns from 0, the library from 1.
        for (SpMat::InnerIterator it(s, i); it; ++it) a->SetValue(i + 1, static_cast<Integer>(it.col()) + 1, it.value());
        a->SetDiag(i + 1, s.coeff(i, i));
    }
    return a;
}

/// A penalised system (one Dirichlet node) with its hierarchy, and the direct solution.
struct Problem {
    SpMat k;
    Eigen::VectorXd f, exact;
    std::unique_ptr<SparseSetup> su;
    std::unique_ptr<Solve> so;
    DirichletPoint dp{1};

    // Builds the system in both libraries and solves it directly. The control values, such as
    // SOLVER and MAX_LEVEL, are read here, so a test has to set them before it creates the object.
    explicit Problem(const SpMat& stiffness, Integer dirichletNode = 1) : k(stiffness)
    {
        const Integer n = static_cast<Integer>(k.rows());
        auto a = sparseFromEigen(k);
        dp.SetDirichlet(1, dirichletNode, 1, 0.0);
        dp.BuildIn(*a);
        // The penalised diagonal is copied back from the library matrix, so that the direct solver
        // and the iterative solvers see the same system.
        k.coeffRef(dirichletNode - 1, dirichletNode - 1) = a->Get(dirichletNode, a->GetDiagPos(dirichletNode));
        f = Eigen::VectorXd::LinSpaced(n, -1, 2);
        // The right-hand side must take in the Dirichlet value before the direct solve, or exact
        // would belong to another problem.
        dp.UpdateRHS(f.data(), 1, 1);
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> direct(k);
        exact = direct.solve(f);
        su = std::make_unique<SparseSetup>(MAX_LEVEL, n);
        // The unique_ptr gives the matrix up here, and later access goes through mat[0] of the
        // hierarchy.
        su->Calc(*a.release(), dp);
        if (SOLVER == 1) so = std::make_unique<AMGSolve>();
        else if (SOLVER == 2) so = std::make_unique<SparseJACSolve>();
        else so = std::make_unique<SparseILUSolve>();
        const Eigen::VectorXd zero = Eigen::VectorXd::Zero(n);
        su->GetRHS(f.data(), 1);
        // The iteration starts from zero. A test can overwrite this start or the right-hand side
        // before it calls run.
        su->GetStartSol(zero.data(), 1);
    }
    const Matrix& A() const { return *su->ahier.mat[0].a; }
    Eigen::VectorXd solution() const
    {
        Eigen::VectorXd x(k.rows());
        su->PutSolution(x.data(), 1);
        return x;
    }
    // Strategy 1 is the stationary iteration, 2 conjugate gradients, and any other value BiCGStab.
    // The last two also take the system matrix. The solution stays in the setup object and is
    // fetched with solution().
    SolveStatus run(Integer* iterations)
    {
        if (SOLUTION_STRATEGY == 1) {
            ITSolve it;
            SolveStatus s = it.Calc(*su, *so);
            *iterations = it.GetIteration();
            return s;
        }
        if (SOLUTION_STRATEGY == 2) {
            CGSolve cg;
            SolveStatus s = cg.Calc(*su, *so, A());
            *iterations = cg.GetIteration();
            return s;
        }
        BiCGStabSolve bi;
        SolveStatus s = bi.Calc(*su, *so, A());
        *iterations = bi.GetIteration();
        return s;
    }
};

}  // namespace

class AmgSolveTest : public AmgTest {};

TEST_F(AmgSolveTest, SolversAgreeWithADirectSolve)
{
    struct Case {
        Integer solver, strategy, norm, maxIterations;
        Double eps;
    };
    const std::vector<Case> cases = {
        {1, 2, 2, 30, 1e-10}, {1, 2, 1, 30, 1e-10}, {1, 3, 2, 30, 1e-10}, {1, 1, 2, 60, 1e-10},
        {2, 2, 2, 400, 1e-10}, {3, 2, 2, 200, 1e-10}, {3, 3, 2, 200, 1e-10},
    };
    const SpMat k = hexPoisson(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "solver " << c.solver << " strategy " << c.strategy << " norm " << c.norm);
        // The control values are global, so each case starts from the defaults and then sets its
        // own.
        ResetControlValues();
        SOLVER = c.solver;
        SOLUTION_STRATEGY = c.strategy;
        NORM = c.norm;
        EPS_PCG = c.eps;
        // With eps = 1e-10 this gives 1e-4.
        EPS_ITER = c.eps * 1e6;
        MAX_NUMBER_ITER = c.maxIterations;
        Problem p(k);
        Integer it = 0;
        EXPECT_EQ(p.run(&it), SolveStatus::Converged);
        EXPECT_LE(it, c.maxIterations);
        // The iterates are measured against the direct solution, so a solver that merely reports
        // convergence does not pass.
        EXPECT_LT((p.solution() - p.exact).norm(), 1e-6 * p.exact.norm());
    }
}

TEST_F(AmgSolveTest, HierarchyAndStatistics)
{
    SHOW_DISPLAY = 1;
    // 15 nodes in each direction give 15^3 = 3375 unknowns, the size expected in the log line at
    // the end.
    Problem p(hexPoisson(14));
    const MHierachy& h = p.su->ahier;
    ASSERT_GE(h.size, 2);
    EXPECT_LE(h.mat[static_cast<size_t>(h.size) - 1].a->GetSize(), COARSE_SYSTEM);
    // Index l is level l + 1, so each level is compared with the next finer one and must have
    // fewer rows.
    for (Integer l = 1; l < h.size; ++l) EXPECT_LT(h.mat[l].a->GetSize(), h.mat[l - 1].a->GetSize());
    p.so->Stat(*p.su);
    // The statistics are read back from the file, so buffered output has to be written first.
    statfile << std::flush;
    const std::string stat = Log("kavrint.stat", "STATISTIC-FILE for KAVRINT");
    const size_t at = stat.find("... operator complexity  = ");
    ASSERT_NE(at, std::string::npos) << stat;
    // The marker is 27 characters long, and the number follows directly after it.
    const double complexity = std::stod(stat.substr(at + 27));
    // With at least two levels the coarse entries push the ratio above 1.
    EXPECT_GT(complexity, 1.0);
    EXPECT_LT(complexity, 3.0);
    EXPECT_NE(LogFile().find("... level, size: 1,3375 iface: 0\n"), std::string::npos);
}

TEST_F(AmgSolveTest, StatisticsOfATwoLevelHierarchy)
{
    // 100 and 25 rows with 500 and 175 entries.
    SparseSetup su(2, 0);
    // Builds a matrix with perRow entries in each row and one more in the first extra rows. Their
    // values play no part, because the statistics use row counts and row lengths alone.
    auto make = [](Integer rows, Integer perRow, Integer extra) {
        auto a = new SparseMatrix(rows, 0);
        for (Integer i = 1; i <= rows; ++i) {
            const Integer count = perRow + (i <= extra ? 1 : 0);
            a->SetRowSize(i, count);
            for (Integer c = 1; c <= count; ++c) a->SetValue(i, c, 1.0);
        }
        return a;
    };
    su.ahier.mat[0].a = make(100, 5, 0);
    su.ahier.mat[1].a = make(25, 7, 0);
    su.ahier.size = 2;
    AMGSolve().Stat(su);
    const std::string stat = Log("kavrint.stat", "STATISTIC-FILE for KAVRINT");
    // The averages are 500 / 100 = 5 and 175 / 25 = 7, and the grid complexity is (100 + 25) / 100
    // = 1.25.
    EXPECT_EQ(stat,
              "... statistics for AMG preconditioner\n... size on level 1 = 100\n... nne on level  1 = 5\n\n"
              "... size on level 2 = 25\n... nne on level  2 = 7\n\n... operator complexity  = 1.35\n"
              "... grid complexity      = 1.25\n\n");
}

TEST_F(AmgSolveTest, SmallSystemsHaveOneLevelAndADirectCycle)
{
    // The 5^3 = 125 unknowns stay on one level, so the preconditioner is a direct solve and two
    // iterations are enough.
    Problem p(hexPoisson(4));
    EXPECT_EQ(p.su->ahier.size, 1);
    Integer it = 0;
    EXPECT_EQ(p.run(&it), SolveStatus::Converged);
    EXPECT_EQ(it, 2);
    EXPECT_LT((p.solution() - p.exact).norm(), 1e-9 * p.exact.norm());
}

TEST_F(AmgSolveTest, StalledCoarseningMakesTheCoarsestLevel)
{
    COARSE_FACT = 0.2;
    Problem p(hexPoisson(10));
    EXPECT_EQ(p.su->ahier.size, 1);
    EXPECT_EQ(COARSE_SOLVER, 3);
    // The direct solver takes over the whole system of 11^3 = 1331 unknowns.
    EXPECT_EQ(p.su->ahier.mat[0].b->GetSize(), 1331);
}

TEST_F(AmgSolveTest, CycleVariantsConverge)
{
    for (Integer cycle : {1, 2, 3, 4}) {
        SCOPED_TRACE(cycle);
        ResetControlValues();
        // Covers the V-cycle, the W-cycle, the cycle with growing sweep counts, and smoothing
        // without coarse levels. All four have to reach the same accuracy within 300 iterations.
        CYCLE = cycle;
        MAX_NUMBER_ITER = 300;
        Problem p(hexPoisson(10));
        Integer it = 0;
        EXPECT_EQ(p.run(&it), SolveStatus::Converged);
        EXPECT_LT((p.solution() - p.exact).norm(), 1e-6 * p.exact.norm());
    }
}

TEST_F(AmgSolveTest, WCycleRevisitsTheCoarseLevelsWithItsFirstCorrection)
{
    // With three or more levels the second coarse visit of a W-cycle improves the first
    // correction, so one W-cycle reduces the error more than one V-cycle.
    std::vector<Double> errors;
    for (Integer cycle : {1, 2}) {
        ResetControlValues();
        CYCLE = cycle;
        // A small limit for the coarsest system makes the 9^3 = 729 unknowns pass through several
        // levels.
        COARSE_SYSTEM = 50;
        Problem p(hexPoisson(8));
        // With two levels the coarse visit is a direct solve, and a second visit would only repeat
        // it. The two cycles differ from three levels on.
        ASSERT_GE(p.su->ahier.size, 3);
        // One step on the finest level, starting from the zero solution set by Problem.
        AMGSolve().Step(*p.su, 1);
        errors.push_back((p.solution() - p.exact).norm());
    }
    EXPECT_LT(errors[1], 0.95 * errors[0]);
}

TEST_F(AmgSolveTest, RebuildingGivesTheSameHierarchy)
{
    Problem p(hexPoisson(10));
    std::vector<Integer> sizes;
    for (Integer l = 0; l < p.su->ahier.size; ++l) sizes.push_back(p.su->ahier.mat[l].a->GetSize());
    ASSMAT = 1;
    p.su->DeleteEntries();
    EXPECT_EQ(p.su->ahier.size, 0);
    // DeleteEntries sets the size to 0 but leaves the finest matrix in place, and that matrix is
    // the input of the second build.
    p.su->Calc(*p.su->ahier.mat[0].a, p.dp);
    std::vector<Integer> again;
    for (Integer l = 0; l < p.su->ahier.size; ++l) again.push_back(p.su->ahier.mat[l].a->GetSize());
    EXPECT_EQ(again, sizes);
}

TEST_F(AmgSolveTest, DriverEdgeCases)
{
    struct Case {
        const char* name;
        Integer solver, strategy, maxIterations;
        Double rhsScale, startFromExact;
        Integer iterations;
        SolveStatus status;
        const char* history;  // kavrint.con, or null when not checked
    };
    // A run that stops at its limit reports one iteration more than it was allowed: limit 3 gives
    // 4, and limit 0 gives 1.
    const std::vector<Case> cases = {
        {"PCG zero right-hand side", 1, 2, 100, 0, 0, 1, SolveStatus::Converged, "1\n"},
        {"PCG without iterations allowed", 1, 2, 0, 1, 0, 1, SolveStatus::IterationLimit, "1\n"},
        {"Richardson from the solution", 1, 1, 100, 1, 1, 0, SolveStatus::Converged, ""},
        {"Richardson limit 0", 1, 1, 0, 1, 0, 1, SolveStatus::IterationLimit, nullptr},
        {"BiCGStab tiny right-hand side", 1, 3, 100, 1e-17, 0, 1, SolveStatus::Converged, "1 0\n"},
        {"PCG limit reached", 2, 2, 3, 1, 0, 4, SolveStatus::IterationLimit, nullptr},
    };
    const SpMat k = hexPoisson(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetControlValues();
        SOLVER = c.solver;
        SOLUTION_STRATEGY = c.strategy;
        MAX_NUMBER_ITER = c.maxIterations;
        EPS_ITER = 1e-6;
        SHOW_DISPLAY = 1;
        Problem p(k);
        const Eigen::VectorXd f = p.f * c.rhsScale;
        // Replaces the right-hand side stored by Problem. p.exact still belongs to the unscaled
        // one, which fits the case starting from it, as its scale is 1.
        p.su->GetRHS(f.data(), 1);
        if (c.startFromExact) p.su->GetStartSol(p.exact.data(), 1);
        // No solver should report -1, so a count that was left unset shows up.
        Integer it = -1;
        EXPECT_EQ(p.run(&it), c.status);
        EXPECT_EQ(it, c.iterations);
        if (c.history) {
            EXPECT_EQ(readBytes(folder / "kavrint.con"), c.history);
        }
    }
}

TEST_F(AmgSolveTest, JacobiAndIluOnDiagonalSystems)
{
    const Eigen::Vector3d diag(2, 4, 5), rhs(1, 2, 3);
    SpMat d(3, 3);
    for (int i = 0; i < 3; ++i) d.insert(i, i) = diag(i);
    for (Integer solver : {2, 3}) {
        SCOPED_TRACE(solver);
        SOLVER = solver;
        SparseSetup su(2, 3);
        DirichletPoint none(0);
        su.Calc(*sparseFromEigen(d).release(), none);
        // The hierarchy counts one level, although the preconditioning matrix lies in mat[1].
        ASSERT_EQ(su.ahier.size, 1);
        std::unique_ptr<Solve> so;
        if (solver == 2) so = std::make_unique<SparseJACSolve>();
        else so = std::make_unique<SparseILUSolve>();
        // The incomplete factor raises the pivots by 0.1 % for stability.
        const Eigen::Vector3d pivots = solver == 2 ? diag : Eigen::Vector3d(1.001 * diag);
        SparseVector x(3), f(3);
        copyInto(rhs, f);
        // A marker: the step on level 2 must leave it alone, and the step on level 1 must replace
        // it without using it as a start.
        x.Elem(1) = 99;
        so->Step(su, x, f, 2);
        EXPECT_EQ(x.Get(1), 99);  // levels below the finest are ignored
        so->Step(su, x, f, 1);
        // Jacobi should give 1/2, 2/4 and 3/5. The incomplete factor divides by the raised pivots,
        // so its first value is 1/2.002.
        EXPECT_LT((toEigen(x) - rhs.cwiseQuotient(pivots)).norm(), 1e-15);
        su.GetRHS(rhs.data(), 1);
        // With z at zero the residual equals the right-hand side, so one stationary step yields
        // the preconditioned right-hand side times omega.
        su.ahier.mat[0].z->Init();
        so->Step(su, 1);
        // The stationary Jacobi step is damped and the incomplete factor is not: the first Jacobi
        // value is 0.6666666 * 1/2 = 0.3333333.
        const Double omega = solver == 2 ? 0.6666666 : 1.0;
        EXPECT_LT((toEigen(dynamic_cast<SparseVector&>(*su.ahier.mat[0].z)) - omega * rhs.cwiseQuotient(pivots)).norm(), 1e-15);
    }
}
