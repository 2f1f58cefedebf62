// The scalar front end: element-wise and row input, hierarchy, solves and reports.
#include "toolbox/linearalgebra/kavrint/bench/poisson_cubes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_meshes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/hierarchy_bytes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/kavrint_api.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <cmath>


using namespace RS_AMG;


class FrontEndTest : public AmgTest {
protected:
    /// Builds, fills and sets up a front end over the mesh, with node 1 held at 0.
    std::unique_ptr<SparseOutBack> build(const HexMesh& mesh) { return BuildHexFrontEnd(mesh, configure); }
    std::function<void()> configure = [] {};
};

TEST_F(FrontEndTest, ElementWiseAndImmediateAssemblySolveThePoissonProblem)
{
    struct Case {
        const char* name;
        Integer elementPrecond, strategy, solver;
    };
    const std::vector<Case> cases = {
        {"element store, element preconditioning, AMG-PCG", 1, 2, 1},
        {"immediate assembly, AMG-PCG", 0, 2, 1},
        {"immediate assembly, AMG-BiCGStab", 0, 3, 1},
        {"immediate assembly, Jacobi-PCG", 0, 2, 2},
    };
    const HexMesh mesh(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configure = [&] {
            ELEMENT_PRECOND = c.elementPrecond;
            SOLUTION_STRATEGY = c.strategy;
            SOLVER = c.solver;
            NORM = 2;
            EPS_PCG = 1e-10;
            MAX_NUMBER_ITER = 500;
        };
        auto fe = build(mesh);
        Eigen::VectorXd f = Eigen::VectorXd::LinSpaced(mesh.nodes(), -1, 1), u = Eigen::VectorXd::Zero(mesh.nodes());
        Eigen::VectorXd rhs = f;
        rhs(0) = 0;  // the Dirichlet value 0 times the penalised diagonal
        EXPECT_EQ(fe->SolveDiffRHS(f.data(), u.data(), 1), 0);
        // The penalty is 1e14 times the largest diagonal entry.
        const Eigen::VectorXd exact = mesh.directSolve(rhs, 1e14 * (8.0 / 3));
        EXPECT_LT((f - exact).norm(), 1e-6 * exact.norm());
        EXPECT_GT(fe->GetNumbIter(), 1);
        ResetControlValues();
    }
}

TEST_F(FrontEndTest, DefaultControlValuesMatchADirectSolveOnHexahedraAndTetrahedra)
{
    // The default control values: element-wise store with element preconditioning,
    // AMG-PCG to 1e-6 in the preconditioned residual; node 1 held at 0, unit load.
    for (const char* kind : {"hex", "tet"}) {
        SCOPED_TRACE(kind);
        const PoissonCube cube = MakePoissonCube(kind, 12);
        SparseOutBack fe(cube.nodes, cube.elements(), 1, 0, 1, 0);
        fe.Init(1);
        fe.Create();
        std::vector<Integer> nodes(cube.connectivity.begin(), cube.connectivity.end());
        std::vector<Eigen::Triplet<double>> t;
        for (int e = 0; e < cube.elements(); ++e) {
            Integer* p = &nodes[static_cast<size_t>(e * cube.nodesPerElement)];
            fe.GetConnection(p, e + 1, cube.nodesPerElement, 1, 1);
            for (int a = 0; a < cube.nodesPerElement; ++a)
                for (int b = 0; b < cube.nodesPerElement; ++b)
                    t.emplace_back(p[a] - 1, p[b] - 1, cube.stiffness(e)[static_cast<size_t>(a * cube.nodesPerElement + b)]);
        }
        fe.CreateMatrix(0);
        for (int e = 0; e < cube.elements(); ++e) {
            std::vector<Double> k = cube.stiffness(e);
            fe.GetElement(k.data(), &nodes[static_cast<size_t>(e * cube.nodesPerElement)], e + 1, cube.nodesPerElement, 0, 1, 1, 1);
        }
        fe.GetDirichlet(1, 1, 1, 0.0, 1);
        fe.SetCount();
        fe.ConstructMatrixHierarchy();
        Eigen::VectorXd f = Eigen::VectorXd::Ones(cube.nodes), u = Eigen::VectorXd::Zero(cube.nodes);
        EXPECT_EQ(fe.SolveDiffRHS(f.data(), u.data(), 1), 0);
        // The reduced system without node 1.
        Eigen::SparseMatrix<double> a(cube.nodes, cube.nodes);
        a.setFromTriplets(t.begin(), t.end());
        const Eigen::SparseMatrix<double> reduced = a.bottomRightCorner(cube.nodes - 1, cube.nodes - 1);
        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> direct(reduced);
        Eigen::VectorXd exact = Eigen::VectorXd::Zero(cube.nodes);
        exact.tail(cube.nodes - 1) = direct.solve(Eigen::VectorXd::Ones(cube.nodes - 1));
        EXPECT_LT((f - exact).norm(), 1e-6 * exact.norm());
    }
}

