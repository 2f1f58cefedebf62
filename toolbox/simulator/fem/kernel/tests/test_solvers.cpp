// The kernel's CG solvers: step counts against scipy's cg on the same scaled matrix,
// incomplete Cholesky factors and preconditioned step counts against numpy
// (data/solvers/make_ic0_fixtures.py), solutions against a dense solve, and the edge
// cases of the driver and the factors.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/KernelMeshes.h"
#include "testsupport/CapturedStdout.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

using namespace fek;

namespace {

class Solvers : public ::testing::Test {
protected:
    void SetUp() override { resetKernelState(); }
    void TearDown() override { resetKernelState(); }
};

/// A system in the symmetric storage with the driver's work vectors.
struct System {
    int32_t n = 0, nnz = 0;
    std::vector<int32_t> ia, ja;
    std::vector<double> a, b, x, g, p, w, s, L, z;

    System(std::vector<int32_t> rows, std::vector<int32_t> cols, std::vector<double> values, std::vector<double> rhs)
        : n(static_cast<int32_t>(rows.size())), nnz(static_cast<int32_t>(cols.size())), ia(std::move(rows)),
          ja(std::move(cols)), a(std::move(values)), b(std::move(rhs)), x(b.size(), 0.0), g(b.size()), p(b.size()),
          w(b.size()), s(b.size()), L(a.size()), z(b.size())
    {
    }
    double solve(double tol, int32_t& method)
    {
        double resnorm = -1;
        solver_(ia.data(), ja.data(), a.data(), b.data(), x.data(), g.data(), p.data(), w.data(), s.data(), L.data(),
                z.data(), &n, &nnz, &tol, &method, &resnorm);
        return resnorm;
    }
};

/// The stiffness of a fixture with node 1 fixed at 0 and b(i) = sin(i), as scipy's run.
System fixtureSystem(const char* file, int& scipySteps, double& tolerance)
{
    ReferenceFixture f = loadReference(file);
    KernelMesh& m = f.mesh;
    m.prepare();
    std::vector<double> K(static_cast<size_t>(m.nnz)), V(K.size()), R(K.size());
    calsti_(m.knot.data(), m.itype.data(), m.nanz.data(), m.ia.data(), m.ja.data(), K.data(), V.data(), m.xyz.data(),
            m.cond.data(), R.data());
    std::vector<double> b(static_cast<size_t>(m.n)), u(b.size(), 0.0);
    for (int32_t i = 1; i <= m.n; ++i) b[static_cast<size_t>(i - 1)] = std::sin(double(i));
    std::vector<int32_t> kenn(b.size(), 0);
    kenn[0] = 1;
    bndcon_(m.ia.data(), m.ja.data(), kenn.data(), K.data(), b.data(), u.data(), &m.n);
    scipySteps = f.cgSteps;
    tolerance = f.cgTolerance;
    return System(m.ia, m.ja, K, b);
}

/// A matrix of data/solvers/ic0_cases.txt: the kernel storage, numpy's factor of its scaled
/// form and, for some, a load with numpy's update counts of Jacobi and IC(0) CG.
struct FactorCase {
    std::string name;
    std::vector<int32_t> ia, ja;
    std::vector<double> a, factor, rhs, third;  // third: the scaled IC(0)-CG iterate after 3 updates
    int jacobiUpdates = -1, icUpdates = -1;
};

std::vector<FactorCase> loadFactorCases()
{
    std::ifstream in("data/solvers/ic0_cases.txt");
    std::vector<FactorCase> cases;
    std::string word;
    size_t n = 0, nnz = 0;
    auto read = [&in](auto& values, size_t count) {
        values.resize(count);
        for (auto& v : values) in >> v;
    };
    while (in >> word) {
        if (word == "matrix") {
            cases.emplace_back();
            in >> cases.back().name >> n >> nnz;
            continue;
        }
        FactorCase& c = cases.back();
        if (word == "ia") read(c.ia, n);
        else if (word == "ja") read(c.ja, nnz);
        else if (word == "a") read(c.a, nnz);
        else if (word == "factor") read(c.factor, nnz);
        else if (word == "rhs") read(c.rhs, n);
        else if (word == "updates") in >> c.jacobiUpdates >> c.icUpdates;
        else if (word == "third") read(c.third, n);
        else ADD_FAILURE() << "unknown line " << word;
    }
    EXPECT_EQ(cases.size(), 5u);
    return cases;
}

}  // namespace

