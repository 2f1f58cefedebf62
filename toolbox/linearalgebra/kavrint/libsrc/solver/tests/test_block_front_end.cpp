// The block and edge-element front ends, the free functions over them, and the front
// end's matrix services.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_meshes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/kavrint_api.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <Eigen/Dense>

#include <algorithm>
#include <map>

using namespace RS_AMG;

namespace {

/// Gives the tests the system matrix of a front end.
template <class Base>
struct Probe : Base {
    using Base::Base;
    Matrix* system() const { return this->sys_mat; }
};

/// Fills a front end with the hexahedra of mesh, each element matrix the scalar one
/// coupled through c (node-major, row-major), holds every component of node 1 at 0 and
/// builds the hierarchy.
void fillHex(OutBack& fe, const HexMesh& mesh, const Eigen::MatrixXd& c)
{
    const int t = static_cast<int>(c.rows()), n = 8 * t;
    std::vector<Double> k(static_cast<size_t>(n * n));
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b)
            for (int r = 0; r < t; ++r)
                for (int s = 0; s < t; ++s)
                    k[static_cast<size_t>((a * t + r) * n + b * t + s)] = mesh.k[static_cast<size_t>(a * 8 + b)] * c(r, s);
    for (size_t e = 0; e < mesh.elements.size(); ++e)
        fe.GetConnection(const_cast<Integer*>(mesh.elements[e].data()), static_cast<Integer>(e + 1), 8, 1, 1);
    fe.CreateMatrix(0);
    for (size_t e = 0; e < mesh.elements.size(); ++e)
        fe.GetElement(k.data(), const_cast<Integer*>(mesh.elements[e].data()), static_cast<Integer>(e + 1), 8, 0, 1, 1, 1);
    for (int r = 1; r <= t; ++r) fe.GetDirichlet(r, 1, r, 0.0, 1);
    fe.SetCount();
    fe.ConstructMatrixHierarchy();
}

/// The solution of the coupled mesh problem with every component of node 1 held at 0.
Eigen::VectorXd reducedSolve(const HexMesh& mesh, const Eigen::MatrixXd& c, const Eigen::VectorXd& f)
{
    const Eigen::SparseMatrix<double> s = mesh.assembled();
    const int t = static_cast<int>(c.rows()), n = mesh.nodes() * t;
    std::vector<Eigen::Triplet<double>> trip;
    for (int col = 0; col < s.outerSize(); ++col)
        for (Eigen::SparseMatrix<double>::InnerIterator it(s, col); it; ++it)
            if (it.row() > 0 && it.col() > 0)
                for (int r = 0; r < t; ++r)
                    for (int q = 0; q < t; ++q)
                        trip.emplace_back((it.row() - 1) * t + r, (it.col() - 1) * t + q, it.value() * c(r, q));
    Eigen::SparseMatrix<double> a(n - t, n - t);
    a.setFromTriplets(trip.begin(), trip.end());
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> direct(a);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    x.tail(n - t) = direct.solve(f.tail(n - t));
    return x;
}

Eigen::MatrixXd coupling(int t)
{
    Eigen::MatrixXd c = Eigen::MatrixXd::Identity(t, t) * 2;
    for (int k = 0; k + 1 < t; ++k) c(k, k + 1) = c(k + 1, k) = 0.5;
    return c;
}

}  // namespace

class BlockFrontEndTest : public AmgTest {};

