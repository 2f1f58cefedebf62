// Interpolation weights, the linked rows of P and the Galerkin coarse matrix.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/prolongation.h"
#include "toolbox/linearalgebra/kavrint/libsrc/setup/sparse_node.h"

#include <Eigen/Dense>

#include <vector>

using namespace RS_AMG;

namespace {

// Five-point matrix of an n x n grid with unknown (x, y) in row y * n + x, so n = 7 gives 49 rows.
// The diagonal 4.2 exceeds the at most four couplings of -1, which keeps the matrix strictly
// diagonally dominant and positive definite.
Eigen::MatrixXd laplace2d(int n)
{
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n * n, n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int i = y * n + x;
            m(i, i) = 4.2;
            if (x > 0) m(i, i - 1) = -1;
            if (x + 1 < n) m(i, i + 1) = -1;
            if (y > 0) m(i, i - n) = -1;
            if (y + 1 < n) m(i, i + n) = -1;
        }
    return m;
}

/// Splitting and interpolation of one level.
struct Level {
    std::unique_ptr<SparseMatrix> a;
    std::unique_ptr<SparseNode> node;
    std::unique_ptr<SparseProlongation> p;
    // Runs one level's setup in its required order: the neighbour lists feed the splitting, and
    // the splitting supplies both the row capacities and the coarse numbers that P is built from.
    explicit Level(const Eigen::MatrixXd& m)
    {
        a = sparseFrom(m);
        node = std::make_unique<SparseNode>(a->GetSize());
        // Nodes count from 1, so slot 0 is spare and rsw[i] belongs to row i of P.
        std::vector<Integer> rsw(static_cast<size_t>(a->GetSize()) + 1, 0);
        Integer split = 0;
        node->SetNeighbour(*a);
        node->MakeSplitting(&split, rsw.data(), 0);
        if (split) node->UpdateSplitting(*a);
        // Mode 4 also needs the aggregate index, which refers to coarse node numbers and so has to
        // wait until the splitting is final.
        if (INTERPOLATION == 4) node->SetIndex();
        p = std::make_unique<SparseProlongation>(a->GetSize(), rsw.data());
        p->Calc(*a, *node, nullptr);
    }
    Eigen::MatrixXd denseP() const
    {
        // Rows and columns of P count from 1 and are shifted to Eigen's 0-based indices here. A
        // column the row does not hold stays 0.
        Eigen::MatrixXd P = Eigen::MatrixXd::Zero(a->GetSize(), node->GetCSize());
        for (Integer i = 1; i <= a->GetSize(); ++i) p->ForEach(i, [&](Integer J, Double w) { P(i - 1, J - 1) = w; });
        return P;
    }
    Eigen::MatrixXd coarse() const
    {
        SparseMatrix ah(node->GetCSize(), 0);
        p->CoarseMatrix(*a, ah);
        Eigen::MatrixXd m = Eigen::MatrixXd::Zero(ah.GetSize(), ah.GetSize());
        for (Integer i = 1; i <= ah.GetSize(); ++i)
            for (Integer l = 1; l <= ah.GetRowSize(i); ++l) {
                if (l > 1) {
                    // Strictly rising positions also rule out a repeated column, so the plain
                    // assignment below cannot drop a contribution.
                    EXPECT_LT(ah.Pos(i, l - 1), ah.Pos(i, l));
                }
                m(i - 1, ah.Pos(i, l) - 1) = ah.Get(i, l);
            }
        return m;
    }
};

}  // namespace

class ProlongationTest : public AmgTest {};

TEST_F(ProlongationTest, LinkedRowsKeepColumnOrder)
{
    // Row 1 is given a planned size of 0, so the insertions below all have to make room beyond it.
    const Integer none[] = {0, 0};
    SparseProlongation p(1, none);
    // Column 5 comes twice, and its weights add up to 1 + 0.5 = 1.5 in a single entry. The arrival
    // order 5, 2, 9 has to be read back as 2, 5, 9.
    for (auto [j, w] : std::vector<std::pair<Integer, Double>>{{5, 1}, {2, 2}, {9, 3}, {5, 0.5}}) p.InsertSort(1, j, w);
    std::vector<Integer> cols;
    std::vector<Double> weights;
    p.ForEach(1, [&](Integer j, Double w) {
        cols.push_back(j);
        weights.push_back(w);
    });
    EXPECT_EQ(cols, (std::vector<Integer>{2, 5, 9}));
    EXPECT_EQ(weights, (std::vector<Double>{2, 1.5, 3}));
    EXPECT_EQ(p.GetRowSize(1), 3);
    EXPECT_EQ(p.Get(1, 9), 3);
    EXPECT_EQ(p.Get(1, 4), 0);

    SPRow h, g;
    p.Insert(h, 3, 1);
    p.Insert(g, 1, 1);
    p.Insert(g, 3, 2);
    p.Insert(g, 7, 4);
    // Adds 0.5 * g to h: column 1 is new with 0.5, column 3 becomes 1 + 0.5 * 2 = 2, and column 7
    // is new with 0.5 * 4 = 2.
    p.SparseVecAdd(h, g, 0.5);
    std::vector<std::pair<Integer, Double>> merged;
    // ind[0] holds the slot of the first entry and ind[s] the slot after s, with 0 as the end
    // mark. Following the links gives column order whatever slots the entries occupy.
    for (Integer s = h.ind[0]; s; s = h.ind[static_cast<size_t>(s)]) merged.emplace_back(h.pos[s], h.val[s]);
    EXPECT_EQ(merged, (std::vector<std::pair<Integer, Double>>{{1, 0.5}, {3, 2}, {7, 2}}));
}