TEST_F(Solvers, IncompleteFactorMatchesNumpy)
{
    // dense: no entry is dropped, so the factor is the full Cholesky factor; grid: entries
    // outside the pattern are dropped; shifted: IC(0) breaks down until the off-diagonal
    // entries are divided by 1 + 0.032768 (the eighth shift); pivot_below_limit and
    // pivot_above_limit: an unshifted pivot of 0.5e-6, below the limit of 1e-6, takes the first
    // shift, one of 1.5e-6 none.
    for (FactorCase c : loadFactorCases()) {
        SCOPED_TRACE(c.name);
        int32_t n = static_cast<int32_t>(c.ia.size()), nnz = static_cast<int32_t>(c.ja.size()), ierr = -1;
        std::vector<double> x(c.ia.size(), 0.0), b(x), s(x), L(c.a.size(), -1.0);
        scalen_(c.a.data(), x.data(), b.data(), c.ia.data(), c.ja.data(), s.data(), &nnz, &n);
        partch_(c.a.data(), c.ia.data(), c.ja.data(), &nnz, &n, L.data(), &ierr);
        ASSERT_EQ(ierr, 0);
        for (size_t p = 0; p < L.size(); ++p) EXPECT_NEAR(L[p], c.factor[p], 1e-12) << "position " << p + 1;
    }
}

