// Every smoothing sweep against the same sweep written densely with Eigen.
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/full_matrix.h"

#include <vector>

using namespace RS_AMG;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

// Holds the linear system shared by the sweeps. The matrix is symmetric, which the block sweeps
// rely on, and the start vector is not zero, so a sweep that ignored the old iterate would be
// noticed.
class SmootherTest : public AmgTest {
protected:
    // n has to be declared first: members are initialized in order of declaration, and the three
    // below use it.
    const int n = 12;
    MatrixXd m = spdMatrix(n, 11);
    VectorXd f = VectorXd::LinSpaced(n, 1, -2);
    VectorXd start = VectorXd::LinSpaced(n, 0.5, 0.1);
};

// Row lists of a block record (1-based rows).
using Rows = std::vector<Integer>;

// Reference for the point sweep. The row product includes the diagonal term and uses the entries
// of u updated so far.
void gaussSeidel(const MatrixXd& m, const VectorXd& f, VectorXd& u, bool forward)
{
    const int n = static_cast<int>(m.rows());
    for (int k = 0; k < n; ++k) {
        const int i = forward ? k : n - 1 - k;
        u(i) += (f(i) - m.row(i).dot(u)) / m(i, i);
    }
}

// Collects the residuals and the submatrix of the listed rows first and changes u only at the end,
// so the rows of a block are corrected together, as in BlockSweep.
void blockSolve(const MatrixXd& m, const VectorXd& f, VectorXd& u, const Rows& rows)
{
    const int k = static_cast<int>(rows.size());
    MatrixXd sub(k, k);
    VectorXd r(k);
    for (int a = 0; a < k; ++a) {
        r(a) = f(rows[a] - 1) - m.row(rows[a] - 1).dot(u);
        for (int b = 0; b < k; ++b) sub(a, b) = m(rows[a] - 1, rows[b] - 1);
    }
    const VectorXd c = sub.inverse() * r;
    for (int a = 0; a < k; ++a) u(rows[a] - 1) += c(a);
}

// Corrects u along w by (w^T r) / (w^T A w), with both sums limited to the listed rows. u stays
// untouched until the residuals have been summed.
void rankOne(const MatrixXd& m, const VectorXd& f, VectorXd& u, const Rows& rows, const VectorXd& w)
{
    const int k = static_cast<int>(rows.size());
    double s = 0, h = 0;
    for (int a = 0; a < k; ++a) {
        h += w(a) * (f(rows[a] - 1) - m.row(rows[a] - 1).dot(u));
        for (int b = 0; b < k; ++b) s += w(a) * m(rows[a] - 1, rows[b] - 1) * w(b);
    }
    for (int a = 0; a < k; ++a) u(rows[a] - 1) += w(a) * h / s;
}

// Stores the inverse of each block's submatrix as record 1, 2, ...
void storeBlocks(SparseMatrix& a, const MatrixXd& m, const std::vector<Rows>& blocks)
{
    Integer k = 0;
    for (const Rows& rows : blocks) {
        ++k;
        const int n = static_cast<int>(rows.size());
        MatrixXd sub(n, n);
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) sub(x, y) = m(rows[x] - 1, rows[y] - 1);
        const MatrixXd inv = sub.inverse();
        // Indices and values are read from slot 1, so both arrays start with an unused zero.
        std::vector<Integer> ind(1, 0);
        ind.insert(ind.end(), rows.begin(), rows.end());
        std::vector<Double> val(1, 0);
        // The inverse goes in row by row, which is the order BlockSweep addresses with (j - 1) * n
        // + m.
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) val.push_back(inv(x, y));
        a.SetBlockSmooth1(k, n, ind.data(), val.data());
    }
}

