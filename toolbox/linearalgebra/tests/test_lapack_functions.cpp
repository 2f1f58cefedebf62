// Tests of the LAPACK/BLAS wrappers: inverse with its singular report, Schur form, the
// checked products, and the project's handler for illegal arguments.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/LIN_LapackEntry.h"
#include "toolbox/linearalgebra/tests/LinTestSupport.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>

// Runs the matrix wrappers on small inputs with known answers and checks how each reports trouble.
// A singular matrix gives a false return, operands of the wrong shape throw an Error with code 4,
// and an illegal argument passed straight to a LAPACK or BLAS routine ends the process, so that
// test uses a child. Inversion and Schur form overwrite their input, which is why the tests keep a
// copy or a separate expected matrix for comparison.
TEST(MatrixinversionLapack, InvertsInPlaceAndReportsASingularMatrix)
{
    struct Case { CON_Matrix_t<double> A, inverse; } cases[] = {
        {mat({{2, 0}, {0, 4}}), mat({{0.5, 0}, {0, 0.25}})},
        {mat({{1, 2}, {3, 4}}), mat({{-2, 1}, {1.5, -0.5}})},
        {mat({{0, 1, 0}, {0, 0, 2}, {4, 0, 0}}), mat({{0, 0, 0.25}, {1, 0, 0}, {0, 0.5, 0}})},
    };
    for (auto& c : cases) {
        EXPECT_TRUE(Matrixinversion_lapack(c.A, c.A));  // the only caller passes A twice
        EXPECT_LT(maxDiff(c.A, c.inverse), 1e-15);
    }
    // An exactly zero pivot: no LU factors handed back as the inverse.
    CON_Matrix_t<double> S = mat({{1, 2}, {2, 4}}), unused;
    EXPECT_FALSE(Matrixinversion_lapack(S, unused));
    // A false return leaves NaN in every element, so a caller that ignores the result cannot
    // mistake the contents for an inverse.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_TRUE(std::isnan(S[i][j]));

    CON_Matrix_t<double> R(2, 3, 1.0);
    try {
        Matrixinversion_lapack(R, unused);
        ADD_FAILURE() << "no Error for a 2 x 3 matrix";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, 4u);
    }
}

TEST(MatrixinversionLapack, InvertsAViewOfAnotherMatrixInItsRows)
{
    CON_Matrix_t<double> full = mat({{1, 2, 0}, {7, 7, 7}, {3, 4, 0}}), view;
    // Rows 0 and 2 with the first two columns form the view {{1, 2}, {3, 4}}, whose rows are not
    // adjacent in memory.
    CON_Vector_t<bool> select(3, true);
    select[1] = false;
    view.assign_reduced(full, select, 0, 2);
    // If the view were compact, the test would pass without covering separated rows.
    ASSERT_FALSE(view.is_compact());
    CON_Matrix_t<double> unused;
    EXPECT_TRUE(Matrixinversion_lapack(view, unused));
    // The inverse must land in the rows of full itself, while the skipped row and the third column
    // keep their values.
    EXPECT_LT(maxDiff(full, mat({{-2, 1, 0}, {7, 7, 7}, {1.5, -0.5, 0}})), 1e-15);
}

TEST(SchurLapack, SymmetricMatrixBecomesDiagonalWithOrthogonalRowsInZ)
{
    const CON_Matrix_t<double> A0 = mat({{4, 1, 0, 2}, {1, 3, 1, 0}, {0, 1, 2, 1}, {2, 0, 1, 5}});
    CON_Matrix_t<double> A = A0, Z(4, 4, 0.0);
    EXPECT_TRUE(schur_lapack(A, Z));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j) {
                EXPECT_NEAR(A[i][j], 0.0, 1e-13);
            }
    EXPECT_LT(maxDiff(mul(Z, trans(Z)), eye<double>(4)), 1e-13);
    // The factors combine as Zᵀ·A·Z, with the Schur vectors in the rows of Z. Code that expects
    // the textbook order Z·T·Zᵀ has to transpose Z first.
    EXPECT_LT(maxDiff(mul(mul(trans(Z), A), Z), A0), 1e-13);
    double trace = 0;
    for (int i = 0; i < 4; ++i) trace += A[i][i];
    // A similarity transform keeps the trace: 4 + 3 + 2 + 5 = 14.
    EXPECT_NEAR(trace, 14.0, 1e-13);
}