TEST_F(Solvers, IncompletePreconditioningTakesNumpysSteps)
{
    // A 12 x 12 grid whose conductivities jump by 100: Jacobi CG needs 94 updates, IC(0) CG
    // 27. The driver prints the updates of method 2 and one more than those of method 1.
    FactorCase grid;
    for (FactorCase& c : loadFactorCases())
        if (c.name == "grid") grid = c;
    ASSERT_GT(grid.icUpdates, 0);
    KernelMesh shape;
    shape.n = static_cast<int32_t>(grid.ia.size());
    shape.ia = grid.ia;
    shape.ja = grid.ja;
    std::vector<double> minusB(grid.rhs.size());
    for (size_t i = 0; i < minusB.size(); ++i) minusB[i] = -grid.rhs[i];
    const std::vector<double> exact = denseSolve(denseOf(shape, grid.a), minusB);
    for (const auto& [method, steps] : std::map<int32_t, int>{{1, grid.jacobiUpdates + 1}, {2, grid.icUpdates}}) {
        SCOPED_TRACE(method);
        System sys(grid.ia, grid.ja, grid.a, grid.rhs);
        int32_t word = method;
        const std::string out = capturedStdout([&] { sys.solve(1e-10, word); });
        EXPECT_EQ(word, method);
        EXPECT_NE(out.find(" Number of steps for CG-solution: " + fek::editI(steps, 12) + "\n"), std::string::npos)
            << out;
        for (size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(sys.x[i], exact[i], 1e-8) << i;
    }
    // Each update follows numpy's: the iterate after three of them, from the driver's start
    // x = -(L L^T)^-1 b on the scaled system.
    System sys(grid.ia, grid.ja, grid.a, grid.rhs);
    int32_t ierr = 0, three = 3;
    double res = 0, tol = 1e-10;
    scalen_(sys.a.data(), sys.x.data(), sys.b.data(), sys.ia.data(), sys.ja.data(), sys.s.data(), &sys.nnz, &sys.n);
    partch_(sys.a.data(), sys.ia.data(), sys.ja.data(), &sys.nnz, &sys.n, sys.L.data(), &ierr);
    std::vector<double> minusScaled(sys.b.size());
    for (size_t i = 0; i < minusScaled.size(); ++i) minusScaled[i] = -sys.b[i];
    solchs_(sys.L.data(), sys.x.data(), minusScaled.data(), sys.ia.data(), sys.ja.data(), &sys.nnz, &sys.n);
    pccgsy_(sys.a.data(), sys.x.data(), sys.b.data(), sys.ia.data(), sys.ja.data(), &sys.nnz, &sys.n, sys.w.data(),
            sys.g.data(), sys.p.data(), &res, &tol, &three, &ierr, sys.L.data(), sys.z.data());
    EXPECT_EQ(ierr, 1);  // not converged within maxit
    for (size_t i = 0; i < grid.third.size(); ++i) EXPECT_NEAR(sys.x[i], grid.third[i], 1e-10) << i;
}

TEST_F(Solvers, JacobiCgTakesScipysStepsOnTheScaledMatrix)
{
    for (const char* file : {"data/assembly/cube_hex.txt", "data/assembly/cube_tet.txt"}) {
        SCOPED_TRACE(file);
        int scipySteps = 0;
        double tol = 0;
        System sys = fixtureSystem(file, scipySteps, tol);
        scalen_(sys.a.data(), sys.x.data(), sys.b.data(), sys.ia.data(), sys.ja.data(), sys.s.data(), &sys.nnz, &sys.n);
        double res = 0;
        int32_t steps = 0, ierr = -1;
        kograd_(sys.a.data(), sys.x.data(), sys.b.data(), sys.ia.data(), sys.ja.data(), &sys.nnz, &sys.n, sys.w.data(),
                sys.g.data(), sys.p.data(), &res, &tol, &steps, &ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_LE(std::abs((steps - 1) - scipySteps), 1) << steps - 1 << " updates, scipy " << scipySteps;
        EXPECT_LE(res, tol * tol);
    }
}

TEST_F(Solvers, BothMethodsGiveTheDenseSolution)
{
    for (int32_t method : {1, 2}) {
        SCOPED_TRACE(method);
        int scipySteps = 0;
        double tol = 0;
        System sys = fixtureSystem("data/assembly/cube_tet.txt", scipySteps, tol);
        const std::vector<double> a0 = sys.a, b0 = sys.b;
        KernelMesh shape;
        shape.n = sys.n;
        shape.ia = sys.ia;
        shape.ja = sys.ja;
        std::vector<double> minusB(b0.size());
        for (size_t i = 0; i < b0.size(); ++i) minusB[i] = -b0[i];
        const std::vector<double> exact = denseSolve(denseOf(shape, a0), minusB);
        int32_t word = method;
        const double resnorm = sys.solve(1e-12, word);
        EXPECT_EQ(word, method);
        double scale = 0;
        for (double v : exact) scale = std::max(scale, std::fabs(v));
        for (size_t i = 0; i < exact.size(); ++i) EXPECT_NEAR(sys.x[i], exact[i], 1e-9 * scale) << i;
        for (size_t i = 0; i < a0.size(); ++i) EXPECT_NEAR(sys.a[i], a0[i], 1e-14 * std::fabs(a0[i])) << i;
        for (size_t i = 0; i < b0.size(); ++i) EXPECT_NEAR(sys.b[i], b0[i], 1e-14 * std::fabs(b0[i]) + 1e-300) << i;
        EXPECT_LT(resnorm, 1e-10);
    }
}

TEST_F(Solvers, DriverEdgeCases)
{
    // Matrices in the symmetric storage: a diagonal one, an SPD tridiagonal one and an
    // indefinite one.
    struct Case {
        const char* name;
        std::vector<int32_t> ia, ja;
        std::vector<double> a, b, start;
        int32_t method;
        double tol;
        std::vector<double> x;         // expected solution (NaN: not checked)
        int32_t methodAfter;
        std::vector<const char*> lines;  // each must appear in standard output
    };
    const double nan = std::nan("");
    const std::vector<int32_t> diagIa{1, 2, 3}, diagJa{1, 2, 3};
    const std::vector<int32_t> triIa{1, 3, 5}, triJa{1, 1, 2, 2, 3};
    const Case cases[] = {
        {"diagonal, method 1: one update", diagIa, diagJa, {2, 4, 8}, {-2, -8, 8}, {0, 0, 0}, 1, 1e-10,
         {1, 2, -1}, 1, {" Number of steps for CG-solution:            2"}},
        {"diagonal, method 2: the start vector solves", diagIa, diagJa, {2, 4, 8}, {-2, -8, 8}, {0, 0, 0}, 2, 1e-10,
         {1, 2, -1}, 2, {" Number of steps for CG-solution:            0", ". CPU-time for IC(0) partial decomposition:"}},
        {"zero load, method 2", triIa, triJa, {2, -1, 2, -1, 2}, {0, 0, 0}, {0, 0, 0}, 2, 1e-10, {0, 0, 0}, 2, {}},
        {"zero load, method 1", triIa, triJa, {2, -1, 2, -1, 2}, {0, 0, 0}, {0, 0, 0}, 1, 1e-10, {0, 0, 0}, 1,
         {" Number of steps for CG-solution:            1"}},
        {"tol 1 keeps the start", triIa, triJa, {2, -1, 2, -1, 2}, {1, 1, 1}, {3, 4, 5}, 1, 1.0, {3, 4, 5}, 1,
         {" Number of steps for CG-solution:            0"}},
        {"indefinite: IC(0) fails at every shift", triIa, triJa, {1, 3, 1, 3, 1}, {1, 0, 0}, {0, 0, 0}, 2, 1e-12,
         {nan, nan, nan}, 1,
         {" Partial cholesky decomposition not possible\n changing solver method !!!!!\n"}},
        {"tridiagonal, method 2", triIa, triJa, {2, -1, 2, -1, 2}, {-1, 0, -1}, {0, 0, 0}, 2, 1e-12, {1, 1, 1}, 2,
         {"Solver-partch: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome out = runInChild([&] {
            System sys(c.ia, c.ja, c.a, c.b);
            sys.x = c.start;
            int32_t method = c.method;
            const double resnorm = sys.solve(c.tol, method);
            std::fflush(stdout);
            bool ok = method == c.methodAfter && std::isfinite(resnorm);
            for (size_t i = 0; i < c.x.size(); ++i)
                if (!std::isnan(c.x[i]) && std::fabs(sys.x[i] - c.x[i]) > 1e-9) ok = false;
            std::fprintf(stderr, ok ? "ok" : "bad method %d x %g %g %g", method, sys.x[0], sys.x[1], sys.x[2]);
        });
        EXPECT_EQ(out.exitStatus, 0);
        EXPECT_EQ(out.err, "ok");
        for (const char* line : c.lines) EXPECT_NE(out.out.find(line), std::string::npos) << line << "\n" << out.out;
    }
}

TEST_F(Solvers, TheFactorStartLineIsWrittenOnTheFirstCallOnly)
{
    const ChildOutcome out = runInChild([&] {
        for (int k = 0; k < 2; ++k) {
            System sys({1, 3, 5}, {1, 1, 2, 2, 3}, {2, -1, 2, -1, 2}, {-1, 0, -1});
            int32_t method = 2;
            sys.solve(1e-12, method);
        }
    });
    const size_t first = out.out.find("Solver-partch: ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(out.out.find("Solver-partch: ", first + 1), std::string::npos);
}

TEST_F(Solvers, FailuresEndTheRun)
{
    struct Case {
        const char* name;
        bool fixture;  // the hexahedron fixture's system, else a 3 x 3 one with a zero diagonal
        double tol;
        const char* outText;
        const char* errText;
    };
    const Case cases[] = {
        // tol squared underflows to 0: no rounded residual is small enough, three attempts fail.
        {"no convergence", true, 1e-200,
         "Warning: solver problems  0. Iteration\nSolver-Fault: ", "STOP solver not convergent\n"},
        {"non-positive diagonal", false, 1e-10, "", "STOP scalen: diagonal entry 2 not positive\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome out = runInChild([&] {
            int scipySteps = 0;
            double tol = 0;
            System sys = c.fixture ? fixtureSystem("data/assembly/cube_hex.txt", scipySteps, tol)
                                   : System({1, 3, 5}, {1, 1, 2, 2, 3}, {2, -1, 0, -1, 2}, {-1, 0.5, -1});
            int32_t method = 1;
            sys.solve(c.tol, method);
        });
        EXPECT_EQ(out.exitStatus, 1);
        EXPECT_NE(out.out.find(c.outText), std::string::npos) << out.out;
        EXPECT_EQ(out.err, c.errText) << out.out;
    }
}

TEST_F(Solvers, ConjugateGradientsFromAnExactStartReturnIt)
{
    // A zero initial residual: the start vector comes back, no 0/0.
    std::vector<int32_t> ia{1, 3}, ja{1, 1, 2};
    std::vector<double> a{1, 0.5, 1}, x{1, 2}, b{-2, -2.5}, w(2), g(2), p(2), L(3), z(2);
    int32_t n = 2, nnz = 3, steps = -1, ierr = -1, maxit = 2;
    double res = -1, tol = 0.0;
    kograd_(a.data(), x.data(), b.data(), ia.data(), ja.data(), &nnz, &n, w.data(), g.data(), p.data(), &res, &tol,
            &steps, &ierr);
    EXPECT_EQ(x, (std::vector<double>{1, 2}));
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(res, 0.0);
    partch_(a.data(), ia.data(), ja.data(), &nnz, &n, L.data(), &ierr);
    pccgsy_(a.data(), x.data(), b.data(), ia.data(), ja.data(), &nnz, &n, w.data(), g.data(), p.data(), &res, &tol,
            &maxit, &ierr, L.data(), z.data());
    EXPECT_EQ(x, (std::vector<double>{1, 2}));
    EXPECT_EQ(ierr, 0);
}

TEST_F(Solvers, IncompleteFactorOfATridiagonalMatrixIsExact)
{
    // No fill-in arises for a tridiagonal matrix: L L^T reproduces it and solchs_ inverts it.
    std::vector<int32_t> ia{1, 3, 5, 7}, ja{1, 1, 2, 2, 3, 3, 4};
    std::vector<double> a{1, -0.4, 1, -0.4, 1, -0.4, 1}, L(7), x(4), r{1, 2, 3, 4}, y(4);
    int32_t n = 4, nnz = 7, ierr = -1;
    partch_(a.data(), ia.data(), ja.data(), &nnz, &n, L.data(), &ierr);
    ASSERT_EQ(ierr, 0);
    solchs_(L.data(), x.data(), r.data(), ia.data(), ja.data(), &nnz, &n);
    matpro_(a.data(), x.data(), y.data(), ia.data(), ja.data(), &nnz, &n);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(y[static_cast<size_t>(i)], r[static_cast<size_t>(i)], 1e-14);
}

TEST_F(Solvers, PackedCholesky)
{
    struct Case {
        std::vector<double> ap;  // upper triangle by columns
        std::vector<double> factor;
    };
    const Case cases[] = {
        {{4, 2, 5}, {2, 1, 2}},
        {{4, 2, 1}, {2, 1, 9.999999969612645e-05}},  // ap(2,2) <= ap(1,2)^2 / ap(1,1)
        {{1, 2, 1}, {1, 2, 9.999999969612645e-05}},
    };
    for (const Case& c : cases) {
        std::vector<double> ap = c.ap;
        int32_t n = 2, info = -1;
        dppfa_(ap.data(), &n, &info);
        EXPECT_EQ(info, 0);
        EXPECT_EQ(ap, c.factor);
    }
    // A 3 x 3 SPD system solved in place.
    std::vector<double> ap{4, 1, 3, 0.5, -1, 5}, v{1, 2, 3};
    const double dense[3][3] = {{4, 1, 0.5}, {1, 3, -1}, {0.5, -1, 5}};
    int32_t n = 3, info = -1;
    dppfa_(ap.data(), &n, &info);
    dppsl_(ap.data(), &n, v.data());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(dense[i][0] * v[0] + dense[i][1] * v[1] + dense[i][2] * v[2], double(i + 1), 1e-14);
}