TEST_F(FrontEndTest, WhenNoElementIsReplacedTheHierarchyIsBuiltOnTheSystemMatrixItself)
{
    // Elements of unequal sides, some of them not M-matrices: code 0 (as the FEM simulator
    // gives) keeps every element, code 2 replaces those by their start matrices.
    const HexMesh mesh = unevenCube(8);
    auto rows = [](const Matrix& m) {
        const auto& a = dynamic_cast<const SparseMatrix&>(m);
        std::vector<Double> bits;
        for (Integer i = 1; i <= a.GetSize(); ++i)
            for (Integer p = 1; p <= a.GetRowSize(i); ++p) bits.push_back(a.Pos(i, p)), bits.push_back(a.Get(i, p));
        return bits;
    };
    auto give = [&](SparseOutBack& fe, Integer code, Double scale) {
        for (size_t e = 0; e < mesh.elements.size(); ++e) {
            auto k = mesh.perElement[e];
            for (Double& v : k) v *= scale;
            fe.GetElement(k.data(), const_cast<Integer*>(mesh.elements[e].data()), static_cast<Integer>(e + 1), 8, code, 1, 1, 1);
        }
    };
    auto make = [&](Integer code) {
        auto fe = std::make_unique<SparseOutBack>(mesh.nodes(), static_cast<Integer>(mesh.elements.size()), 1, 0, 1, 0);
        fe->Init(1);
        fe->Create();
        fe->CreateMatrix(0);
        give(*fe, code, 1.0);
        fe->GetDirichlet(1, 1, 1, 0.0, 1);
        fe->SetCount();
        fe->ConstructMatrixHierarchy();
        return fe;
    };
    for (Integer code : {0, 2}) {
        SCOPED_TRACE(code);
        auto fe = make(code);
        const Matrix* finest = fe->GetSetup().ahier.mat[0].a;
        EXPECT_EQ(&fe->SystemMatrix() == finest, code == 0);
        EXPECT_EQ(SameBits(rows(fe->SystemMatrix()), rows(*finest)), code == 0);
    }
    auto fe = make(0);
    const std::string hierarchy = HierarchyBytes(fe->GetSetup());
    const std::vector<Double> system = rows(fe->SystemMatrix());
    const Integer n = fe->Unknowns();
    auto solve = [&](bool newMatrix) {
        std::vector<Double> f(static_cast<size_t>(n), 0.0), u(static_cast<size_t>(n), 0.0);
        f[static_cast<size_t>(n / 2)] = 1.0;
        EXPECT_EQ(newMatrix ? fe->SolveDiffMAT(f.data(), u.data(), 1) : fe->SolveDiffRHS(f.data(), u.data(), 1), 0);
        return f;
    };
    const std::vector<Double> first = solve(false);
    // New values solve with the hierarchy of the old ones.
    give(*fe, 0, 2.0);
    const std::vector<Double> doubled = solve(true);
    EXPECT_NE(&fe->SystemMatrix(), fe->GetSetup().ahier.mat[0].a);
    EXPECT_EQ(HierarchyBytes(fe->GetSetup()), hierarchy);
    EXPECT_FALSE(SameBits(rows(fe->SystemMatrix()), system));
    for (Integer i = 0; i < n; ++i)
        EXPECT_NEAR(doubled[static_cast<size_t>(i)], first[static_cast<size_t>(i)] / 2, 1e-6 * std::fabs(first[static_cast<size_t>(n / 2)]));
    // A new hierarchy of the first values is the first one, again on the system matrix.
    give(*fe, 0, 1.0);
    fe->SetCount();
    fe->ConstructMatrixHierarchy();
    EXPECT_EQ(&fe->SystemMatrix(), fe->GetSetup().ahier.mat[0].a);
    EXPECT_EQ(HierarchyBytes(fe->GetSetup()), hierarchy);
    EXPECT_TRUE(SameBits(solve(false), first));
    // Sorting the system matrix leaves the finest level as it is.
    fe->SortMatrix();
    EXPECT_NE(&fe->SystemMatrix(), fe->GetSetup().ahier.mat[0].a);
    EXPECT_TRUE(SameBits(rows(fe->SystemMatrix()), system));
    EXPECT_EQ(HierarchyBytes(fe->GetSetup()), hierarchy);
    EXPECT_TRUE(SameBits(solve(false), first));
}