TEST(SchurLapack, WorksForOneByOneAndShapesZ)
{
    // A fixed n³ work length would be illegal below 2 x 2; the work length is queried.
    CON_Matrix_t<double> A = mat({{-3}}), Z;
    EXPECT_TRUE(schur_lapack(A, Z));
    EXPECT_EQ(A[0][0], -3);
    ASSERT_EQ(Z.height(), 1u);
    // Z starts empty and must be given its shape by the call. Its sign is free, since both 1 and
    // -1 are valid Schur vectors.
    EXPECT_EQ(std::fabs(Z[0][0]), 1.0);
}

TEST(MultiplyLapack, ProductsMatchThePlainProductAndCheckShapes)
{
    CON_Matrix_t<double> M = mat({{1, 2, 3}, {4, 5, 6}});
    CON_Vector_t<double> x(3, 0.0);
    x[0] = 1;
    x[2] = -1;
    const CON_Vector_t<double> y = Multiply_Vector_Matrix(M, x);
    ASSERT_EQ(y.length(), 2u);
    EXPECT_EQ(y[0], -2);
    EXPECT_EQ(y[1], -2);

    CON_Matrix_t<double> B = mat({{1}, {-2}, {0.5}});
    // The products -1.5 and -3 and their partial sums are exact in binary, so no tolerance is
    // needed.
    EXPECT_EQ(maxDiff(Multiply_Matrix_lapack(M, B), mul(M, B)), 0.0);
    CON_Matrix_t<double> C = mat({{1, 2}, {3, 4}, {5, 6}});
    EXPECT_LT(maxDiff(Multiply_Matrix_lapack(C, M), mul(C, M)), 1e-14);

    // Transposed operands, stored as the transposes: each form gives C·M.
    const CON_Matrix_t<double> Ct = trans(C), Mt = trans(M);
    // The table holds references to the matrices, so these must outlive it.
    const struct {
        bool ta, tb;
        const CON_Matrix_t<double>& a;
        const CON_Matrix_t<double>& b;
    } forms[] = {{false, false, C, M}, {true, false, Ct, M}, {false, true, C, Mt}, {true, true, Ct, Mt}};
    for (const auto& f : forms)
        EXPECT_LT(maxDiff(Multiply_Matrix_lapack(f.a, f.ta, f.b, f.tb), mul(C, M)), 1e-14) << f.ta << f.tb;

    CON_Vector_t<double> shortX(2, 1.0);
    // The second call would be legal without the transpose flag, as 3x2 times 2x3 fits. The shape
    // check therefore has to use the dimensions after transposition.
    struct Call { const char* what; std::function<void()> run; } refused[] = {
        {"2x3 * 2x3", [&] { Multiply_Matrix_lapack(M, M); }},
        {"transposed 3x2 * 2x3", [&] { Multiply_Matrix_lapack(C, true, M, false); }},
        {"2x3 * 2-vector", [&] { Multiply_Vector_Matrix(M, shortX); }},
    };
    for (const auto& call : refused) {
        try {
            call.run();
            ADD_FAILURE() << call.what << ": no Error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 4u) << call.what;
            EXPECT_STREQ(e.what(), "Dimension mismatch!") << call.what;
        }
    }
}

TEST(LapackErrorHandler, IllegalArgumentEndsTheProcessWithStatusOne)
{
    struct Case { const char* expected; std::function<void()> call; } cases[] = {
        {" ** On entry to DGETRF parameter number 4 had an illegal value\n", [] {
             const int two = 2, one = 1;
             double a[4] = {};
             int ipiv[2], info = 0;
             dgetrf_(&two, &two, a, &one, ipiv, &info);  // LDA 1 < N 2
         }},
        {" ** On entry to DGEMM parameter number 8 had an illegal value\n", [] {
             const int two = 2, one = 1;
             const double alpha = 1, beta = 0;
             double a[4] = {}, c[4] = {};
             // The two trailing ones are the hidden Fortran lengths of the character arguments.
             dgemm_("N", "N", &two, &two, &two, &alpha, a, &one, a, &two, &beta, c, &two, 1, 1);
         }},
    };
    for (const auto& c : cases) {
        const ChildOutcome out = runInChild(c.call);
        EXPECT_TRUE(out.exited);
        EXPECT_EQ(out.exitStatus, 1);
        // The whole error output is compared, so any extra line from the child fails the test.
        EXPECT_EQ(out.err, c.expected);
    }
}