TEST_F(BlockFrontEndTest, BlockSizeOneEqualsTheScalarFrontEnd)
{
    // The hexahedral stiffness matrix with a small shift, given row by row (a scalar
    // front end would keep Dirichlet nodes out of the splitting, a block one not).
    const HexMesh mesh(10);
    Eigen::SparseMatrix<double, Eigen::RowMajor> a = mesh.assembled();
    for (int i = 0; i < a.rows(); ++i) a.coeffRef(i, i) += 0.01;
    auto fill = [&](OutBack& fe) {
        for (int i = 0; i < a.rows(); ++i) {
            std::vector<Integer> pos;
            std::vector<Double> val;
            for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(a, i); it; ++it)
                pos.push_back(static_cast<Integer>(it.col()) + 1), val.push_back(it.value());
            fe.GetMatrixRow(i + 1, static_cast<Integer>(pos.size()), pos.data(), val.data(), 1, 1);
        }
        fe.SetCount();
        fe.ConstructMatrixHierarchy();
    };
    const Eigen::VectorXd f = Eigen::VectorXd::LinSpaced(mesh.nodes(), -1, 1);
    const Eigen::VectorXd exact = Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>>(a).solve(f);
    // Interpolation 1 shares fine couplings differently in the two front ends; 2 and 3
    // are the same operator.
    for (Integer mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        Eigen::VectorXd fs = f, us = Eigen::VectorXd::Zero(mesh.nodes()), fb = fs, ub = us;
        Integer scalarIterations = 0, blockIterations = 0;
        {
            SparseOutBack fe(mesh.nodes(), 0, 0, 0, 1, 0);
            fe.Init(1);
            ELEMENT_PRECOND = 0;
            INTERPOLATION = mode;
            fe.Create();
            fill(fe);
            EXPECT_EQ(fe.SolveDiffRHS(fs.data(), us.data(), 1), 0);
            scalarIterations = fe.GetNumbIter();
        }
        {
            BlockOutBack fe(mesh.nodes(), 0, 1, 0, 0, 1, 0);
            fe.Init(1);
            INTERPOLATION = mode;
            fe.Create();
            fill(fe);
            EXPECT_EQ(fe.SolveDiffRHS(fb.data(), ub.data(), 1), 0);
            blockIterations = fe.GetNumbIter();
        }
        EXPECT_LT((fb - exact).norm(), 1e-6 * exact.norm());
        if (mode != 1) {
            EXPECT_EQ(blockIterations, scalarIterations);
            EXPECT_LT((fb - fs).norm(), 1e-9 * exact.norm());
        }
        ResetControlValues();
    }
}

TEST_F(BlockFrontEndTest, CoupledSystemsAgreeWithADirectSolve)
{
    // Richardson needs a convergent cycle: the equal sharing of fine couplings
    // (interpolation 1) drops those without a common coarse neighbour, which makes a
    // good preconditioner but no convergent iteration of its own.
    struct Case {
        Integer strategy, interpolation;
    };
    const HexMesh mesh(8);
    for (int t : {2, 3}) {
        for (const Case& k : {Case{2, 1}, Case{3, 1}, Case{1, 2}}) {
            SCOPED_TRACE(std::to_string(t) + " " + std::to_string(k.strategy));
            const Eigen::MatrixXd c = coupling(t);
            const int n = mesh.nodes() * t;
            Eigen::VectorXd f = Eigen::VectorXd::LinSpaced(n, -1, 2), u = Eigen::VectorXd::Zero(n);
            f.head(t).setZero();
            const Eigen::VectorXd exact = reducedSolve(mesh, c, f);
            BlockOutBack fe(mesh.nodes(), static_cast<Integer>(mesh.elements.size()), t, t, 0, 1, 0);
            fe.Init(1);
            SOLUTION_STRATEGY = k.strategy;
            INTERPOLATION = k.interpolation;
            EPS_PCG = EPS_ITER = 1e-10;
            MAX_NUMBER_ITER = 200;
            fe.Create();
            fillHex(fe, mesh, c);
            EXPECT_GT(fe.GetSetup().ahier.size, 1);
            EXPECT_EQ(fe.SolveDiffRHS(f.data(), u.data(), 1), 0);
            EXPECT_LT((f - exact).norm(), 1e-6 * exact.norm());
            ResetControlValues();
        }
    }
}