TEST_F(FrontEndTest, IterationLimitIsReportedAsFailure)
{
    configure = [] { MAX_NUMBER_ITER = 2; };
    const HexMesh mesh(8);
    auto fe = build(mesh);
    Eigen::VectorXd f = Eigen::VectorXd::Ones(mesh.nodes()), u = Eigen::VectorXd::Zero(mesh.nodes());
    EXPECT_EQ(fe->SolveDiffRHS(f.data(), u.data(), 1), 1);
    EXPECT_NE(ErrorLog().find("... number of iterations exceeded MAX_NUMBER_ITER = 2\n... desired accuracy may not be achieved\n"),
              std::string::npos);
}

TEST_F(FrontEndTest, BiCGStabBreakdownBeforeTheToleranceIsReportedAsFailure)
{
    // Jacobi-BiCGStab on 2x2 non-symmetric systems with unit diagonal (so the preconditioner
    // is the identity); the shadow vector is the right-hand side f.
    struct Case {
        const char* name;
        Double a12, a21;
        std::vector<Double> f, start;
        const char* breakdown;  // the log line of the breakdown
        Integer expected;
    };
    const Double tiny = 1e-10;
    const std::vector<Case> cases = {
        // r = f = (1,1) and f.(A f) = 1 - 2 + 1 = 0: "gamma too small" with the start residual.
        {"gamma breakdown far from the solution", 0, -2, {1, 1}, {0, 0}, "... gamma too small", MissedByBreakdown},
        // r = (0,1) is orthogonal to f = (1,0): "rho too small", but the minimal-residual
        // step of that iteration leaves |r| ~ 1e-10, within the tolerance 1e-6.
        {"rho breakdown after a converged update", tiny, 0, {1, 0}, {1 + tiny, -1}, "... rho too small", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fe = BuildUnitDiagonal2x2FrontEnd(c.a12, c.a21, [] {
            SOLVER = 2;
            SOLUTION_STRATEGY = 3;
            NORM = 2;
            PRECOND_STEP = 1;
            EPS_PCG = 1e-6;
            MAX_NUMBER_ITER = 50;
        });
        const std::string before = ErrorLog(), logBefore = LogFile();
        std::vector<Double> f = c.f, u = c.start;
        EXPECT_EQ(fe->SolveDiffRHS(f.data(), u.data(), 1), c.expected);
        const std::string added = ErrorLog().substr(before.size());
        EXPECT_EQ(added, c.expected ? "... BiCGStab broke down: desired accuracy may not be achieved\n" : "");
        const std::string log = LogFile().substr(logBefore.size());
        EXPECT_NE(log.find(std::string("*** break down in BiCGStab\n") + c.breakdown + "\n"), std::string::npos);
        if (!c.expected) {
            // The solution (1, 0) to within the residual.
            EXPECT_NEAR(f[0], 1.0, 1e-9);
            EXPECT_NEAR(f[1], 0.0, 1e-9);
        }
        ResetControlValues();
    }
}

TEST_F(FrontEndTest, StalledCoarseningDoesNotChangeLaterFrontEnds)
{
    const Integer configured = COARSE_SOLVER;
    configure = [] { COARSE_FACT = 0.2; };
    {
        const HexMesh mesh(8);
        auto fe = build(mesh);
        EXPECT_EQ(COARSE_SOLVER, 3);
        Eigen::VectorXd f = Eigen::VectorXd::Ones(mesh.nodes()), u = Eigen::VectorXd::Zero(mesh.nodes());
        fe->SolveDiffRHS(f.data(), u.data(), 1);
    }
    EXPECT_EQ(COARSE_SOLVER, configured);
    COARSE_FACT = 1.0;
}

TEST_F(FrontEndTest, RowInputAndTimingSummary)
{
    configure = [] {
        ELEMENT_PRECOND = 0;
        SHOW_DISPLAY = 1;
    };
    // A 1-D chain given row by row.
    const Integer n = 50;
    auto fe = std::make_unique<SparseOutBack>(n, 0, 1, 0, 1, 0);
    fe->Init(1);
    configure();
    fe->Create();
    for (Integer i = 1; i <= n; ++i) {
        std::vector<Integer> pos;
        std::vector<Double> val;
        if (i > 1) pos.push_back(i - 1), val.push_back(-1);
        pos.push_back(i), val.push_back(2);
        if (i < n) pos.push_back(i + 1), val.push_back(-1);
        fe->GetMatrixRow(i, static_cast<Integer>(pos.size()), pos.data(), val.data(), 1, 1);
    }
    fe->GetDirichlet(1, 1, 1, 0.0, 1);
    fe->ConstructMatrixHierarchy();
    for (int solve = 1; solve <= 2; ++solve) {
        std::vector<Double> f(n, 1.0), u(n, 0.0);
        EXPECT_EQ(fe->SolveDiffRHS(f.data(), u.data(), 1), 0);
        // Node 1 held at 0; every other row of the chain holds with the load 1.
        EXPECT_NEAR(f[0], 0.0, 1e-9);
        for (Integer i = 2; i <= n; ++i) {
            const Double next = i < n ? f[i] : 0.0;
            EXPECT_NEAR(-f[i - 2] + 2 * f[i - 1] - next, 1.0, 1e-6) << i;
        }
    }
    const std::string log = LogFile();
    EXPECT_NE(log.find("$$$ KAVRINT was called 1 time(s)\n$$$ time stuff\n... element precond      : "), std::string::npos);
    const size_t second = log.find("$$$ KAVRINT was called 2 time(s)\n$$$ time stuff\n... solver               : ");
    EXPECT_NE(second, std::string::npos);
    EXPECT_EQ(log.find("...... one cycle", second), std::string::npos);
}

TEST_F(FrontEndTest, FreeFunctionInterface)
{
    SetSize(3, 1, 0, 1, 0, 0, 4, 1, 0, 0);
    EXPECT_EQ(CurrentFrontEnd(), nullptr);
    SetSize(3, 1, 0, 1, 0, 0, 1, 1, 0, 0);
    ASSERT_NE(CurrentFrontEnd(), nullptr);
    Init();
    ELEMENT_PRECOND = 0;
    Create();
    // Rows of [[2,-1,0],[-1,2,-1],[0,-1,2]], arrays from index 1.
    int p1[] = {0, 1, 2}, p2[] = {0, 1, 2, 3}, p3[] = {0, 2, 3};
    double v1[] = {0, 2, -1}, v2[] = {0, -1, 2, -1}, v3[] = {0, -1, 2};
    SetMatrixRow(1, 2, p1, v1, 1);
    SetMatrixRow(2, 3, p2, v2, 1);
    SetMatrixRow(3, 2, p3, v3, 1);
    SetDirichlet(1, 3, 1, 1.0);
    SetCount();
    ConstructMatrixHierarchy();
    double f[] = {0, 1, 0, 0}, u[] = {0, 0, 0, 0};
    EXPECT_EQ(SolveDiffRHS(f, u), 0);
    // x3 = 1; 2 x1 - x2 = 1; -x1 + 2 x2 - 1 = 0  =>  x1 = 1, x2 = 1.
    EXPECT_NEAR(f[1], 1.0, 1e-9);
    EXPECT_NEAR(f[2], 1.0, 1e-9);
    EXPECT_NEAR(f[3], 1.0, 1e-9);
    EXPECT_EQ(GetNumbIter(), 2);
    CleanUp();
    EXPECT_EQ(CurrentFrontEnd(), nullptr);
    EXPECT_EQ(GetNumbIter(), 0);
}

TEST_F(FrontEndTest, BiCGStabWithAnExactPreconditionerStopsAtTheHalfStep)
{
    // On the identity the Jacobi step is exact (damped by 2/3 no more than a scalar): the
    // first half-step of BiCGStab leaves no residual at all, and the iteration must stop
    // there with the solution instead of dividing zero by zero.
    for (Integer solver : {1, 2}) {
        SCOPED_TRACE(solver);
        if (solver == 1) COARSE_SOLVER = 3;  // one level, inverted diagonal: the identity
        auto fe = BuildUnitDiagonal2x2FrontEnd(0, 0, [solver] {
            SOLVER = solver;
            SOLUTION_STRATEGY = 3;
            NORM = 2;
            PRECOND_STEP = 1;
            EPS_PCG = 1e-10;
            MAX_NUMBER_ITER = 20;
        });
        const std::string before = ErrorLog();
        std::vector<Double> f = {1.0, 2.0}, u = {0.0, 0.0};
        EXPECT_EQ(fe->SolveDiffRHS(f.data(), u.data(), 1), 0);
        EXPECT_EQ(f[0], 1.0);
        EXPECT_EQ(f[1], 2.0);
        EXPECT_EQ(ErrorLog().substr(before.size()), "");
        ResetControlValues();
    }
}
