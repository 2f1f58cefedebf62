// Tests of the own SVD (double and float), Pythag, epsi and the dgesvd wrappers: the exact
// small cases, reconstruction of random matrices, and the work-space and storage rules.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/tests/LinTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Fills row by row from a generator seeded by the argument, so the same seed and shape give the
// same matrix again. The draw is in double and is cast afterwards, so the float matrix of a seed
// is the rounded double one. Tests rely on this to recreate an input that a call has overwritten.
template <class T>
CON_Matrix_t<T> randomMatrix(int m, int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CON_Matrix_t<T> A(m, n, T(0));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) A[i][j] = static_cast<T>(u(gen));
    return A;
}

}  // namespace

TEST(Pythag, IsTheOverflowSafeHypotenuse)
{
    // The signs must not matter, and a zero operand must not lead to a division by zero. Squaring
    // 1e300 directly would give 1e600, beyond the range of double, so that row passes only when
    // the operands are scaled first.
    struct Case { double a, b, expected; } cases[] = {
        {3, 4, 5}, {-3, 4, 5}, {4, -3, 5}, {0, 0, 0}, {0, -2, 2}, {1e300, 1e300, std::sqrt(2.0) * 1e300},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Pythag(c.a, c.b), c.expected) << c.a << ", " << c.b;
    // The guarded root: 1 + (b/a)²... is never below 1e-36, so tiny operands still scale.
    EXPECT_DOUBLE_EQ(Pythag(3e-200, 4e-200), 5e-200);
}

TEST(Epsi, IsTheSpacingOfDoublesWithFloorAndCeiling)
{
    // 3 lies in [2, 4), where doubles are 2^-51 apart. At 1e30 the true spacing is 2^47, so the
    // expected 2^12 is a cap. Zero, negative and NaN arguments give 2^-64, but that is no lower
    // bound for positive ones: 2^-64 itself gives 2^-116. Powers of two are exact, hence
    // EXPECT_EQ.
    struct Case { double x, expected; } cases[] = {
        {1, std::ldexp(1, -52)},   {3, std::ldexp(1, -51)},  {0, std::ldexp(1, -64)},
        {1e30, std::ldexp(1, 12)}, {-5, std::ldexp(1, -64)}, {NAN, std::ldexp(1, -64)},
        {std::ldexp(1, -64), std::ldexp(1, -116)},
    };
    for (const auto& c : cases) EXPECT_EQ(epsi(c.x), c.expected) << c.x;
    EXPECT_EQ(epsi(1.5), std::nextafter(1.5, 2.0) - 1.5);
}

TEST(SVD, SmallCasesGiveExactlyTheDocumentedFactors)
{
    // The signs and the order are part of the expectation, although other sign choices would be
    // equally valid decompositions. The first case keeps w as {1, 3}, so the values are not
    // sorted, unlike those of the LAPACK wrappers. For the 1 x 1 case, -1 * 2 * 1 gives back -2.
    struct Case {
        CON_Matrix_t<double> A, U, V;
        std::vector<double> w;
    } cases[] = {
        // Both values come out of the reduction negative; V's columns are negated.
        {mat({{1, 0}, {0, 3}}), mat({{-1, 0}, {0, -1}}), mat({{-1, 0}, {0, -1}}), {1, 3}},
        {mat({{-2}}), mat({{-1}}), mat({{1}}), {2}},
        // Zero matrix: w = 0, V = I, U with ones on its leading diagonal.
        {mat({{0, 0}, {0, 0}, {0, 0}}), mat({{1, 0}, {0, 1}, {0, 0}}), mat({{1, 0}, {0, 1}}), {0, 0}},
    };
    for (auto& c : cases) {
        // SVD replaces its first argument by U, so it works on a copy; w and V start empty and are
        // sized by the call.
        CON_Matrix_t<double> A = c.A, V;
        CON_Vector_t<double> w;
        SVD(A, w, V);
        EXPECT_EQ(maxDiff(A, c.U), 0.0);
        EXPECT_EQ(maxDiff(V, c.V), 0.0);
        // Stops the test on a wrong length, because the loop below indexes w by the expected size.
        ASSERT_EQ(w.length(), c.w.size());
        for (unsigned i = 0; i < c.w.size(); ++i) EXPECT_EQ(w[i], c.w[i]);
    }
}