TEST_F(BlockFrontEndTest, RowInputAndSettings)
{
    // Block rows of [[B, -I], [-I, B]] with B = [[4, 1], [1, 4]], given with index base
    // 1 (arrays from index 0) and 0 (arrays from index 1).
    for (Integer z : {1, 0}) {
        SCOPED_TRACE(z);
        Probe<BlockOutBack> fe(2, 0, 2, 1, 0, 1, 0);
        fe.Init(1);
        SMOOTHING_TYPE = 5;
        fe.Create();
        EXPECT_EQ(SMOOTHING_TYPE, 1);
        const Integer off = 1 - z;
        std::vector<Integer> pos1(3), pos2(3);
        std::vector<Double> val(9);
        pos1[static_cast<size_t>(off)] = 1, pos1[static_cast<size_t>(off) + 1] = 2;
        pos2[static_cast<size_t>(off)] = 2, pos2[static_cast<size_t>(off) + 1] = 1;
        const Double blocks[] = {4, 1, 1, 4, -1, 0, 0, -1};
        std::copy(blocks, blocks + 8, val.begin() + off);
        fe.GetMatrixRow(1, 2, pos1.data(), val.data(), 1, z);
        fe.GetMatrixRow(2, 2, pos2.data(), val.data(), 1, z);
        Double x[] = {1, 2, 3, 4}, y[4];
        fe.ApplyMatrix(x, y, 1);
        EXPECT_EQ(std::vector<Double>(y, y + 4), (std::vector<Double>{6 - 3, 9 - 4, 16 - 1, 19 - 2}));
    }
    // Single values, and the error for a matrix the front end does not have.
    Probe<BlockOutBack> fe(1, 0, 2, 1, 0, 1, 0);
    fe.Init(1);
    fe.Create();
    fe.SetMatrixRowSize(1, 1);
    Double block[] = {1, 2, 3, 4};
    fe.SetMatrixValue(1, 1, block);
    EXPECT_EQ(fe.system()->Get(1, 2), 2);
    EXPECT_EQ(fe.system()->Get(1, 4), 4);
    Integer p[] = {1};
    EXPECT_EQ(FatalReport([&] { fe.GetMatrixRow(1, 1, p, block, 2, 1); }),
              "... error no such matrix available\n... error in RS_AMG::BlockOutBack::SetRowSize\n");
}

TEST_F(BlockFrontEndTest, WithoutMultigridNothingIsSolved)
{
    const HexMesh mesh(3);
    BlockOutBack fe(mesh.nodes(), static_cast<Integer>(mesh.elements.size()), 2, 2, 0, 1, 0);
    fe.Init(1);
    SOLVER = 2;
    fe.Create();
    fillHex(fe, mesh, coupling(2));
    Eigen::VectorXd f = Eigen::VectorXd::Ones(mesh.nodes() * 2), u = Eigen::VectorXd::Zero(mesh.nodes() * 2);
    EXPECT_EQ(fe.SolveDiffRHS(f.data(), u.data(), 1), 1);
    EXPECT_NE(ErrorLog().find("... no preconditioner or matrix hierarchy available (SOLVER = 2)\n"), std::string::npos);
}

