// Block systems: the block strength graph, block inverses, the block interpolation and
// the block Galerkin product.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_inverse.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_node.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_prolongation.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/sparse_node.h"

#include <Eigen/Dense>

#include <vector>

using namespace RS_AMG;

namespace {

/// The block matrix of the dense m (n t x n t) with block size t: the non-zero blocks and
/// the diagonal, rows in column order, with the inverted diagonal blocks stored.
std::unique_ptr<BlockMatrix> blockFrom(const Eigen::MatrixXd& m, int t)
{
    const int n = static_cast<int>(m.rows()) / t;
    auto a = std::make_unique<BlockMatrix>(n, t);
    // SetValue takes its values from index 1, so block has one element more than inverse, which
    // CalcBlockInverse fills from index 0.
    std::vector<Double> block(static_cast<size_t>(t * t) + 1), inverse(static_cast<size_t>(t * t));
    for (int i = 0; i < n; ++i) {
        a->SetRowSize(i + 1, 0);
        for (int j = 0; j < n; ++j) {
            const Eigen::MatrixXd b = m.block(i * t, j * t, t, t);
            // A zero diagonal block is still stored, because Fetch(i + 1, i + 1) below needs it.
            // Zero blocks elsewhere are left out of the row.
            if (i != j && b.isZero()) continue;
            for (int k = 0; k < t * t; ++k) block[static_cast<size_t>(k) + 1] = b(k / t, k % t);
            a->SetValue(i + 1, j + 1, block.data());
        }
        CalcBlockInverse(a->Fetch(i + 1, i + 1), inverse.data(), t);
        a->SetInv(i + 1, inverse.data());
    }
    return a;
}

/// A block system: the scalar matrix s coupled through the SPD t x t matrix c, plus a
/// small block-diagonal shift that keeps it definite.
Eigen::MatrixXd kron(const Eigen::MatrixXd& s, const Eigen::MatrixXd& c)
{
    // Block (i, j) of the result is s(i, j) * c, so a 4 x 4 s and a 2 x 2 c give an 8 x 8 matrix.
    // If s and c are both symmetric positive definite, so is the product.
    const int n = static_cast<int>(s.rows()), t = static_cast<int>(c.rows());
    Eigen::MatrixXd m(n * t, n * t);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m.block(i * t, j * t, t, t) = s(i, j) * c;
    return m;
}

// Tridiagonal with 2 on the diagonal and 0.5 beside it. The off-diagonal entries of a row add up
// to at most 1, less than 2, so the symmetric matrix is positive definite for any block size.
Eigen::MatrixXd coupling(int t)
{
    Eigen::MatrixXd c = Eigen::MatrixXd::Identity(t, t) * 2;
    for (int k = 0; k + 1 < t; ++k) c(k, k + 1) = c(k + 1, k) = 0.5;
    return c;
}

/// Splitting and block interpolation of one level.
struct BlockLevel {
    std::unique_ptr<BlockMatrix> a;
    std::unique_ptr<BlockNode> node;
    std::unique_ptr<BlockProlongation> p;
    int t;
    BlockLevel(const Eigen::MatrixXd& m, int bs) : t(bs)
    {
        // The order is fixed: the strength graph feeds the splitting, MakeSplitting fills rsw, and
        // only then can the interpolation be constructed from rsw and calculated. Control values
        // such as INTERPOLATION must be set before a BlockLevel is made.
        a = blockFrom(m, bs);
        node = std::make_unique<BlockNode>(a->GetSize());
        std::vector<Integer> rsw(static_cast<size_t>(a->GetSize()) + 1, 0);
        Integer split = 0;
        node->SetNeighbour(*a);
        node->MakeSplitting(&split, rsw.data(), 0);
        p = std::make_unique<BlockProlongation>(a->GetSize(), bs, rsw.data());
        p->Calc(*a, *node, nullptr);
    }
    Eigen::MatrixXd denseP() const
    {
        Eigen::MatrixXd P = Eigen::MatrixXd::Zero(a->GetSize() * t, node->GetCSize() * t);
        std::vector<Double> x(static_cast<size_t>(t * t) + 1);
        for (Integer i = 1; i <= a->GetSize(); ++i)
            for (Integer J = 1; J <= node->GetCSize(); ++J) {
                // x is reused for each pair, so GetBlock has to overwrite it also where row i has
                // no coupling to J. Values start at x[1] and run by rows: for t = 2, k = 2 lands
                // in row 1, column 0 of the block.
                p->GetBlock(i, J, x.data());
                for (int k = 0; k < t * t; ++k) P((i - 1) * t + k / t, (J - 1) * t + k % t) = x[static_cast<size_t>(k) + 1];
            }
        return P;
    }
    Eigen::MatrixXd coarse() const
    {
        BlockMatrix ah(node->GetCSize(), t);
        p->CoarseMatrix(*a, ah);
        const int n = ah.GetSize();
        Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n * t, n * t);
        for (Integer i = 1; i <= n; ++i)
            for (Integer l = 1; l <= ah.GetRowSize(i); ++l) {
                // Columns must rise strictly, which also rules out a block stored twice; the copy
                // into m would hide such a duplicate.
                if (l > 1) {
                    EXPECT_LT(ah.Pos(i, l - 1), ah.Pos(i, l));
                }
                // Get counts the values of the whole row from 1: with t = 2, the second block
                // takes positions 5 to 8.
                const Integer j = ah.Pos(i, l);
                for (int k = 0; k < t * t; ++k)
                    m((i - 1) * t + k / t, (j - 1) * t + k % t) = ah.Get(i, (l - 1) * t * t + k + 1);
            }
        return m;
    }
};