TEST_F(ProlongationTest, AFilledInterpolationTakesLaterInsertionsAsItsGrowingRowsDid)
{
    Level level(laplace2d(7));
    const Eigen::MatrixXd before = level.denseP();
    const Integer n = level.a->GetSize(), nc = level.node->GetCSize();
    Integer row = 0;  // a row of more than one entry, and a column it lacks
    for (Integer i = 1; i <= n && row == 0; ++i)
        if (level.p->GetRowSize(i) > 1) row = i;
    ASSERT_GT(row, 0);
    Integer missing = 1;
    while (before(row - 1, missing - 1) != 0) ++missing;
    ASSERT_LE(missing, nc);
    const SPRowView r = level.p->Row(row);
    // Both values are copied before the insertions, so the checks below compare with the row as it
    // was.
    const Integer acts = r.acts, first = r.pos[1];
    // An existing column only gains weight, while the missing column adds an entry; of the two
    // insertions just the second raises acts.
    level.p->InsertSort(row, first, 0.25);
    level.p->InsertSort(row, missing, -0.5);
    Eigen::MatrixXd expected = before;
    expected(row - 1, first - 1) += 0.25;
    expected(row - 1, missing - 1) = -0.5;
    EXPECT_EQ(level.denseP(), expected);
    const SPRowView grown = level.p->Row(row);
    EXPECT_EQ(grown.acts, acts + 1);
    EXPECT_EQ(grown.pos[static_cast<size_t>(acts) + 1], missing) << "the new entry takes the next slot";
    EXPECT_EQ(level.p->GetRowSize(row), acts + 1);
}

TEST_F(ProlongationTest, GalerkinProductEqualsDensePtAP)
{
    for (Integer mode : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(mode);
        INTERPOLATION = mode;
        for (const Eigen::MatrixXd& m : {laplace2d(7), spdMatrix(60, 11)}) {
            Level level(m);
            const Eigen::MatrixXd P = level.denseP();
            // In mode 4 the coarse matrix is expected to be half the Galerkin product; the other
            // modes give the product itself.
            const Double f = mode == 4 ? 0.5 : 1.0;
            EXPECT_LT((level.coarse() - f * P.transpose() * m * P).norm(), 1e-12 * m.norm());
            // Coarse rows interpolate with weight 1 from their own coarse node.
            for (Integer i = 1; i <= level.a->GetSize(); ++i)
                if (level.node->IsCoarse(i)) {
                    EXPECT_GE(level.p->Get(i, level.node->CoarseNodeNumber(i)), 1.0);
                }
        }
    }
}