namespace {

/// An edge-element problem on an n x n node grid: nodal matrix the grid Laplacian plus a
/// shift, edge matrix sigma I + C^T C with C the discrete curl of the cells; edges run
/// from the lower to the higher node and are numbered by RenumberDOF.
struct EdgeGrid {
    int n;
    std::vector<std::pair<int, int>> edges;  // 1-based nodes, first < second
    explicit EdgeGrid(int nodesPerSide) : n(nodesPerSide)
    {
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int i = y * n + x + 1;
                if (x + 1 < n) edges.emplace_back(i, i + 1);
                if (y + 1 < n) edges.emplace_back(i, i + n);
            }
    }
    int nodes() const { return n * n; }
    int edgeCount() const { return static_cast<int>(edges.size()); }
    /// Nodal rows in column order.
    std::vector<std::vector<std::pair<Integer, Double>>> nodalRows() const
    {
        std::vector<std::vector<std::pair<Integer, Double>>> rows(static_cast<size_t>(nodes()) + 1);
        for (const auto& [a, b] : edges) {
            rows[static_cast<size_t>(a)].emplace_back(b, -1.0);
            rows[static_cast<size_t>(b)].emplace_back(a, -1.0);
        }
        for (int i = 1; i <= nodes(); ++i) {
            auto& r = rows[static_cast<size_t>(i)];
            r.emplace_back(i, static_cast<Double>(r.size()) + 0.1);
            std::sort(r.begin(), r.end());
        }
        return rows;
    }
    /// The edge matrix in the given edge numbering (number[e] for edge e, from 1).
    Eigen::SparseMatrix<double> edgeMatrix(const std::vector<Integer>& number, Double sigma) const
    {
        std::map<std::pair<int, int>, int> id;
        for (int e = 0; e < edgeCount(); ++e) id[edges[static_cast<size_t>(e)]] = number[static_cast<size_t>(e)] - 1;
        std::vector<Eigen::Triplet<double>> t;
        for (int e = 0; e < edgeCount(); ++e) t.emplace_back(e, e, sigma);
        for (int y = 0; y + 1 < n; ++y)
            for (int x = 0; x + 1 < n; ++x) {
                const int i = y * n + x + 1;
                const int cell[4] = {id[{i, i + 1}], id[{i + 1, i + n + 1}], id[{i + n, i + n + 1}], id[{i, i + n}]};
                const double sign[4] = {1, 1, -1, -1};
                for (int a = 0; a < 4; ++a)
                    for (int b = 0; b < 4; ++b) t.emplace_back(cell[a], cell[b], sign[a] * sign[b]);
            }
        Eigen::SparseMatrix<double> m(edgeCount(), edgeCount());
        m.setFromTriplets(t.begin(), t.end());
        return m;
    }
};

}  // namespace

TEST_F(BlockFrontEndTest, EdgeElementSystemAgreesWithADirectSolve)
{
    const EdgeGrid grid(24);
    const Integer nodes = grid.nodes(), w = grid.edgeCount();
    WhitneyOutBack fe(nodes, 0, 0, 0, w, 1);
    fe.Init(1);
    SMOOTHING_TYPE = 1;
    EPS_MAT = 0.5;
    EPS_PCG = 1e-10;
    MAX_NUMBER_ITER = 300;
    // The nodal problem is coarsened by aggregation, so that every coarse edge joins two
    // aggregates.
    INTERPOLATION = 4;
    fe.Create();
    EXPECT_EQ(SMOOTHING_TYPE, 3);
    EXPECT_EQ(EPS_MAT, 0.0);
    const auto rows = grid.nodalRows();
    for (Integer i = 1; i <= nodes; ++i) {
        std::vector<Integer> pos;
        std::vector<Double> val;
        for (const auto& [c, v] : rows[static_cast<size_t>(i)]) pos.push_back(c), val.push_back(v);
        fe.GetMatrixRow(i, static_cast<Integer>(pos.size()), pos.data(), val.data(), 2, 1);
    }
    // Edge numbers from the nodal pattern; the triples name the edges nodes + 1 ... .
    std::vector<Integer> n2e, number(static_cast<size_t>(w) + 1);
    for (int e = 0; e < w; ++e) {
        n2e.push_back(grid.edges[static_cast<size_t>(e)].second);
        n2e.push_back(grid.edges[static_cast<size_t>(e)].first);
        n2e.push_back(nodes + e + 1);
    }
    fe.RenumberDOF(number.data(), n2e.data(), 0);
    std::vector<Integer> numbering(number.begin() + 1, number.end());
    std::vector<Integer> sorted = numbering;
    std::sort(sorted.begin(), sorted.end());
    for (Integer e = 1; e <= w; ++e) ASSERT_EQ(sorted[static_cast<size_t>(e - 1)], e);
    const Eigen::SparseMatrix<double> a = grid.edgeMatrix(numbering, 0.01);
    Eigen::SparseMatrix<double, Eigen::RowMajor> ar = a;
    for (Integer r = 1; r <= w; ++r) {
        std::vector<Integer> pos;
        std::vector<Double> val;
        for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(ar, r - 1); it; ++it)
            pos.push_back(static_cast<Integer>(it.col()) + 1), val.push_back(it.value());
        fe.GetMatrixRow(r, static_cast<Integer>(pos.size()), pos.data(), val.data(), 1, 1);
    }
    // The edge matrix is stored with its diagonal raised by 1 %.
    Eigen::SparseMatrix<double> stored = a;
    for (int e = 0; e < w; ++e) stored.coeffRef(e, e) *= 1.01;
    Eigen::VectorXd x = Eigen::VectorXd::LinSpaced(w, 1, 2), y(w);
    fe.ApplyMatrix(x.data(), y.data(), 1);
    EXPECT_LT((y - stored * x).norm(), 1e-12 * y.norm());
    fe.ConstructMatrixHierarchy();
    EXPECT_GT(fe.GetSetup().ahier.size, 1);
    Eigen::VectorXd f = Eigen::VectorXd::LinSpaced(w, -1, 1), u = Eigen::VectorXd::Zero(w);
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> direct(stored);
    const Eigen::VectorXd exact = direct.solve(f);
    EXPECT_EQ(fe.SolveDiffRHS(f.data(), u.data(), 1), 0);
    EXPECT_LT((f - exact).norm(), 1e-6 * exact.norm());
}

