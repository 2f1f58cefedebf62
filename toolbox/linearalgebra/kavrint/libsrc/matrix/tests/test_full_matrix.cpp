/*
 * Checks the dense matrix as a coarse grid solver and as a tool for small element matrices. Factor
 * copies a sparse, block or dense matrix into dense storage and factors it, and Solve then uses
 * those factors on a right-hand side. COARSE_SOLVER selects the method for both calls and must
 * therefore fit the factors at hand, while MATRIX_TYPE is set to match the kind of input. Results
 * are compared with hand-computed values or with Eigen's own factorizations and inverses.
 * FullMatrix counts rows and columns from 1 and Eigen from 0, so the helpers shift the indices.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/block_matrix.h"
#include "toolbox/linearalgebra/kavrint/libsrc/matrix/full_matrix.h"

using namespace RS_AMG;
using Eigen::MatrixXd;
using Eigen::VectorXd;

namespace {

class FullMatrixTest : public AmgTest {};

// Copies an Eigen matrix entry by entry. A non-zero work asks for the work array, and the tests
// run Inverse both with and without it.
std::unique_ptr<FullMatrix> newFull(const MatrixXd& m, Boolean work = 0)
{
    auto a = std::make_unique<FullMatrix>(static_cast<Integer>(m.rows()), static_cast<Integer>(m.cols()), work);
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j) a->SetValue(i + 1, j + 1, m(i, j));
    return a;
}

// This overload hides the global toEigen inside the unnamed namespace, which is why vectors are
// converted with an explicit ::toEigen.
MatrixXd toEigen(const FullMatrix& a)
{
    MatrixXd m(a.GetSize(), a.GetWidth());
    for (int i = 0; i < m.rows(); ++i)
        for (int j = 0; j < m.cols(); ++j) m(i, j) = a.Get(i + 1, j + 1);
    return m;
}

TEST_F(FullMatrixTest, FactorsOfASmallMatrix)
{
    MatrixXd m(2, 2);
    m << 4, 2, 2, 3;
    auto sparse = sparseFrom(m);
    COARSE_SOLVER = 1;
    FullMatrix lu(2, 2, 0);
    lu.Factor(*sparse);
    // Both factors share one array, row by row from slot 1. The multiplier is 2 / 4 = 0.5 and the
    // last pivot 3 - 0.5 * 2 = 2; the unit diagonal of L is not stored.
    EXPECT_EQ(std::vector<Double>(lu.GetPointer() + 1, lu.GetPointer() + 5), (std::vector<Double>{4, 2, 0.5, 2}));
    SparseVector u(2), f(2);
    f.Elem(1) = 8;
    f.Elem(2) = 7;
    // Forward substitution gives 7 - 0.5 * 8 = 3, then u(2) = 3 / 2 = 1.5 and u(1) = (8 - 2 * 1.5)
    // / 4 = 1.25.
    lu.Solve(u, f);
    EXPECT_EQ(u.Get(1), 1.25);
    EXPECT_EQ(u.Get(2), 1.5);

    COARSE_SOLVER = 2;
    FullMatrix r(2, 2, 0);
    // The Cholesky factor fills the upper triangle only: 2, 2 / 2 = 1 and sqrt(3 - 1). The marker
    // 99 proves that the lower triangle keeps its old contents, so it must not be read as zero.
    r.SetValue(2, 1, 99);
    r.Factor(*sparse);
    EXPECT_EQ(r.Get(1, 1), 2);
    EXPECT_EQ(r.Get(1, 2), 1);
    EXPECT_EQ(r.Get(2, 2), std::sqrt(2.0));
    EXPECT_EQ(r.Get(2, 1), 99);

    COARSE_SOLVER = 3;
    // Solver 3 keeps just the inverted diagonal, so one column is enough. Solve then scales f,
    // giving 8 * 0.25 = 2.
    FullMatrix d(2, 1, 0);
    d.Factor(*sparse);
    EXPECT_EQ(d.Get(1, 1), 0.25);
    EXPECT_EQ(d.Get(2, 1), 1.0 / 3);
    d.Solve(u, f);
    EXPECT_EQ(u.Get(1), 2);

    COARSE_SOLVER = 4;
    d.Solve(u, f);  // nothing
    EXPECT_EQ(u.Get(1), 2);
    FullMatrix none(2, 2, 0);
    none.Factor(*sparse);
    EXPECT_EQ(LogFile(), "... no coarse grid solver\n");
    COARSE_SOLVER = 5;
    // Solver 5 is iterative and has no dense version; Solve prints its messages and u keeps the 2
    // from the diagonal solve.
    testing::internal::CaptureStdout();
    d.Solve(u, f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "... not implemented yet\n... no iterative coarse solver for fmatrices\n");
    EXPECT_EQ(u.Get(1), 2);
}

TEST_F(FullMatrixTest, CoarseSolversEqualADenseSolve)
{
    const int n = 30;
    const MatrixXd m = spdMatrix(n, 5);
    const VectorXd f = VectorXd::LinSpaced(n, -3, 4);
    const VectorXd exact = m.partialPivLu().solve(f);
    auto sparse = sparseFrom(m);
    auto dense = newFull(m);
    // input is borrowed; sparse and dense own the matrices and outlive the loop.
    struct Case {
        Integer matrixType;
        Integer solver;
        const Matrix* input;
    };
    // MATRIX_TYPE has to agree with the concrete input: 1 goes with the sparse matrix and 3 with
    // the dense one.
    for (const Case& c : {Case{1, 1, sparse.get()}, Case{1, 2, sparse.get()}, Case{3, 1, dense.get()}, Case{3, 2, dense.get()}}) {
        SCOPED_TRACE(testing::Message() << "matrix type " << c.matrixType << ", solver " << c.solver);
        MATRIX_TYPE = c.matrixType;
        COARSE_SOLVER = c.solver;
        FullMatrix factor(n, n, 0);
        factor.Factor(*c.input);
        SparseVector u(n), rhs(n);
        copyInto(f, rhs);
        factor.Solve(u, rhs);
        EXPECT_LT((::toEigen(u) - exact).norm(), 1e-12 * exact.norm());
    }
    // The factors themselves.
    MATRIX_TYPE = 1;
    COARSE_SOLVER = 2;
    FullMatrix r(n, n, 0);
    r.Factor(*sparse);
    // The lower triangle is cut off because the Cholesky factorization does not write it.
    const MatrixXd upper = toEigen(r).triangularView<Eigen::Upper>();
    EXPECT_LT((upper - MatrixXd(m.llt().matrixU())).norm(), 1e-13);
    COARSE_SOLVER = 1;
    FullMatrix lu(n, n, 0);
    lu.Factor(*sparse);
    const MatrixXd factors = toEigen(lu);
    // The multipliers lie strictly below the diagonal, so the ones of L are added before L * U is
    // compared with m.
    const MatrixXd l = MatrixXd(factors.triangularView<Eigen::StrictlyLower>()) + MatrixXd::Identity(n, n);
    EXPECT_LT((l * MatrixXd(factors.triangularView<Eigen::Upper>()) - m).norm(), 1e-13);
}

TEST_F(FullMatrixTest, BlockMatrixIsExpandedBeforeFactoring)
{
    const Integer t = 2, s = 4;
    MatrixXd m = spdMatrix(s * t, 9);
    // Entries are cleared in mirrored pairs, since the Cholesky run and the LDLT reference both
    // need a symmetric matrix.
    m(0, 7) = m(7, 0) = 0;  // the block (1, 4) absent
    m(1, 6) = m(6, 1) = 0;
    BlockMatrix a(s, t);
    for (Integer I = 1; I <= s; ++I) {
        a.SetRowSize(I, s);
        for (Integer K = 1; K <= s; ++K) {
            const MatrixXd block = m.block((I - 1) * t, (K - 1) * t, t, t);
            if (block.isZero()) continue;
            Double x[5] = {0, block(0, 0), block(0, 1), block(1, 0), block(1, 1)};
            a.SetValue(I, K, x);
        }
    }
    MATRIX_TYPE = 2;
    const VectorXd f = VectorXd::LinSpaced(s * t, 1, 2);
    for (Integer solver : {1, 2}) {
        COARSE_SOLVER = solver;
        // The factor has one row per unknown, 4 * 2 = 8, and not one per block.
        FullMatrix factor(s * t, s * t, 1);
        factor.Factor(a);
        BlockVector u(s, t), rhs(s, t);
        copyInto(f, rhs);
        factor.Solve(u, rhs);
        EXPECT_LT((::toEigen(u) - m.ldlt().solve(f)).norm(), 1e-13);
    }
    COARSE_SOLVER = 3;
    EXPECT_EQ(FatalReport([&] { FullMatrix(s * t, s * t, 1).Factor(a); }),
              "... not implementet yet COARSE_SOLVER nr. 3\n... exit in RS_AMG::FullMatrix::Factor\n");
}

TEST_F(FullMatrixTest, AbsentSparseEntriesFactorAsZero)
{
    MatrixXd m(3, 3);
    m << 4, 0, 1, 0, 5, 2, 1, 2, 6;
    auto sparse = sparseFrom(m);  // (1, 2) and (2, 1) absent
    FullMatrix lu(3, 3, 0);
    lu.Factor(*sparse);
    // Elimination works on the full array, so a position with no stored entry must hold a real
    // zero there.
    EXPECT_EQ(lu.Get(1, 2), 0);
    // A row that is not sorted by column factors the same.
    SparseMatrix shuffled(3, 0);
    for (Integer i = 1; i <= 3; ++i) {
        shuffled.SetRowSize(i, 3);
        // Entries are stored in call order, so each row is filled from its last column to its
        // first.
        for (Integer j = 3; j >= 1; --j)
            if (m(i - 1, j - 1) != 0) shuffled.SetValue(i, j, m(i - 1, j - 1));
    }
    FullMatrix other(3, 3, 0);
    other.Factor(shuffled);
    // Exact equality is right here: the order decides when an entry is copied, not the arithmetic
    // that follows.
    EXPECT_EQ(toEigen(other), toEigen(lu));
}

TEST_F(FullMatrixTest, InverseDiagonalNeedsNonZeroDiagonal)
{
    MatrixXd m(2, 2);
    // The zero at (1, 1) has no reciprocal, so solver 3 must stop with a fatal report.
    m << 0, 1, 1, 2;
    auto sparse = sparseFrom(m);
    COARSE_SOLVER = 3;
    EXPECT_EQ(FatalReport([&] { FullMatrix(2, 1, 0).Factor(*sparse); }),
              "... COARSE_SOLVER nr. 3 not applicable\n... exit in RS_AMG::FullMatrix::Factor\n");
}

TEST_F(FullMatrixTest, InverseAndCholeskyInverseEqualEigen)
{
    // The added constant matrix is positive semidefinite, so the sum stays symmetric positive
    // definite and Cholesky still applies.
    const MatrixXd m = spdMatrix(7, 2) + MatrixXd::Constant(7, 7, 0.01);
    auto owned = newFull(m, 1);
    FullMatrix& a = *owned;
    a.Inverse();
    EXPECT_LT((toEigen(a) - m.inverse()).norm(), 1e-13);
    // Inverse overwrites its matrix, so the second run starts from a fresh copy.
    auto b = newFull(m);  // without work array
    b->Inverse();
    EXPECT_LT((toEigen(*b) - m.inverse()).norm(), 1e-13);

    auto c = newFull(m);
    FullMatrix rinv(7, 7, 0);
    // rinv receives the inverse of the upper factor U with m = U^T U, and not the inverse of m.
    // The whole matrix is compared, so its lower triangle must be zero.
    c->CalculateLLInv(rinv);
    const MatrixXd u = m.llt().matrixU();
    EXPECT_LT((toEigen(rinv) - u.inverse()).norm(), 1e-12);

    // R^T m2 R with R the upper triangle of this matrix.
    auto upper = newFull(u);
    auto owned2 = newFull(m);
    FullMatrix& m2 = *owned2;
    upper->LtAL(m2);
    EXPECT_LT((toEigen(m2) - u.transpose() * m * u).norm(), 1e-12);
}

TEST_F(FullMatrixTest, SubPatchesAndSchurComplement)
{
    MatrixXd m(4, 4);
    m << 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16;
    auto owned = newFull(m);
    const FullMatrix& a = *owned;
    FullMatrix m1(2, 2, 0), m2(2, 2, 0), m3(2, 2, 0);
    // The patch is split by rows and columns 1 and 3: m1 couples them with each other, m2 couples
    // them with the remaining ones, and m3 holds the remaining ones.
    a.GetSubPatch2(m1, m2, m3, 1, 3);
    EXPECT_EQ(toEigen(m1), (MatrixXd(2, 2) << 1, 3, 9, 11).finished());
    EXPECT_EQ(toEigen(m2), (MatrixXd(2, 2) << 2, 4, 10, 12).finished());
    EXPECT_EQ(toEigen(m3), (MatrixXd(2, 2) << 6, 8, 14, 16).finished());

    // An eight-node element: m2 is 2 x 6.
    const MatrixXd k = spdMatrix(8, 4);
    auto e = newFull(k);
    FullMatrix s(2, 2, 0), p(2, 6, 0), o(6, 6, 1);
    e->GetSubPatch2(s, p, o, 2, 5);
    // CalcSchur multiplies by o as it stands, so o has to be inverted first; s then becomes s - p
    // * o * p^T.
    o.Inverse();
    s.CalcSchur(p, o);
    // Nodes 2 and 5 of the call are indices 1 and 4 here, and rest lists the others in ascending
    // order as GetSubPatch2 does.
    std::vector<int> rest = {0, 2, 3, 5, 6, 7}, kept = {1, 4};
    MatrixXd kpp(2, 2), kpo(2, 6), koo(6, 6);
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) kpp(x, y) = k(kept[x], kept[y]);
        for (int y = 0; y < 6; ++y) kpo(x, y) = k(kept[x], rest[y]);
    }
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) koo(x, y) = k(rest[x], rest[y]);
    EXPECT_LT((toEigen(s) - (kpp - kpo * koo.inverse() * kpo.transpose())).norm(), 1e-13);
}

TEST_F(FullMatrixTest, DiagonalAndMMatrixTests)
{
    struct Case {
        MatrixXd m;
        Double maxDiag;
        Boolean mMatrix;
        const char* messages;
    };
    // Two negative diagonal entries give a maximum of 0, not -1. The positive off-diagonal 0.5
    // alone rules out an M-matrix, and without any message.
    const Case cases[] = {
        {(MatrixXd(2, 2) << -1, 0, 0, -3).finished(), 0, 0,
         "... there is a non-positive diagonal element\n... the element precondition method may not work\n"
         "... RS_AMG::FullMatrix::IsMMatrix\n"},
        {(MatrixXd(2, 2) << 2, 0.5, -1, 3).finished(), 3, 0, ""},
        {(MatrixXd(2, 2) << 2, -1, -1, 3).finished(), 3, 1, ""},
    };
    for (const Case& c : cases) {
        // The error log keeps growing over the cases, so only the text added by this one is
        // compared.
        const std::string before = ErrorLog();
        auto a = newFull(c.m);
        EXPECT_EQ(a->GetMaxDiag(), c.maxDiag);
        EXPECT_EQ(a->IsMMatrix(), c.mMatrix);
        EXPECT_EQ(ErrorLog().substr(before.size()), c.messages);
    }
    SHOW_DISPLAY = 2;  // a negative row sum is reported and the test goes on
    EXPECT_EQ(newFull((MatrixXd(2, 2) << 1, -2, -2, 3).finished())->IsMMatrix(), 1);
    const std::string rowSum =
        "... row sum is smaller than 0\n... the element precondition method may not work\n"
        "... RS_AMG::FullMatrix::IsMMatrix\n";
    const std::string log = ErrorLog();
    EXPECT_EQ(log.substr(log.size() - rowSum.size()), rowSum);
}

TEST_F(FullMatrixTest, FurtherDenseOperations)
{
    MatrixXd m(3, 3);
    m << 4, -1, 0, -1, 3e6, 2, 0, 2, 5;
    auto owned = newFull(m);
    FullMatrix& a = *owned;
    EXPECT_EQ(a.IsSymmetric(), 1);
    EXPECT_EQ(a.IsBoundary(), 1);
    EXPECT_EQ(a.IsRegular(), 1);
    // Columns 3 and 2 are multiplied over rows 1 and 2 only: 0 * -1 + 2 * 3e6 = 6e6. Row 3 would
    // add 5 * 2 = 10.
    EXPECT_EQ(a.CalcSum(3, 2), m(0, 2) * m(0, 1) + m(1, 2) * m(1, 1));
    EXPECT_EQ(a.Min(1), -1);
    const MatrixXd b = MatrixXd::Identity(3, 3) * 2 + MatrixXd::Constant(3, 3, 0.5);
    FullMatrix c(3, 3, 0);
    a.MatrixMatrix(*newFull(b), c);
    // The largest product entry is 3e6 * 2.5 = 7.5e6, where neighbouring doubles are about 1e-9
    // apart, so a tighter bound would not hold reliably.
    EXPECT_LT((toEigen(c) - m * b).norm(), 1e-9);
    a.MatrixTMatrix(*newFull(b), c);
    EXPECT_LT((toEigen(c) - m.transpose() * b).norm(), 1e-9);
    a.RMatrixMatrix(*newFull(b), c);
    EXPECT_LT((toEigen(c) - MatrixXd(m.triangularView<Eigen::Upper>()) * b).norm(), 1e-9);
    auto ownedLu = newFull(spdMatrix(3, 1));
    FullMatrix& lu = *ownedLu;
    lu.Factor();
    // Solve looks at COARSE_SOLVER to choose the substitution, and 1 is the one that fits LU
    // factors.
    COARSE_SOLVER = 1;
    FullVector u(3), f(3);
    // With a unit vector as right-hand side the solution is column 2 of the inverse, col(1) in
    // Eigen.
    f.Elem(2) = 1;
    lu.Solve(u, f);
    EXPECT_LT((::toEigen(u) - spdMatrix(3, 1).inverse().col(1)).norm(), 1e-14);
    FullVector x(3), y(3);
    x.Elem(1) = 1;
    a.MultT(x, y);
    EXPECT_EQ(y.Get(2), -1);
    FullMatrix zero(2, 2, 0);
    EXPECT_EQ(zero.IsRegular(), 0);
    zero.Identity();
    EXPECT_EQ(zero.Get(2, 2), 1);
    a.Print();
    EXPECT_EQ(OutputLog(), "4 -1 0\n-1 3e+06 2\n0 2 5\n");
}

}  // namespace