TEST_F(SmootherTest, ScalarSweepsOfTheSparseMatrix)
{
    const std::vector<Rows> blocks = {{1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11, 12}};
    // Rows such as 3 and 4 belong to no pair, so only the point sweep changes them.
    const std::vector<Rows> pairs = {{1, 2}, {5, 6}, {7, 11}};
    for (bool forward : {true, false}) {
        for (Integer type : {1, 2, 3, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (forward ? " forward" : " backward"));
            SMOOTHING_TYPE = type;
            VectorXd expected = start;
            std::unique_ptr<SparseMatrix> a;
            switch (type) {
            case 1: gaussSeidel(m, f, expected, forward); a = sparseFrom(m); break;
            case 2:
                // The reference uses start for every row and ignores the direction, because Jacobi
                // gives the same result both ways.
                expected -= 0.25 * ((m * start - f).array() / m.diagonal().array()).matrix();
                a = sparseFrom(m);
                break;
            case 3: {
                a = sparseFrom(m, 4);  // record 4 stays empty and is skipped
                storeBlocks(*a, m, blocks);
                for (size_t k = 0; k < blocks.size(); ++k)
                    blockSolve(m, f, expected, blocks[forward ? k : blocks.size() - 1 - k]);
                break;
            }
            case 4: {
                a = sparseFrom(m, 3);
                VectorXd w(2);
                w << 1, -1;
                for (size_t k = 0; k < pairs.size(); ++k) {
                    Integer ind[3] = {0, pairs[k][0], pairs[k][1]};
                    Double weights[3] = {0, 1, -1};
                    // This is w^T A w for the weights (1, -1), the divisor of the rank-one step.
                    // Diagonal entries 4 and 3 with coupling -1 would give 4 + 3 + 2 = 9.
                    const Double s = m(ind[1] - 1, ind[1] - 1) + m(ind[2] - 1, ind[2] - 1) - 2 * m(ind[1] - 1, ind[2] - 1);
                    a->SetBlockSmooth2(static_cast<Integer>(k + 1), 2, ind, weights, s);
                }
                // The point sweep stands before the pairs going forward and after them going
                // backward; swapping the two would change the result.
                if (forward) gaussSeidel(m, f, expected, true);
                for (size_t k = 0; k < pairs.size(); ++k)
                    rankOne(m, f, expected, pairs[forward ? k : pairs.size() - 1 - k], w);
                if (!forward) gaussSeidel(m, f, expected, false);
                break;
            }
            case 5: {
                a = sparseFrom(m);  // one record per row
                std::vector<Rows> perRow;
                for (Integer i = 1; i <= n; ++i) {
                    // size goes in as 3 and is read back as the number of indices found, which
                    // stand in ind from slot 1.
                    Integer ind[11] = {0}, size = 3;
                    a->GetMaxStrong(i, ind, &size);
                    perRow.emplace_back(ind + 1, ind + 1 + size);
                }
                storeBlocks(*a, m, perRow);
                // Rows can appear in several records, so the order counts: each block solve starts
                // from the corrections made before it.
                for (int k = 0; k < n; ++k) blockSolve(m, f, expected, perRow[forward ? k : n - 1 - k]);
                break;
            }
            }
            // A fresh pair of vectors is filled for each case, since the sweep overwrites u.
            SparseVector u(n), rhs(n);
            copyInto(start, u);
            copyInto(f, rhs);
            if (forward) a->SmoothF(u, rhs);
            else a->SmoothB(u, rhs);
            EXPECT_LT((toEigen(u) - expected).norm(), 1e-13);
        }
    }
}

TEST_F(SmootherTest, GaussSeidelSolvesADiagonalSystemInOneSweep)
{
    // Without off-diagonal entries each row is solved on its own: from u = 0 the update is f(i) /
    // d(i), already the exact solution.
    MatrixXd d = m.diagonal().asDiagonal();
    auto a = sparseFrom(d);
    SparseVector u(n), rhs(n);
    copyInto(f, rhs);
    a->SmoothF(u, rhs);
    EXPECT_LT((toEigen(u) - d.inverse() * f).norm(), 1e-15);
}

TEST_F(SmootherTest, OtherTypesLeaveTheSolution)
{
    // Type 6 matches no case in SmoothF or SmoothB, so u must come back bit for bit, hence the
    // exact comparison.
    SMOOTHING_TYPE = 6;
    auto a = sparseFrom(m);
    SparseVector u(n), rhs(n);
    copyInto(start, u);
    copyInto(f, rhs);
    a->SmoothF(u, rhs);
    a->SmoothB(u, rhs);
    EXPECT_EQ(toEigen(u), start);
}

TEST_F(SmootherTest, IterativeCoarseSolve)
{
    auto a = sparseFrom(m);
    SparseVector u(n), rhs(n);
    copyInto(start, u);
    copyInto(f, rhs);
    // Solver 4 means no coarse solve and leaves the start vector as it is; solver 5 then iterates
    // from the same u until it agrees with the direct solution.
    COARSE_SOLVER = 4;
    a->Solve(u, rhs);
    EXPECT_EQ(toEigen(u), start);
    COARSE_SOLVER = 5;
    a->Solve(u, rhs);
    EXPECT_LT((toEigen(u) - m.ldlt().solve(f)).norm(), 1e-12);
}