TEST(SVD, ReproducesRandomTallAndWideMatricesInDoubleAndFloat)
{
    struct Case { int m, n; } shapes[] = {{5, 3}, {3, 5}, {4, 4}, {1, 4}, {6, 1}};
    for (const auto& s : shapes) {
        // Each shape gets its own seed, for example 7 + 50 + 3 = 60 for 5 x 3. The float part
        // below uses the same seed and so decomposes the same matrix.
        const CON_Matrix_t<double> A = randomMatrix<double>(s.m, s.n, 7u + s.m * 10u + s.n);
        CON_Matrix_t<double> U = A, V;
        CON_Vector_t<double> w;
        SVD(U, w, V);
        // U keeps the shape of the input even for wide matrices: 3 x 5 gives a 3 x 5 U, a 5 x 5 V
        // and five values.
        ASSERT_EQ(U.height(), unsigned(s.m));
        ASSERT_EQ(U.length(), unsigned(s.n));
        ASSERT_EQ(V.height(), unsigned(s.n));
        ASSERT_EQ(w.length(), unsigned(s.n));
        // Reconstruction A = U·diag(w)·Vᵀ and orthogonal V, to 1e-12.
        EXPECT_LT(maxDiff(mul(mul(U, diagOf(w)), trans(V)), A), 1e-12) << s.m << "x" << s.n;
        // Only V is tested for orthogonality. The U of a wide matrix cannot pass such a test,
        // since five columns of length 3 cannot be orthonormal.
        EXPECT_LT(maxDiff(mul(trans(V), V), eye<double>(s.n)), 1e-12);
        for (unsigned i = 0; i < w.length(); ++i) EXPECT_GE(w[i], 0.0);

        const CON_Matrix_t<float> Af = randomMatrix<float>(s.m, s.n, 7u + s.m * 10u + s.n);
        CON_Matrix_t<float> Uf = Af, Vf;
        CON_Vector_t<float> wf;
        SVD(Uf, wf, Vf);
        EXPECT_LT(maxDiff(mul(mul(Uf, diagOf(wf)), trans(Vf)), Af), 1e-5) << s.m << "x" << s.n;
    }
}

TEST(SvdLapack, GivesDescendingValuesAndRightVectorsAsRows)
{
    for (auto shape : {std::pair<int, int>{5, 3}, {3, 5}, {4, 4}}) {
        const CON_Matrix_t<double> A = randomMatrix<double>(shape.first, shape.second, 99);
        // The factors are the thin ones: only k = min(M, N) columns of U and k rows of V are
        // returned, 3 for both 5 x 3 and 3 x 5.
        const unsigned k = std::min(shape.first, shape.second);

        CON_Matrix_t<double> work = A, U, V;
        CON_Vector_t<double> s;
        EXPECT_EQ(svd_lapack(work, U, s, V, nullptr), 0);
        ASSERT_EQ(U.height(), A.height());
        ASSERT_EQ(U.length(), k);
        ASSERT_EQ(V.height(), k);
        ASSERT_EQ(V.length(), A.length());
        for (unsigned i = 1; i < k; ++i) EXPECT_GE(s[i - 1], s[i]);
        // V already holds the right vectors as rows, so the product takes it without the transpose
        // that the own SVD needs.
        EXPECT_LT(maxDiff(mul(mul(U, diagOf(s)), V), A), 1e-12);
        // The order of the factors matters: for 3 x 5, V times its transpose is the 3 x 3
        // identity, while the reverse product is 5 x 5 of rank 3 and cannot be one.
        EXPECT_LT(maxDiff(mul(V, trans(V)), eye<double>(k)), 1e-12);

        CON_Matrix_t<double> input = A, U2, S2, V2;
        // The return conventions differ: this wrapper reports success as true and gives S as a
        // matrix, while svd_lapack returns 0 and a vector.
        EXPECT_TRUE(SVD_lapack(input, U2, S2, V2));
        EXPECT_EQ(maxDiff(input, A), 0.0);  // the input is left unchanged
        EXPECT_LT(maxDiff(mul(mul(U2, S2), V2), A), 1e-12);
        for (unsigned i = 0; i < k; ++i) EXPECT_NEAR(S2[i][i], s[i], 1e-13);

        CON_Matrix_t<double> values = A;
        CON_Vector_t<double> s3;
        EXPECT_EQ(svd_lapack(values, s3, nullptr), 0);
        for (unsigned i = 0; i < k; ++i) EXPECT_NEAR(s3[i], s[i], 1e-13);
    }
    CON_Matrix_t<double> D = mat({{1, 0}, {0, 3}}), U, S, V;
    CON_Vector_t<double> s;
    // SVD_lapack must come first because it preserves D; the svd_lapack call after it may
    // overwrite the matrix.
    EXPECT_TRUE(SVD_lapack(D, U, S, V));
    EXPECT_DOUBLE_EQ(S[0][0], 3);
    EXPECT_DOUBLE_EQ(S[1][1], 1);
    EXPECT_EQ(svd_lapack(D, s, nullptr), 0);
    EXPECT_DOUBLE_EQ(s[0], 3);
    EXPECT_DOUBLE_EQ(s[1], 1);
}