// Five-point grid matrix in which point (x, y) has row y * n + x, so (3, 2) on an 8 x 8 grid is
// row 19. A row has at most four entries of -1, so the 4.2 passed by the tests makes it strictly
// diagonally dominant.
Eigen::MatrixXd laplace2d(int n, Double diagonal)
{
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n * n, n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int i = y * n + x;
            m(i, i) = diagonal;
            if (x > 0) m(i, i - 1) = -1;
            if (x + 1 < n) m(i, i + 1) = -1;
            if (y > 0) m(i, i - n) = -1;
            if (y + 1 < n) m(i, i + n) = -1;
        }
    return m;
}

}  // namespace

class BlockAmgTest : public AmgTest {};

TEST_F(BlockAmgTest, StrengthRules)
{
    // Block row 1 couples to rows 2 and 3 through blocks of norm g2 and g3; every
    // diagonal block has norm 4.
    struct Case {
        const char* name;
        Integer coarsening;
        Double alpha, epsMat, g2, g3;
        std::vector<Integer> neighbours, strong;
    };
    // In the first case 0.25 * 4 = 1 equals g2, so row 2 drops out. In the third, 0.6 * 2 = 1.2
    // separates g2 = 1 from g3 = 2, and in the last 0.3 * 4 = 1.2 does so against the diagonal.
    const std::vector<Case> cases = {
        {"norm equal to EPS_MAT times the diagonal is no neighbour", 1, 0.25, 0.25, 1.0, 2.0, {3}, {3}},
        {"equal norms are all strong", 1, 1.0, 1e-12, 1.0, 1.0, {2, 3}, {2, 3}},
        {"strong relative to the largest coupling", 1, 0.6, 1e-12, 1.0, 2.0, {2, 3}, {3}},
        {"mode 2 marks nothing strong", 2, 0.25, 1e-12, 1.0, 2.0, {2, 3}, {}},
        {"mode 3 against the diagonal norms", 3, 0.3, 1e-12, 1.0, 2.0, {2, 3}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COARSENING = c.coarsening;
        ALPHA = c.alpha;
        EPS_MAT = c.epsMat;
        Eigen::MatrixXd m = Eigen::MatrixXd::Zero(6, 6);
        for (int i = 0; i < 3; ++i) m.block(2 * i, 2 * i, 2, 2) = Eigen::Matrix2d::Identity() * 4;
        m.block(0, 2, 2, 2) << -c.g2, 0, 0, -c.g2 / 2;
        m.block(0, 4, 2, 2) << -c.g3, 0, 0, -c.g3 / 2;
        m.block(2, 0, 2, 2) = m.block(0, 2, 2, 2).transpose();
        m.block(4, 0, 2, 2) = m.block(0, 4, 2, 2).transpose();
        auto a = blockFrom(m, 2);
        BlockNode node(3);
        node.SetNeighbour(*a);
        const LocalSet& r = node.GetRecord(1);
        EXPECT_EQ(std::vector<Integer>(r.nh.begin() + 1, r.nh.begin() + 1 + r.acts), c.neighbours);
        EXPECT_EQ(std::vector<Integer>(r.s1.begin() + 1, r.s1.begin() + 1 + r.rize), c.strong);
        // COARSENING, ALPHA and EPS_MAT are global, so they are reset before the next case sets
        // its own.
        ResetControlValues();
    }
}

TEST_F(BlockAmgTest, EmptyRowsAndBlockSmoothers)
{
    BlockMatrix a(2, 2);
    a.SetRowSize(1, 0);
    a.SetRowSize(2, 0);
    EXPECT_EQ(FatalReport([&] { BlockNode(2).SetNeighbour(a); }),
              "... matrix is singular\n... exit in RS_AMG::BlockNode::SetNeighbour\n");
    BlockNode node(2);
    testing::internal::CaptureStdout();
    node.UpdateBlockSmooth(a);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Strong couple Block Smooth not implemented\n... RS_AMG::BlockNode::UpdateBlockSmooth\n");
    node.UpdateSplitting(a);  // no second pass for block systems
    for (Integer i = 1; i <= 2; ++i) EXPECT_EQ(node.GetType(i), kUndecided);
}

TEST_F(BlockAmgTest, BlockInverses)
{
    struct Case {
        int t;
        std::vector<Double> block, inverse;
    };
    // The 2 x 2 case has determinant 4 * 1 - 1 * 2 = 2, so its inverse is {1, -1, -2, 4} / 2.
    const std::vector<Case> cases = {
        {1, {4}, {0.25}},
        {2, {4, 1, 2, 1}, {0.5, -0.5, -1, 2}},
        {3, {1, 0, 0, 1, 1, 0, 1, 1, 1}, {1, 0, 0, -1, 1, 0, 0, -1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<Double> x(c.block.size());
        CalcBlockInverse(c.block.data(), x.data(), c.t);
        for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], c.inverse[k], 1e-15) << c.t << " " << k;
    }
    for (int t : {4, 6}) {
        const Eigen::MatrixXd m = spdMatrix(t, 5) + Eigen::MatrixXd::Constant(t, t, 0.1);
        Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> r = m, x(t, t);
        CalcBlockInverse(r.data(), x.data(), t);
        EXPECT_LT((x - m.inverse()).norm(), 1e-12) << t;
    }
    // In the 2 x 2 and 3 x 3 entries the second row is twice the first. The 4 x 4 entry swaps the
    // first two unknowns and has determinant -1; with 0 as its first pivot it is expected to give
    // the same report.
    for (const std::vector<Double>& singular : {std::vector<Double>{0}, {1, 2, 2, 4}, {1, 2, 3, 2, 4, 6, 0, 0, 1},
                                                 {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}) {
        const int t = singular.size() == 1 ? 1 : singular.size() == 4 ? 2 : singular.size() == 9 ? 3 : 4;
        std::vector<Double> x(singular.size());
        EXPECT_EQ(FatalReport([&] { CalcBlockInverse(singular.data(), x.data(), t); }),
                  "... singular matrix\n... exit in RS_AMG::BlockProlongation::Calc\n")
            << t;
    }
}

TEST_F(BlockAmgTest, BlockSizeOneReproducesScalarModesTwoAndThree)
{
    const Eigen::MatrixXd m = laplace2d(8, 4.2);
    for (Integer mode : {2, 3}) {
        SCOPED_TRACE(mode);
        INTERPOLATION = mode;
        BlockLevel block(m, 1);
        // The scalar path repeats BlockLevel's steps with the sparse classes. With t = 1 each
        // block is a single number, so node types, coarse count and weights have to agree one by
        // one.
        auto a = sparseFrom(m);
        SparseNode node(a->GetSize());
        std::vector<Integer> rsw(static_cast<size_t>(a->GetSize()) + 1, 0);
        Integer split = 0;
        node.SetNeighbour(*a);
        node.MakeSplitting(&split, rsw.data(), 0);
        SparseProlongation p(a->GetSize(), rsw.data());
        p.Calc(*a, node, nullptr);
        // A mismatch stops the test here, as the loops below use one coarse count for both P and
        // p.
        ASSERT_EQ(node.GetCSize(), block.node->GetCSize());
        const Eigen::MatrixXd P = block.denseP();
        for (Integer i = 1; i <= a->GetSize(); ++i) {
            EXPECT_EQ(node.GetType(i), block.node->GetType(i));
            for (Integer J = 1; J <= node.GetCSize(); ++J) EXPECT_NEAR(P(i - 1, J - 1), p.Get(i, J), 1e-15);
        }
    }
}

TEST_F(BlockAmgTest, InterpolationModes)
{
    // Fine block row 4 couples to the coarse rows 1, 2, 3 only.
    Eigen::MatrixXd s(4, 4);
    // Rows 1 to 3 have no couplings among themselves, so they can all be coarse. The couplings of
    // row 4 add up in magnitude to its diagonal, 6.
    s << 6, 0, 0, -1, 0, 6, 0, -2, 0, 0, 6, -3, -1, -2, -3, 6;
    const Eigen::MatrixXd c = coupling(2), m = kron(s, c);
    struct Case {
        Integer mode;
        std::vector<Double> weights;  // P_4J = w_J I
    };
    // Couplings over the diagonal give 1/6, 2/6 and 3/6. Dividing by the sum of the couplings
    // gives the same numbers, since 1 + 2 + 3 = 6, so modes 1 and 2 share their weights here,
    // while mode 3 weighs the three coarse rows equally. The factor c cancels, which leaves
    // multiples of the identity.
    const std::vector<Case> cases = {{1, {1.0 / 6, 2.0 / 6, 3.0 / 6}}, {2, {1.0 / 6, 2.0 / 6, 3.0 / 6}}, {3, {1.0 / 3, 1.0 / 3, 1.0 / 3}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        INTERPOLATION = k.mode;
        auto a = blockFrom(m, 2);
        // Node 1 is picked first and node 4, its strong dependent, becomes fine.
        BlockNode node(4);
        std::vector<Integer> rsw(5, 0);
        Integer split = 0;
        node.SetNeighbour(*a);
        node.MakeSplitting(&split, rsw.data(), 0);
        ASSERT_TRUE(node.IsFine(4));
        BlockProlongation p(4, 2, rsw.data());
        p.Calc(*a, node, nullptr);
        std::vector<Double> x(5);
        for (Integer j = 1; j <= 3; ++j) {
            // CoarseNodeNumber turns the fine row j into its coarse column, so the check does not
            // depend on the order in which the splitting numbers the coarse nodes.
            p.GetBlock(4, node.CoarseNodeNumber(j), x.data());
            EXPECT_NEAR(x[1], k.weights[static_cast<size_t>(j - 1)], 1e-14);
            EXPECT_NEAR(x[4], k.weights[static_cast<size_t>(j - 1)], 1e-14);
            EXPECT_NEAR(x[2], 0, 1e-14);
        }
    }
}

TEST_F(BlockAmgTest, GalerkinProductEqualsDensePtAP)
{
    for (Integer mode : {1, 2, 3}) {
        for (int t : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(t));
            INTERPOLATION = mode;
            const Eigen::MatrixXd m = kron(laplace2d(6, 4.2), coupling(t));
            BlockLevel level(m, t);
            const Eigen::MatrixXd P = level.denseP();
            EXPECT_LT((level.coarse() - P.transpose() * m * P).norm(), 1e-12 * m.norm());
            // Mult and MultT apply P and its transpose.
            const Eigen::VectorXd uc = Eigen::VectorXd::LinSpaced(P.cols(), -1, 2), uf = Eigen::VectorXd::LinSpaced(P.rows(), 3, 1);
            BlockVector coarse(level.node->GetCSize(), t), fine(level.a->GetSize(), t);
            copyInto(uc, coarse);
            level.p->Mult(coarse, fine);
            EXPECT_LT((toEigen(fine) - P * uc).norm(), 1e-12);
            copyInto(uf, fine);
            // coarse still holds uc from the first check; it is reset so that old values cannot
            // count in the result of MultT.
            coarse.Init();
            level.p->MultT(fine, coarse);
            EXPECT_LT((toEigen(coarse) - P.transpose() * uf).norm(), 1e-12);
        }
    }
}

TEST_F(BlockAmgTest, DegenerateInterpolations)
{
    // A singular sum of coarse couplings in mode 2.
    INTERPOLATION = 2;
    Eigen::MatrixXd s(2, 2);
    s << 4, -1, -1, 4;
    Eigen::MatrixXd m = kron(s, Eigen::Matrix2d::Identity());
    // Block (2, 1) is the only coupling of row 2 to the coarse node 1, and diag(-1, 0) has
    // determinant 0, so the sum of coarse couplings cannot be inverted. The diagonal blocks stay 4
    // times the identity, so blockFrom can still invert them.
    m.block(2, 0, 2, 2) << -1, 0, 0, 0;
    auto a = blockFrom(m, 2);
    BlockNode node(2);
    std::vector<Integer> rsw(3, 0);
    Integer split = 0;
    node.SetNeighbour(*a);
    node.MakeSplitting(&split, rsw.data(), 0);
    ASSERT_TRUE(node.IsCoarse(1) && node.IsFine(2));
    EXPECT_EQ(FatalReport([&] { BlockProlongation(2, 2, rsw.data()).Calc(*a, node, nullptr); }),
              "... singular matrix\n... exit in RS_AMG::BlockProlongation::Calc\n");
    // Mode 4 gives an operator without entries and a coarse matrix with empty rows.
    INTERPOLATION = 4;
    // The matrix is of the same kind as in the product test, so the empty rows come from the mode
    // and not from the data.
    BlockLevel level(kron(laplace2d(4, 4.2), coupling(2)), 2);
    for (Integer i = 1; i <= level.a->GetSize(); ++i) EXPECT_EQ(level.p->GetRowSize(i), 0);
    BlockMatrix ah(level.node->GetCSize(), 2);
    level.p->CoarseMatrix(*level.a, ah);
    for (Integer i = 1; i <= ah.GetSize(); ++i) EXPECT_EQ(ah.GetRowSize(i), 0);
}

TEST_F(BlockAmgTest, PrintFollowsTheSlotOrder)
{
    SHOW_DISPLAY = 2;
    const Integer rsw[] = {0, 2};
    BlockProlongation p(1, 1, rsw);
    const Double v3[] = {0, 3}, v1[] = {0, 1};
    // Column 3 goes in before column 1 and the expected text keeps that order, so Print does not
    // list by ascending column. Each value equals its column number, which makes the two lines
    // alike.
    p.InsertSort(1, 3, v3);
    p.InsertSort(1, 1, v1);
    p.Print();
    EXPECT_EQ(OutputLog(), "$$$ ----------- prolongation operator ----------- $$$\n"
                           "... 1double values belong to one node\n*** point 1\n3,1,\n3,1,\n\n");
}
