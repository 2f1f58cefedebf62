// Comparison with scipy (fixtures in data/reference.txt, made by data/make_reference.py):
// singular values, pseudo-inverses, inverse, LU factors and solutions, Schur eigenvalues.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/tests/LinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>

// Tolerances: entries of these matrices are of order 1 and their condition numbers are
// below 1e3, so 1e-12 leaves room for the differences between OpenBLAS and reference LAPACK.
static const double kTol = 1e-12;

// Compares the decompositions and solvers with results stored as fixtures, which are loaded by
// name. Factors that may differ in sign or order are not compared directly: singular values are
// sorted where needed, and the Schur form is judged by its eigenvalues and by rebuilding the
// matrix. Many routines overwrite their arguments, so they work on copies and the loaded matrix
// stays available for later steps.
TEST(ReferenceScipy, SingularValuesAgree)
{
    for (const char* name : {"A53", "A35"}) {
        const CON_Matrix_t<double> A = fixture(name), sv = fixture(std::string("sv_") + name);
        const int k = static_cast<int>(sv.length());

        CON_Matrix_t<double> U = A, V;
        CON_Vector_t<double> w;
        SVD(U, w, V);
        std::vector<double> own(w.getdata(), w.getdata() + w.length());
        // Sorting through reverse iterators gives descending order, to match the fixture whatever
        // order SVD returns.
        std::sort(own.rbegin(), own.rend());
        for (int i = 0; i < k; ++i) EXPECT_NEAR(own[i], sv[0][i], kTol) << name;
        // SVD may return more values than the fixture lists; the surplus ones must be zero.
        for (size_t i = k; i < own.size(); ++i) EXPECT_NEAR(own[i], 0.0, kTol) << name;

        CON_Matrix_t<double> B = A, Ul, S, Vl;
        EXPECT_TRUE(SVD_lapack(B, Ul, S, Vl));
        CON_Vector_t<double> s;
        // B is passed on from SVD_lapack without a new copy, so this comparison also relies on
        // that call leaving B unchanged. Here success is 0, not true.
        EXPECT_EQ(svd_lapack(B, s, nullptr), 0);
        for (int i = 0; i < k; ++i) {
            EXPECT_NEAR(S[i][i], sv[0][i], kTol) << name;
            EXPECT_NEAR(s[i], sv[0][i], kTol) << name;
        }
    }
}

TEST(ReferenceScipy, PseudoInversesAgreeWithPinv)
{
    using Pinv = std::function<void(CON_Matrix_t<double>&, CON_Matrix_t<double>&)>;
    const std::pair<const char*, Pinv> functions[] = {
        {"PseudoInverse", [](CON_Matrix_t<double>& A, CON_Matrix_t<double>& P) { PseudoInverse(A, P, 1e-6); }},
        {"PseudoInverseAndSolve", [](CON_Matrix_t<double>& A, CON_Matrix_t<double>& P) {
             const int m = static_cast<int>(A.height());
             PseudoInverseAndSolve(m, static_cast<int>(A.length()), m, A, eye<double>(m), P); }},
        {"PseudoInverse_lapack", [](CON_Matrix_t<double>& A, CON_Matrix_t<double>& P) { PseudoInverse_lapack(A, P); }},
        {"PseudoInverse_lapack2", [](CON_Matrix_t<double>& A, CON_Matrix_t<double>& P) { PseudoInverse_lapack2(A, P); }},
    };
    for (const char* name : {"A53", "A35", "R54"}) {
        const CON_Matrix_t<double> expected = fixture(std::string("pinv_") + name);
        for (const auto& f : functions) {
            // A is loaded afresh for each function, so one that alters its input cannot affect the
            // next.
            CON_Matrix_t<double> A = fixture(name), P;
            f.second(A, P);
            EXPECT_LT(maxDiff(P, expected), 1e-10) << f.first << " " << name;
        }
    }
}