TEST(SvdLapack, DestroysACompactInputButNotAView)
{
    const CON_Matrix_t<double> A = randomMatrix<double>(4, 3, 5);
    CON_Matrix_t<double> compact = A;
    CON_Vector_t<double> s;
    svd_lapack(compact, s, nullptr);
    EXPECT_GT(maxDiff(compact, A), 0.0);

    // A view of rows 0 and 2 and columns 1..2 is not compact: it is copied, not destroyed.
    CON_Matrix_t<double> full = A, view;
    CON_Vector_t<bool> select(4, false);
    select[0] = select[2] = true;
    view.assign_reduced(full, select, 1, 2);
    // Without this check a compact view would send the test down the overwriting path, and the
    // comparison of full with A would no longer test the copy.
    ASSERT_FALSE(view.is_compact());
    CON_Matrix_t<double> U, V;
    EXPECT_EQ(svd_lapack(view, U, s, V, nullptr), 0);
    EXPECT_EQ(maxDiff(full, A), 0.0);
    // Built from A rather than full, so the expected values do not depend on full having survived
    // the call.
    const CON_Matrix_t<double> expected = mat({{A[0][1], A[0][2]}, {A[2][1], A[2][2]}});
    EXPECT_LT(maxDiff(mul(mul(U, diagOf(s)), V), expected), 1e-12);
}

TEST(SvdLapack, KeepsALargeEnoughWorkVectorAndGrowsASmallOne)
{
    // 5 x 3: LAPACK needs max(3k + M, 5k) = 15 doubles. 14 (3k + M alone) is too few and
    // must be grown rather than passed on as an illegal work length.
    const int minimum = 15;
    // A vector that is too short grows to twice the minimum, 30, not just to 15; one of 15 or 45
    // keeps its length.
    struct Case { int before, after; } cases[] = {
        {0, 2 * minimum}, {minimum - 1, 2 * minimum}, {minimum, minimum}, {3 * minimum, 3 * minimum}};
    for (const auto& c : cases) {
        CON_Vector_t<double> work;
        work.allocate_or_clear(c.before);
        // Taken before the call so that an unchanged address proves a sufficient vector was not
        // reallocated.
        const double* before = work.getdata();
        CON_Matrix_t<double> A = randomMatrix<double>(5, 3, 3), U, V;
        CON_Vector_t<double> s;
        EXPECT_EQ(svd_lapack(A, U, s, V, &work), 0);
        EXPECT_EQ(static_cast<int>(work.length()), c.after) << c.before;
        if (c.before >= minimum) {
            EXPECT_EQ(work.getdata(), before);
        }
        // A was overwritten by the first call, so the same matrix is drawn again for the
        // values-only overload, which reuses the work vector.
        CON_Matrix_t<double> B = randomMatrix<double>(5, 3, 3);
        EXPECT_EQ(svd_lapack(B, s, &work), 0);
    }
}