TEST_F(ProlongationTest, InterpolationWeights)
{
    // Node 4 fine with coarse neighbours 1, 2, 3 and no fine neighbours.
    Eigen::MatrixXd m(4, 4);
    m << 6, 0, 0, -1, 0, 6, 0, -2, 0, 0, 6, -3, -1, -2, -3, 6;
    struct Case {
        Integer mode;
        std::vector<Double> weights;
    };
    // Row 4 has diagonal 6 and couplings -1, -2, -3. Modes 1 and 2 divide each coupling by the
    // diagonal, giving 1/6, 2/6, 3/6; modes 3 and 5 give the three coarse neighbours equal shares.
    // Both sets sum to 1.
    const std::vector<Case> cases = {
        {1, {1.0 / 6, 2.0 / 6, 3.0 / 6}},
        {2, {1.0 / 6, 2.0 / 6, 3.0 / 6}},
        {3, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {5, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        INTERPOLATION = c.mode;
        Level level(m);
        ASSERT_TRUE(level.node->IsFine(4));
        std::vector<Double> w;
        // Columns of P are coarse numbers, which follow the order of choice, so each weight is
        // looked up through its node's coarse number.
        for (Integer j = 1; j <= 3; ++j) w.push_back(level.p->Get(4, level.node->CoarseNodeNumber(j)));
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(w[k], c.weights[k], 1e-15);
    }
}

TEST_F(ProlongationTest, MixedSignCouplingsAreCarriedOnlyByOpposingOnes)
{
    // Coarse nodes 1, 2; fine node 3 couples to the fine node 4, whose couplings to the
    // coarse nodes have both signs (+1.5, -0.49) and nearly cancel a_34 = -1. Only the
    // negative one carries a_34: S = -0.49, D = 1 / -1.49, N_2 = -0.49 / 1.49.
    Eigen::MatrixXd m(4, 4);
    m << 4, 0, -1, 1.5, 0, 4, -1, -0.49, -1, -1, 4, -1, 1.5, -0.49, -1, 4;
    Level level(m);
    ASSERT_TRUE(level.node->IsCoarse(1) && level.node->IsCoarse(2) && level.node->IsFine(3) && level.node->IsFine(4));
    // Eliminating node 4 changes the diagonal of row 3 to 4 - 1 / 1.49, about 3.329. Node 1 then
    // keeps only its direct coupling, 1 / 3.329 = 0.300, and node 2 also receives the share passed
    // on by node 4, 1.329 / 3.329 = 0.399. Using both signs would divide by 1.5 - 0.49 - 1 = 0.01
    // instead.
    const Double d = 4 - 1 / 1.49;
    EXPECT_NEAR(level.p->Get(3, level.node->CoarseNodeNumber(1)), 1 / d, 1e-14);
    EXPECT_NEAR(level.p->Get(3, level.node->CoarseNodeNumber(2)), (1 + 0.49 / 1.49) / d, 1e-14);
}

TEST_F(ProlongationTest, AllCoarseReproducesTheMatrix)
{
    for (Integer mode : {1, 4}) {
        INTERPOLATION = mode;
        // A diagonal matrix has no couplings, so each node becomes coarse and P only renumbers the
        // nodes.
        const Eigen::MatrixXd m = Eigen::MatrixXd(Eigen::Vector3d(1, 2, 3).asDiagonal());
        Level level(m);
        ASSERT_EQ(level.node->GetCSize(), 3);
        Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(3, 3);
        for (Integer i = 1; i <= 3; ++i) {
            const Integer I = level.node->CoarseNodeNumber(i);
            // The comparison is exact: the entries are small integers and the factors 1 and 0.5
            // involve no rounding.
            expected(I - 1, I - 1) = m(i - 1, i - 1) * (mode == 4 ? 0.5 : 1.0);
        }
        EXPECT_EQ(level.coarse(), expected);
    }
}

TEST_F(ProlongationTest, ApplyingPAndItsTranspose)
{
    Level level(laplace2d(5));
    const Eigen::MatrixXd P = level.denseP();
    SparseVector uc(level.node->GetCSize()), uf(25), vc(level.node->GetCSize());
    const Eigen::VectorXd xc = Eigen::VectorXd::LinSpaced(P.cols(), 1, 2), xf = Eigen::VectorXd::LinSpaced(25, -1, 1);
    copyInto(xc, uc);
    level.p->Mult(uc, uf);
    EXPECT_LT((toEigen(uf) - P * xc).norm(), 1e-13);
    copyInto(xf, uf);
    // vc starts from xc instead of zero because MultT adds to its target; the expected value is
    // therefore xc + P^T xf.
    copyInto(xc, vc);
    level.p->MultT(uf, vc);
    EXPECT_LT((toEigen(vc) - (xc + P.transpose() * xf)).norm(), 1e-13);
}

TEST_F(ProlongationTest, PrintOnlyWithDisplayAboveOne)
{
    Eigen::MatrixXd m(2, 2);
    m << 2, -1, -1, 2;
    Level quiet(m);
    EXPECT_EQ(OutputLog(), "");
    SHOW_DISPLAY = 2;
    Level loud(m);
    // Each entry prints its weight and then its coarse column: point 1 is the coarse node itself
    // with weight 1, and point 2 takes 1 / 2 = 0.5 from it. The text is searched for, so other
    // output at this display level does not matter.
    EXPECT_NE(OutputLog().find("$$$ ----------- prolongation operator ----------- $$$\n*** point 1\n1,\n1,\n*** point 2\n0.5,\n1,\n"),
              std::string::npos);
}