TEST(ReferenceScipy, InverseAndLuAgree)
{
    const CON_Matrix_t<double> A = fixture("A44"), inv = fixture("inv_A44");
    CON_Matrix_t<double> X = A, unused;
    EXPECT_TRUE(Matrixinversion_lapack(X, unused));
    EXPECT_LT(maxDiff(X, inv), kTol);

    CON_Matrix_t<double> G = A, none(1, 1, 0.0);
    // With zero right-hand sides gaussj only inverts, and the 1 x 1 matrix is a mere placeholder.
    gaussj(G, 4, none, 0);
    EXPECT_LT(maxDiff(G, inv), kTol);

    // Rows are scaled to a largest magnitude of 1, so the implicitly scaled pivots are
    // scipy's partial pivots and the factors must agree.
    CON_Matrix_t<double> LU = A;
    CON_Vector_t<int> indx(4, 0);
    ASSERT_FALSE(Ludcmp(LU, 4, indx, 0));
    std::vector<int> order = {0, 1, 2, 3};
    // indx[j] names the row exchanged with row j at step j; it is not a permutation by itself. The
    // swaps must be replayed in ascending order: {2, 2, 3, 3} turns 0, 1, 2, 3 into 2, 0, 3, 1.
    for (int j = 0; j < 4; ++j) std::swap(order[j], order[indx[j]]);
    const CON_Matrix_t<double> rows = fixture("lu_rows_A44"), L = fixture("lu_L_A44"), U = fixture("lu_U_A44");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(order[i], static_cast<int>(rows[0][i]));
        for (int j = 0; j < 4; ++j) {
            // Both factors share one matrix: L below the diagonal, U on and above it. The unit
            // diagonal of L is not stored.
            EXPECT_NEAR(LU[i][j], j < i ? L[i][j] : U[i][j], kTol) << i << "," << j;
        }
    }
    const CON_Matrix_t<double> b = fixture("b42"), x = fixture("solve_A44_b42");
    for (int c = 0; c < 2; ++c) {
        CON_Vector_t<double> rhs(4, 0.0);
        for (int i = 0; i < 4; ++i) rhs[i] = b[i][c];
        // One factorisation serves both columns. The right-hand side goes in with its rows in
        // original order, because indx carries the exchanges, and it is overwritten with the
        // solution.
        Lubksb(LU, 4, indx, rhs);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(rhs[i], x[i][c], kTol);
    }
}

TEST(ReferenceScipy, SchurFormHasTheEigenvaluesAndReproducesTheMatrix)
{
    const CON_Matrix_t<double> G = fixture("G55"), eig = fixture("eig_G55");
    CON_Matrix_t<double> T = G, Z(5, 5, 0.0);
    EXPECT_TRUE(schur_lapack(T, Z));
    EXPECT_LT(maxDiff(mul(mul(trans(Z), T), Z), G), kTol);
    EXPECT_LT(maxDiff(mul(Z, trans(Z)), eye<double>(5)), kTol);

    // T is lower quasi-triangular: read the eigenvalues from its 1 x 1 and 2 x 2 blocks.
    std::vector<std::complex<double>> ev;
    for (int i = 0; i < 5;) {
        // Above the diagonal only the corner of a 2 x 2 block may be non-zero.
        const int size = (i + 1 < 5 && T[i][i + 1] != 0.0) ? 2 : 1;
        // The entries to the right of the block must be exactly zero, otherwise the blocks could
        // not be read independently.
        for (int r = i; r < i + size; ++r)
            for (int j = i + size; j < 5; ++j) EXPECT_EQ(T[r][j], 0.0) << r << "," << j;
        if (size == 2) {
            const double a = T[i][i], b = T[i][i + 1], c = T[i + 1][i], d = T[i + 1][i + 1];
            // The eigenvalues are (a + d)/2 ± root. For a = d = 1, b = 2, c = -2 the radicand is
            // -4, giving 1 ± 2i; a real square root would return NaN.
            const std::complex<double> root = std::sqrt(std::complex<double>((a - d) * (a - d) / 4 + b * c));
            ev.push_back((a + d) / 2 - root);
            ev.push_back((a + d) / 2 + root);
            i += 2;
        } else {
            ev.push_back(T[i][i]);
            i += 1;
        }
    }
    // std::complex has no less-than operator. Conjugate pairs share their real part, so the
    // imaginary part decides, and the fixture's columns must follow the same order.
    std::sort(ev.begin(), ev.end(), [](auto x, auto y) {
        return x.real() != y.real() ? x.real() < y.real() : x.imag() < y.imag();
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(ev[i].real(), eig[0][i], 1e-10);
        EXPECT_NEAR(ev[i].imag(), eig[1][i], 1e-10);
    }
}
