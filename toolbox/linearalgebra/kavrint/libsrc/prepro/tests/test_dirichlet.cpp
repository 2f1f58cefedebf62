/*
 * Tests how prescribed node values are built into a linear system by a penalty. A DirichletPoint
 * is filled with node, component and value, BuildIn adds the penalty to the matrix diagonal, and
 * the update methods write matching entries into the right-hand side or the start solution. The
 * results are compared with dense matrices, for scalar and block systems, along with the printed
 * list and the range checks.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/dirichlet_point.h"

using namespace RS_AMG;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

class DirichletTest : public AmgTest {};

// Rows and positions count from 1 in the sparse matrix and from 0 in the dense one. Entries are
// added up, so a column stored twice in a row would show its sum.
MatrixXd toDense(const SparseMatrix& a)
{
    MatrixXd m = MatrixXd::Zero(a.GetSize(), a.GetSize());
    for (Integer i = 1; i <= a.GetSize(); ++i)
        for (Integer p = 1; p <= a.GetRowSize(i); ++p) m(i - 1, a.Pos(i, p) - 1) += a.Get(i, p);
    return m;
}

TEST_F(DirichletTest, EmptyListChangesNothing)
{
    const MatrixXd m = spdMatrix(5, 1);
    auto a = sparseFrom(m);
    DirichletPoint dp(0);
    dp.BuildIn(*a);
    std::vector<Double> f(5, 3), u(5, 4);
    dp.UpdateRHS(f.data(), 1, 1);
    dp.UpdateStartSol(u.data(), 1, 1);
    EXPECT_EQ(toDense(*a), m);
    EXPECT_EQ(f, std::vector<Double>(5, 3));
    EXPECT_EQ(u, std::vector<Double>(5, 4));
}

TEST_F(DirichletTest, PenaltyAndVectors)
{
    const MatrixXd m = spdMatrix(9, 2);
    auto a = sparseFrom(m);
    DirichletPoint dp(1);
    dp.SetDirichlet(1, 7, 1, 2.5);
    std::vector<Double> f(9, 1), u(9, 0);
    dp.UpdateStartSol(u.data(), 1, 1);
    EXPECT_EQ(u[6], 2.5);  // node 7 with offset 1
    dp.BuildIn(*a);
    MatrixXd expected = m;
    // The expected penalty is the largest diagonal entry times 1e14, added to the diagonal of node
    // 7 alone.
    expected(6, 6) += m.diagonal().maxCoeff() * 1e14;
    EXPECT_EQ(toDense(*a), expected);
    // Filled after BuildIn: the entry must match the penalised diagonal for the solution to come
    // out as 2.5.
    dp.UpdateRHS(f.data(), 1, 1);
    // The penalised system keeps the prescribed value at the point.
    const VectorXd x = toDense(*a).ldlt().solve(Eigen::Map<VectorXd>(f.data(), 9));
    EXPECT_NEAR(x(6), 2.5, 1e-12);
    // Replaces only the value; node 7 and component 1 stay, as the query below confirms.
    dp.Update(1, 0);
    dp.UpdateRHS(f.data(), 1, 1);
    EXPECT_EQ(f[6], 0);
    Integer node, comp;
    Double value;
    dp.GetDirichlet(1, &node, &comp, &value);
    EXPECT_EQ(node, 7);
    EXPECT_EQ(comp, 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(dp.GetNode(1), 7);
    dp.UpdateSolution(f.data(), 1, 1);
    EXPECT_EQ(f[6], 0);
}

// The largest diagonal entry is 0 here, so there is nothing to scale a penalty with and the matrix
// must stay as it was.
TEST_F(DirichletTest, NoPositiveDiagonalAddsNothing)
{
    MatrixXd m(2, 2);
    m << -1, 0.5, 0.5, 0;
    auto a = sparseFrom(m);
    DirichletPoint dp(1);
    dp.SetDirichlet(1, 2, 1, 1);
    dp.BuildIn(*a);
    EXPECT_EQ(toDense(*a), m);
}

TEST_F(DirichletTest, BlockPenaltyOnTheComponent)
{
    MATRIX_TYPE = 2;
    BlockMatrix a(2, 2);
    // Index 0 is unused in these arrays, while Fetch counts from 0: the -6 is d2[4] here and entry
    // 3 there.
    Double d1[5] = {0, 4, 1, 1, 3}, d2[5] = {0, 2, 0, 0, -6}, off[5] = {0, -1, 0, 0, -1};
    a.SetRowSize(1, 2);
    a.SetValue(1, 1, d1);
    a.SetValue(1, 2, off);
    a.SetRowSize(2, 2);
    a.SetValue(2, 1, off);
    a.SetValue(2, 2, d2);
    DirichletPoint dp(1);
    dp.SetDirichlet(1, 2, 2, 1);
    dp.BuildIn(a);
    EXPECT_EQ(a.Fetch(2, 2)[3], -6 + 6 * 1e14);  // largest block maximum is 6
    EXPECT_EQ(a.Fetch(2, 2)[0], 2);
    std::vector<Double> f(5, 0);
    dp.UpdateRHS(f.data(), 2, 0);
    // Node 2, component 2 with two components per node and offset 0 is index (2 - 1) * 2 + 2 = 4.
    // The entry is the penalised diagonal times the value 1.
    EXPECT_EQ(f[4], -6 + 6 * 1e14);
}

TEST_F(DirichletTest, PrintWritesTheList)
{
    DirichletPoint dp(2);
    dp.SetDirichlet(1, 3, 1, 0);
    dp.SetDirichlet(2, 9, 1, 0);
    dp.Print();
    EXPECT_EQ(readBytes(folder / "poisson.dir"), "2\n1 3\n2 9\n");
    // DEFINITE selects the file name; the contents stay the same.
    DEFINITE = 1;
    dp.Print();
    EXPECT_EQ(readBytes(folder / "whitney.dir"), "2\n1 3\n2 9\n");
}

TEST_F(DirichletTest, NumbersAreRangeChecked)
{
    DirichletPoint dp(1);
    EXPECT_EQ(FatalReport([&] { dp.SetDirichlet(2, 1, 1, 0); }),
              "... Dirichlet number 2 outside 1..1\n... exit in RS_AMG::DirichletPoint::SetDirichlet\n");
    EXPECT_EQ(FatalReport([&] { dp.SetDirichlet(1, 0, 1, 0); }),
              "... node number 0 outside 1..2147483647\n... exit in RS_AMG::DirichletPoint::SetDirichlet\n");
    EXPECT_EQ(FatalReport([&] { dp.Update(0, 0); }),
              "... Dirichlet number 0 outside 1..1\n... exit in RS_AMG::DirichletPoint::Update\n");
    // Node 4 is accepted here, as the matrix size is known only in BuildIn, which must then refuse
    // it for 3 rows.
    dp.SetDirichlet(1, 4, 1, 0);
    auto a = sparseFrom(spdMatrix(3, 1));
    EXPECT_EQ(FatalReport([&] { dp.BuildIn(*a); }),
              "... Dirichlet node 4 outside 1..3\n... exit in RS_AMG::DirichletPoint::BuildIn\n");
}

}  // namespace