TEST_F(SmootherTest, DenseSweeps)
{
    FullMatrix a(n, n, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a.SetValue(i + 1, j + 1, m(i, j));
    for (bool forward : {true, false}) {
        for (Integer type : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (forward ? " forward" : " backward"));
            SMOOTHING_TYPE = type;
            VectorXd expected = start;
            // The dense Jacobi sweep is damped by 2 / 3, unlike the 0.25 of the sparse matrix, so
            // the two references are not interchangeable.
            if (type == 1) gaussSeidel(m, f, expected, forward);
            else expected -= (2.0 / 3) * ((m * start - f).array() / m.diagonal().array()).matrix();
            FullVector u(n), rhs(n);
            copyInto(start, u);
            copyInto(f, rhs);
            if (forward) a.SmoothF(u, rhs);
            else a.SmoothB(u, rhs);
            EXPECT_LT((toEigen(u) - expected).norm(), 1e-13);
        }
    }
    SMOOTHING_TYPE = 3;
    FullVector u(n), rhs(n);
    testing::internal::CaptureStdout();
    a.SmoothF(u, rhs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no f-block smoother\n");
}

// A block matrix with the blocks of m (block size t) that hold a non-zero value, and the
// inverted diagonal blocks.
std::unique_ptr<BlockMatrix> blockFrom(const MatrixXd& m, Integer t)
{
    const Integer s = static_cast<Integer>(m.rows()) / t;
    auto a = std::make_unique<BlockMatrix>(s, t);
    for (Integer I = 1; I <= s; ++I) {
        // The size 1 is only a starting value; the row grows as further blocks are stored.
        a->SetRowSize(I, 1);
        for (Integer K = 1; K <= s; ++K) {
            const MatrixXd block = m.block((I - 1) * t, (K - 1) * t, t, t);
            // A zero block is left out unless it lies on the diagonal, so each row has its
            // diagonal block.
            if (block.isZero() && I != K) continue;
            // SetValue reads from slot 1, so the block starts with an unused zero.
            std::vector<Double> x(1, 0);
            for (Integer k = 0; k < t; ++k)
                for (Integer l = 0; l < t; ++l) x.push_back(block(k, l));
            a->SetValue(I, K, x.data());
        }
        const MatrixXd inv = m.block((I - 1) * t, (I - 1) * t, t, t).inverse();
        // SetInv reads from index 0, so y gets no leading slot, unlike x above.
        std::vector<Double> y;
        for (Integer k = 0; k < t; ++k)
            for (Integer l = 0; l < t; ++l) y.push_back(inv(k, l));
        a->SetInv(I, y.data());
    }
    return a;
}

TEST_F(SmootherTest, PointBlockSweeps)
{
    // Twelve unknowns in blocks of three give s = 4 block rows.
    const Integer t = 3, s = n / t;
    auto a = blockFrom(m, t);
    for (bool forward : {true, false}) {
        for (Integer type : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "type " << type << (forward ? " forward" : " backward"));
            SMOOTHING_TYPE = type;
            VectorXd expected = start;
            if (type == 1) {
                for (Integer k = 0; k < s; ++k) {
                    const Integer I = forward ? k : s - 1 - k;
                    // The residual covers all three rows of the block and is stored before the
                    // segment changes, so the unknowns of one block are corrected together from
                    // the latest iterate.
                    const VectorXd w = f.segment(I * t, t) - m.middleRows(I * t, t) * expected;
                    expected.segment(I * t, t) += m.block(I * t, I * t, t, t).inverse() * w;
                }
            } else {
                // Computed once from the start vector, so no block row sees the correction of
                // another, and both directions share this reference.
                const VectorXd w = m * start - f;
                for (Integer I = 0; I < s; ++I)
                    expected.segment(I * t, t) -= (2.0 / 3) * m.block(I * t, I * t, t, t).inverse() * w.segment(I * t, t);
            }
            BlockVector u(s, t), rhs(s, t);
            copyInto(start, u);
            copyInto(f, rhs);
            if (forward) a->SmoothF(u, rhs);
            else a->SmoothB(u, rhs);
            EXPECT_LT((toEigen(u) - expected).norm(), 1e-13);
        }
    }
    // The loop ends with type 2, so the Gauss-Seidel type is selected again before the iterative
    // solve.
    SMOOTHING_TYPE = 1;
    COARSE_SOLVER = 5;
    BlockVector u(s, t), rhs(s, t);
    copyInto(f, rhs);
    a->Solve(u, rhs);
    EXPECT_LT((toEigen(u) - m.ldlt().solve(f)).norm(), 1e-12);
}

}  // namespace
