/*
 * Exercises SparseMatrix on small systems whose results can be checked by hand or against a dense
 * Eigen matrix. Tests either append entries row by row or convert a dense matrix with sparseFrom,
 * then check storage, lookup, element assembly, products, preconditioners and editing. Rows and
 * columns count from 1. Get, Pos, PutValue and Swap address an entry by its position within the
 * row, while GetPos, Fetch, AddEntry and DeleteEntry take a column number. Calls expected to end
 * the process run inside FatalReport, whose returned text is compared with the expected message.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_matrices.h"
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"

#include <cmath>

using namespace RS_AMG;

namespace {

class SparseMatrixTest : public AmgTest {};

TEST_F(SparseMatrixTest, RowsGrowBeyondTheirCapacity)
{
    SparseMatrix a(2, 0);
    a.SetRowSize(1, 1);
    for (Integer j = 1; j <= 2; ++j) a.SetValue(1, j, j * 1.5);
    a.SetValue(1, 1, 9);  // third entry in a row sized for one
    // SetValue appends without searching for the column, so column 1 now sits at positions 1 and
    // 3, and the diagonal position follows the later one.
    EXPECT_EQ(a.GetRowSize(1), 3);
    // The second argument is a position, not a column: position 2 holds 2 * 1.5 = 3.
    EXPECT_EQ(a.Get(1, 2), 3);
    EXPECT_EQ(a.GetDiagPos(1), 3);
    a.SetValue(2, 2, 4);  // a row never sized
    EXPECT_EQ(a.Get(2, 1), 4);
    EXPECT_EQ(FatalReport([&] { a.PutValue(1, 40, 1); }),
              "... position 40 outside 0..4\n... exit in RS_AMG::SparseMatrix::PutValue\n");
    EXPECT_EQ(FatalReport([&] { a.SetValue(3, 1, 1); }),
              "... row 3 outside 1..2\n... exit in RS_AMG::SparseMatrix::SetValue\n");
}

TEST_F(SparseMatrixTest, LookupAndFetch)
{
    Eigen::MatrixXd m(3, 3);
    m << 4, -1, 0, -1, 4, -2, 0, -2, 5;
    auto a = sparseFrom(m);
    // Row 2 stores columns 1, 2 and 3, so column 3 is at position 3. The zero at (1, 3) was not
    // stored, and position 0 signals that.
    EXPECT_EQ(a->GetPos(2, 3), 3);
    EXPECT_EQ(a->GetPos(1, 3), 0);
    EXPECT_EQ(*a->Fetch(2, 1), -1);
    EXPECT_EQ(*a->Fetch(1, 3), 0);  // absent: a readable zero
    // With a third argument the search begins at position k, and a hit moves k one past the entry
    // found. Column 2 is at position 2, so k goes from 1 to 3, which lets a caller walk ascending
    // columns without rescanning the row. A miss leaves k as it was, also when it starts beyond
    // the end of the row, as with 9 below.
    Integer k = 1;
    EXPECT_EQ(*a->Fetch(2, 2, &k), 4);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(*a->Fetch(2, 1, &k), 0);  // lies before the start position
    EXPECT_EQ(k, 3);
    k = 9;
    EXPECT_EQ(*a->Fetch(2, 3, &k), 0);
    EXPECT_EQ(k, 9);
}

TEST_F(SparseMatrixTest, AssembleElementSkipsAbsentNodesAndColumns)
{
    // Assembly adds only into entries that already exist, so the pattern is laid down first with
    // zero values: (1, 1), (2, 2), (2, 3) and (3, 3).
    SparseMatrix a(3, 0);
    a.SetRowSize(1, 1);
    a.SetValue(1, 1, 0);
    a.SetRowSize(2, 2);
    a.SetValue(2, 2, 0);
    a.SetValue(2, 3, 0);
    a.SetRowSize(3, 1);
    a.SetValue(3, 3, 0);
    // Nodes (2, 0, 3) 0-based; entry (2, 3) exists, (3, 2) does not.
    Double v[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Integer p[3] = {2, 0, 3};
    // The last argument 1 says that the arrays start at index 0. The element matrix is read row by
    // row: v[0] = 1 goes to (2, 2), v[2] = 3 to (2, 3) and v[8] = 9 to (3, 3). v[6] = 7 belongs to
    // the absent (3, 2) and is dropped, and node 0 discards its whole row and column.
    a.AssembleElement(v, p, 1, 3, 1);
    EXPECT_EQ(a.Get(2, 1), 1);
    EXPECT_EQ(a.Get(2, 2), 3);
    EXPECT_EQ(a.Get(3, 1), 9);
    EXPECT_EQ(a.Get(1, 1), 0);
    // 1-based arrays with a constraint: node -1 stands for node 1 scaled by 2.
    Integer cm[2] = {0, 1};
    Double cf[2] = {0, 2};
    a.SetConstraint(cm, cf, 1, 0);
    Double w[5] = {0, 1, 1, 1, 1};
    Integer q[3] = {0, -1, 2};
    a.AssembleElement(w, q, 2, 2, 0);
    // The factor counts once for the row and once for the column: 0 + 2 * 2 * 1 = 4. The mixed
    // terms for (1, 2) and (2, 1) have no stored entry and vanish.
    EXPECT_EQ(a.Get(1, 1), 4);
    EXPECT_EQ(FatalReport([&] {
                  Integer bad[2] = {4, 1};
                  a.AssembleElement(v, bad, 1, 2, 1);
              }),
              "... node number 4 outside 1..3\n... exit in RS_AMG::SparseMatrix::AssembleElement\n");
    // Node -2 refers to constraint 2, but SetConstraint registered a single one, so the index is
    // rejected before any factor is looked up.
    EXPECT_EQ(FatalReport([&] {
                  Integer bad[2] = {-2, 1};
                  a.AssembleElement(v, bad, 1, 2, 1);
              }),
              "... constraint index 2 outside 1..1\n... exit in RS_AMG::SparseMatrix::AssembleElement\n");
}

TEST_F(SparseMatrixTest, ProductsEqualTheDenseProduct)
{
    const Eigen::MatrixXd m = spdMatrix(12, 3);
    auto a = sparseFrom(m);
    Eigen::VectorXd x = Eigen::VectorXd::LinSpaced(12, -1, 2);
    SparseVector u(12), v(12);
    copyInto(x, u);
    a->Mult(u, v);
    EXPECT_LT((toEigen(v) - m * x).norm(), 1e-13);
    std::vector<Double> in(x.data(), x.data() + 12), out(12);
    // The raw-array form with last argument 1 reads and writes from element 0, whereas the
    // SparseVector form above uses elements 1 to 12.
    a->Mult(in.data(), out.data(), 1);
    EXPECT_LT((Eigen::Map<Eigen::VectorXd>(out.data(), 12) - m * x).norm(), 1e-13);
}

TEST_F(SparseMatrixTest, RowMinima)
{
    Eigen::MatrixXd m(3, 3);
    m << 4, 0, 0, 2, 5, 3, -1, -3, 6;
    auto a = sparseFrom(m);
    // Min looks at off-diagonal entries only. With none in the row the large start value 1e36
    // comes back, so callers must expect it for a purely diagonal row.
    EXPECT_EQ(a->Min(1), 1e36);  // diagonal only
    EXPECT_EQ(a->Min(2), 2);     // all off-diagonal values positive
    EXPECT_EQ(a->Min(3), -3);
    a->SetMinValues(3);
    a->SetMinValues(2, -7);
    // A stored minimum takes precedence over the row's contents: the smallest off-diagonal value
    // of row 2 is still 2, yet Min returns -7.
    EXPECT_EQ(a->Min(2), -7);
    EXPECT_EQ(a->Min(3), -3);
}

TEST_F(SparseMatrixTest, MaxStrongBlocks)
{
    SparseMatrix a(6, 0);
    a.SetRowSize(3, 5);
    const Integer cols[5] = {5, 3, 1, 6, 2};
    const Double vals[5] = {-4, 10, -0.5, 2, -1};
    for (int k = 0; k < 5; ++k) a.SetValue(3, cols[k], vals[k]);
    // The result is written from ind[1] on, so ind[0] stays unused. n is both input, the number of
    // indices wanted including the row itself, and output, the number delivered.
    Integer ind[8] = {0};
    Integer n = 3;  // row 3 and its two weakest couplings: columns 1 (0.5) and 2 (1)
    a.GetMaxStrong(3, ind, &n);
    EXPECT_EQ(n, 3);
    // Couplings are ranked by absolute value, so 0.5 and 1 are kept and 2 and 4 left out. The
    // result is ascending here, not in the storage order 3, 1, 2.
    EXPECT_EQ(std::vector<Integer>(ind + 1, ind + 4), (std::vector<Integer>{1, 2, 3}));
    n = 5;  // at least the row length: the row's columns in storage order
    a.GetMaxStrong(3, ind, &n);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::vector<Integer>(ind + 1, ind + 6), (std::vector<Integer>{5, 3, 1, 6, 2}));
}

TEST_F(SparseMatrixTest, SymmetryTest)
{
    struct Case {
        Double mirror;
        Boolean symmetric;
    };
    // The mirrored entries differ by 2e-6 and by 1e-7. The first must count as unsymmetric and the
    // second as symmetric, which pins the comparison tolerance between the two.
    for (const Case& c : {Case{1 + 2e-6, 0}, Case{1 + 1e-7, 1}}) {
        Eigen::MatrixXd m(2, 2);
        m << 3, 1, c.mirror, 3;
        auto a = sparseFrom(m);
        testing::internal::CaptureStdout();
        EXPECT_EQ(a->IsSymmetric(), c.symmetric);
        const std::string out = testing::internal::GetCapturedStdout();
        // Comparing rfind from position 0 with 0 checks that the output begins with this text. The
        // numbers after it are left open. Both eigenvalue estimates are printed whatever the
        // verdict on symmetry.
        EXPECT_EQ(out.rfind("$$$ calculating the largest eigenvalue\nlambda ", 0), 0u) << out;
        EXPECT_NE(out.find("calculating the smallest eigenvalue\nlambda "), std::string::npos);
    }
}

TEST_F(SparseMatrixTest, SymmetryTestEndsOnAnOscillatingMatrix)
{
    // From the start vector of ones the power iteration alternates between two norms.
    Eigen::MatrixXd m(2, 2);
    // The tiny diagonal keeps its entries stored, since exact zeros would be left out, without
    // affecting the products. The matrix maps (1, 1) to (2, 0.5) and that back to (1, 1), so
    // successive norms never approach each other and a convergence test on them could not end the
    // loop.
    m << 1e-300, 2, 0.5, 1e-300;
    auto a = sparseFrom(m);
    testing::internal::CaptureStdout();
    EXPECT_EQ(a->IsSymmetric(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("lambda 10001 "), std::string::npos) << out;
}

TEST_F(SparseMatrixTest, JacobiPreconditioner)
{
    Eigen::MatrixXd m(2, 2);
    m << 4, -1, -1, 0.5;
    auto a = sparseFrom(m);
    SparseMatrix jac(2, 0);
    jac.JAC(*a);
    // Only the inverted diagonal is kept, 1 / 4 = 0.25 and 1 / 0.5 = 2; the couplings of -1 have
    // no counterpart in jac.
    EXPECT_EQ(jac.GetRowSize(1), 1);
    EXPECT_EQ(jac.Get(1, 1), 0.25);
    EXPECT_EQ(jac.Get(2, 1), 2);
    // Covers a positive but far too small diagonal, a missing one (sparseFrom stores no entry for
    // 0.0) and a negative one.
    for (Double d : {1e-33, 0.0, -2.0}) {
        m(1, 1) = d;
        auto bad = sparseFrom(m);
        EXPECT_EQ(FatalReport([&] { SparseMatrix(2, 0).JAC(*bad); }),
                  "... jacobi preconditioner not applicable\n... exit in RS_AMG:: SparseMatrix::Jacobi\n");
    }
}

// Eliminating a tridiagonal matrix creates no entries outside its pattern, so nothing is discarded
// and the incomplete factor must agree with the complete one up to rounding.
TEST_F(SparseMatrixTest, IncompleteFactorOfATridiagonalMatrixIsExact)
{
    const int n = 9;
    Eigen::MatrixXd m = Eigen::MatrixXd::Zero(n, n);
    for (int i = 0; i < n; ++i) {
        m(i, i) = 2.5 + 0.1 * i;
        if (i + 1 < n) m(i, i + 1) = m(i + 1, i) = -1 - 0.05 * i;
    }
    auto a = sparseFrom(m);
    SparseMatrix f(n, 0);
    f.ILU(*a);
    // Exact L D L^T of the matrix with its diagonal scaled by 1.001.
    Eigen::MatrixXd scaled = m;
    scaled.diagonal() *= 1.001;
    Eigen::MatrixXd chol = scaled.llt().matrixL();
    for (int j = 1; j <= n; ++j) {
        // Cholesky gives C = L * sqrt(D), hence D(j) = C(j, j)^2, and dividing column j by C(j, j)
        // yields the unit factor L. For j = 1, D is 2.5 * 1.001 = 2.5025 and L(2, 1) is -1 /
        // 2.5025, about -0.3996.
        const Double d = chol(j - 1, j - 1) * chol(j - 1, j - 1);
        EXPECT_NEAR(f.GetDiag(j), d, 1e-13 * d);
        // Row 1 begins with its diagonal; every later row has exactly one entry to the left of it.
        EXPECT_EQ(f.GetDiagPos(j), j == 1 ? 1 : 2);
        if (j < n) {
            const Double l = chol(j, j - 1) / chol(j - 1, j - 1);
            EXPECT_NEAR(*f.Fetch(j, j + 1), l, 1e-14);  // L(j + 1, j), upper part of row j
            EXPECT_NEAR(*f.Fetch(j + 1, j), l, 1e-14);  // the same, lower part of row j + 1
        }
    }
}

TEST_F(SparseMatrixTest, IncompleteFactorStopsOnANegativePivot)
{
    Eigen::MatrixXd m(2, 2);
    // With the diagonal scaled by 1.001, the second pivot is 1.001 - 4 / 1.001, about -2.995, so
    // factorisation has to stop in row 2.
    m << 1, 2, 2, 1;
    auto a = sparseFrom(m);
    const std::string report = FatalReport([&] { SparseMatrix(2, 0).ILU(*a); });
    EXPECT_EQ(report.rfind("### NEGATIVE DIAGONAL ENTRY in ILDLt -", 0), 0u) << report;
    EXPECT_NE(report.find(" 2\n### Preconditioner is INDEFINITE\n### exit in RS_AMG::SparseMatrix::ILU\n"),
              std::string::npos)
        << report;
}

TEST_F(SparseMatrixTest, PrintAndEditing)
{
    Eigen::MatrixXd m(2, 2);
    m << 4, 0, -1.5, 2;
    auto a = sparseFrom(m);
    a->Print();
    EXPECT_EQ(OutputLog(), "2\n3\n1\n1 1 4\n2 1 -1.5\n2 2 2\n");
    a->AddEntry(1, 2, 7);  // inserted behind the diagonal, the row grows
    a->AddEntry(2, 1, 1);  // added to the existing entry
    EXPECT_EQ(a->GetRowSize(1), 2);
    // Pos returns the column stored at a position, the reverse of GetPos.
    EXPECT_EQ(a->Pos(1, 2), 2);
    EXPECT_EQ(*a->Fetch(2, 1), -0.5);
    a->AddEntry(2, 0, 3);  // before every column: the diagonal moves
    EXPECT_EQ(a->Pos(2, 1), 0);
    EXPECT_EQ(a->GetDiagPos(2), 3);
    a->DeleteEntry(2, 0);
    a->DeleteEntry(2, 5);  // absent: unchanged
    EXPECT_EQ(a->GetRowSize(2), 2);
    a->Swap(2, 1, 2);
    // Swap exchanges positions 1 and 2 of row 2, so the diagonal entry now comes first and the
    // PutValue below overwrites the diagonal, not column 1.
    EXPECT_EQ(a->Pos(2, 1), 2);
    a->PutValue(2, 1, 0);
    a->DeleteZeros();
    EXPECT_EQ(a->GetRowSize(2), 1);
    // Removing the zeroed diagonal must also reset its recorded position; 0 means that the row has
    // none.
    EXPECT_EQ(a->GetDiagPos(2), 0);
    // Init clears the values but keeps the entries, while DeleteEntries empties the rows.
    a->Init();
    EXPECT_EQ(a->Get(1, 1), 0);
    a->DeleteEntries();
    EXPECT_EQ(a->GetRowSize(1), 0);
}

TEST_F(SparseMatrixTest, BlockRecordsFollowTheSmoothingType)
{
    // The number of block records is fixed at construction from the global smoothing type: one per
    // row for type 5, the second constructor argument for type 1. Changing the global afterwards
    // leaves `five` with its 4 records, so its block 4 remains valid below.
    SMOOTHING_TYPE = 5;
    SparseMatrix five(4, 2);
    EXPECT_EQ(five.GetBlockCount(), 4);
    SMOOTHING_TYPE = 1;
    SparseMatrix one(4, 2);
    EXPECT_EQ(one.GetBlockCount(), 2);
    SparseMatrix none(4, 0);
    EXPECT_EQ(none.GetBlockCount(), 0);
    Integer ind[3] = {0, 1, 2};
    Double val[5] = {0, 1, 0, 0, 1};
    five.SetBlockSmooth1(4, 2, ind, val);
    EXPECT_EQ(FatalReport([&] { one.SetBlockSmooth1(3, 2, ind, val); }),
              "... smoothing block 3 outside 1..2\n... exit in RS_AMG::SparseMatrix::SetBlockSmooth1\n");
}

}  // namespace