TEST_F(BlockFrontEndTest, FreeFunctionsCreateEachFrontEnd)
{
    struct Case {
        int mtype;
        const char* line;
    };
    for (const Case& c : {Case{1, "+++ USING SPARSE OUTBACK\n"}, Case{2, "+++ USING BLOCK OUTBACK\n"},
                          Case{3, "+++ USING WHITNEY OUTBACK\n"}}) {
        testing::internal::CaptureStdout();
        SetSize(4, 2, 0, 1, 0, 3, c.mtype, 1, 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        OutBack* fe = CurrentFrontEnd();
        ASSERT_NE(fe, nullptr);
        EXPECT_EQ(dynamic_cast<BlockOutBack*>(fe) != nullptr, c.mtype == 2);
        EXPECT_EQ(dynamic_cast<WhitneyOutBack*>(fe) != nullptr, c.mtype == 3);
        // Any other matrix type leaves the front end as it was and prints nothing.
        testing::internal::CaptureStdout();
        SetSize(4, 2, 0, 1, 0, 3, 4, 1, 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(CurrentFrontEnd(), fe);
    }
    CleanUp();
    // A block system through the free functions: [[B, -I], [-I, B]], B = [[4, 1], [1, 4]],
    // component 2 of node 2 held at 1.
    SetSize(2, 2, 0, 1, 0, 0, 2, 1, 0, 0);
    Init();
    Create();
    int p1[] = {0, 1, 2}, p2[] = {0, 2, 1};
    double v[] = {0, 4, 1, 1, 4, -1, 0, 0, -1};
    SetMatrixRow(1, 2, p1, v, 1);
    SetMatrixRow(2, 2, p2, v, 1);
    SetDirichlet(1, 2, 2, 1.0);
    SetCount();
    ConstructMatrixHierarchy();
    double f[] = {0, 1, 0, 0, 0}, u[] = {0, 0, 0, 0, 0};
    EXPECT_EQ(SolveDiffRHS(f, u), 0);
    Eigen::Matrix4d m;
    m << 4, 1, -1, 0, 1, 4, 0, -1, -1, 0, 4, 1, 0, -1, 1, 4;
    // Rows 1 to 3 hold with x4 = 1.
    const Eigen::Vector3d rest = m.topLeftCorner(3, 3).lu().solve(Eigen::Vector3d(1, 1, -1));
    EXPECT_NEAR(f[1], rest(0), 1e-9);
    EXPECT_NEAR(f[2], rest(1), 1e-9);
    EXPECT_NEAR(f[3], rest(2), 1e-9);
    EXPECT_NEAR(f[4], 1.0, 1e-9);
    CleanUp();
}

TEST_F(BlockFrontEndTest, MatrixServices)
{
    // Rows given out of column order are sorted, with their diagonal recorded.
    Probe<SparseOutBack> fe(3, 0, 1, 2, 1, 0);
    fe.Init(1);
    ELEMENT_PRECOND = 0;
    fe.Create();
    Integer pos[] = {3, 1, 2};
    Double val[] = {-1, -2, 5};
    fe.GetMatrixRow(2, 3, pos, val, 1, 1);
    fe.SortMatrix();
    EXPECT_EQ(fe.system()->Pos(2, 1), 1);
    EXPECT_EQ(fe.system()->Pos(2, 3), 3);
    EXPECT_EQ(fe.system()->Get(2, 2), 5);
    EXPECT_EQ(fe.system()->GetDiagPos(2), 2);
    // Constraints reach the assembled matrix; a larger Dirichlet list takes more points.
    Integer cm[] = {1, 3};
    Double cf[] = {0.5, 0.5};
    fe.GetConstraint(cm, cf, 1);
    EXPECT_EQ(fe.system()->ConstraintCount(), 2);
    fe.SetDirichletSize(2, 1);
    fe.GetDirichlet(2, 3, 1, 1.0, 1);
    testing::internal::CaptureStdout();
    fe.PrintGraph();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "... no auxillary matrix available for printing\n");

    // The nodal matrix of an edge front end without its zero entries.
    WhitneyOutBack edges(2, 0, 0, 0, 1, 1);
    edges.Init(1);
    edges.Create();
    Integer p[] = {1, 2};
    Double v1[] = {2, 0}, v2[] = {-1, 2};
    edges.GetMatrixRow(1, 2, p, v1, 2, 1);
    edges.GetMatrixRow(2, 2, p, v2, 2, 1);
    edges.UpdateAuxMat();
    testing::internal::CaptureStdout();
    edges.PrintGraph();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** row number 1\n1 \n*** row number 2\n1 2 \n");
}

TEST_F(BlockFrontEndTest, EdgeNumbers)
{
    // A 2 x 2 node square: the lower entries of the nodal rows number the edges.
    WhitneyOutBack fe(4, 0, 0, 0, 4, 1);
    fe.Init(1);
    fe.Create();
    const std::vector<std::vector<Integer>> rows = {{1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
    for (Integer i = 1; i <= 4; ++i) {
        std::vector<Double> val(3, -1.0);
        fe.GetMatrixRow(i, 3, const_cast<Integer*>(rows[static_cast<size_t>(i - 1)].data()), val.data(), 2, 1);
    }
    // Triples (node, node, edge index), edge indices after the four nodes.
    Integer n2e[] = {4, 3, 8, 1, 2, 5, 3, 1, 6, 2, 4, 7};
    std::vector<Integer> r(5, 0);
    fe.RenumberDOF(r.data(), n2e, 0);
    EXPECT_EQ(r, (std::vector<Integer>{0, 1, 2, 3, 4}));
    // The same grid as 2 x 2 x 1: x edges (1-2, 3-4) first, then the y edges.
    std::vector<Integer> mafia(5, 0);
    fe.RenumberMAFIA(mafia.data(), 2, 2, 1);
    EXPECT_EQ(mafia, (std::vector<Integer>{0, 1, 4, 2, 3}));
}
