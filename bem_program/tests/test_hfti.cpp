// Householder least squares: minimum-norm solutions equal LAPACK's (sgelss) on
// full-rank and rank-deficient systems, the relative pseudo-rank tolerance, pivoting
// of zero and equal-norm columns, and the zero matrix.
#include "bem_program/householder_least_squares.h"
#include "bem_program/tests/lapack_reference.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace tesdak;

namespace {

// m x n of rank r (product of random m x r and r x n factors), or full random for r = 0.
float** lowRankMatrix(int m, int n, int r, std::mt19937& rng)
{
    // A full random matrix has rank min(m, n) for practical purposes, which is why r = 0 can stand
    // for "no deficiency" and the callers then expect min(m, n).
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float** a = matrix(1, m, 1, n);
    if (r == 0) {
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= n; ++j) a[i][j] = u(rng);
        return a;
    }
    std::vector<float> left(m * r), right(r * n);
    for (float& x : left) x = u(rng);
    for (float& x : right) x = u(rng);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j) {
            // The sum runs in double and is rounded once to float, so a product of rank r departs
            // from that rank only by float rounding. Those leftovers stay far below the 1e-4
            // tolerance the comparison uses; larger ones would be counted as extra rank.
            double s = 0;
            for (int k = 0; k < r; ++k) s += double(left[(i - 1) * r + k]) * right[k * n + (j - 1)];
            a[i][j] = static_cast<float>(s);
        }
    return a;
}

// Minimum-norm least-squares solution from LAPACK (columns of b, ldb = max(m, n)).
std::vector<float> lapackMinimumNorm(float** a, float** b, int m, int n, int nb, float rcond, int* rank)
{
    // LAPACK takes the m-row right-hand side and returns the n-row solution in the same array, so
    // each column needs room for the longer of the two. For 4 x 7 that is 7.
    const int ldb = std::max(m, n);
    // sgelss overwrites its matrix and expects column-major storage, hence the transposed copy; a
    // and b stay intact for the hfti call that follows.
    std::vector<float> ca(m * n), cb(ldb * nb, 0.0f), s(std::min(m, n));
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) ca[(j - 1) * m + i - 1] = a[i][j];
    for (int c = 1; c <= nb; ++c)
        for (int i = 1; i <= m; ++i) cb[(c - 1) * ldb + i - 1] = b[i][c];
    // With lwork = -1 sgelss only reports the best workspace size in query; the second call does
    // the solving.
    int lwork = -1, info = 0;
    float query = 0;
    sgelss_(&m, &n, &nb, ca.data(), &m, cb.data(), &ldb, s.data(), &rcond, rank, &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    sgelss_(&m, &n, &nb, ca.data(), &m, cb.data(), &ldb, s.data(), &rcond, rank, work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return cb;
}

}  // namespace

TEST(Hfti, EqualsLapackMinimumNormSolutions)
{
    useSingleThreadedReference();
    struct Case {
        int m, n, rank, nb;
    };
    // One generator with a fixed seed feeds all the cases in turn, so inserting or reordering a
    // case changes the matrices of those after it.
    std::mt19937 rng(11);
    for (Case c : {Case{8, 5, 0, 2}, Case{10, 6, 3, 2}, Case{4, 7, 2, 3}, Case{6, 6, 5, 1}, Case{4, 9, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n) + " rank " + std::to_string(c.rank));
        float** a = lowRankMatrix(c.m, c.n, c.rank, rng);
        // hfti also returns the solution in b, so b gets max(m, n) rows. For 4 x 7 rows 5 to 7
        // start with random values that are not part of the right-hand side; the reference copies
        // only the first 4 rows, so the results agree only if hfti ignores the rest.
        const int rows = std::max(c.m, c.n);
        float** b = lowRankMatrix(rows, c.nb, 0, rng);
        int lapack_rank = 0;
        // The reference has to come first, because hfti works in place and destroys both a and b.
        const std::vector<float> ref = lapackMinimumNorm(a, b, c.m, c.n, c.nb, 1e-4f, &lapack_rank);
        int k = 0;
        hfti(a, c.m, c.n, b, c.nb, 1e-4f, &k);
        EXPECT_EQ(k, c.rank ? c.rank : std::min(c.m, c.n));
        EXPECT_EQ(k, lapack_rank);
        for (int col = 1; col <= c.nb; ++col)
            for (int i = 1; i <= c.n; ++i) EXPECT_NEAR(b[i][col], ref[(col - 1) * rows + i - 1], 1e-3) << i;
        free_matrix(a, 1, c.m, 1);
        free_matrix(b, 1, rows, 1);
    }
}

TEST(Hfti, PseudoRankIsRelativeToTheFirstDiagonalElement)
{
    // Diagonal 1, 0.01, 0.0005 scaled by 100: tau 0.001 keeps two.
    float** a = matrix(1, 3, 1, 3);
    float** b = matrix(1, 3, 1, 1);
    // The cutoff is 0.001 * 100 = 0.1, so 1 stays and 0.05 goes. An absolute cutoff of 0.001 would
    // keep all three. The off-diagonal elements are never assigned: the test relies on matrix()
    // returning zeros.
    const float diag[] = {100.0f, 1.0f, 0.05f};
    for (int i = 1; i <= 3; ++i) {
        a[i][i] = diag[i - 1];
        b[i][1] = diag[i - 1];
    }
    int k = 0;
    hfti(a, 3, 3, b, 1, 0.001f, &k);
    EXPECT_EQ(k, 2);
    EXPECT_FLOAT_EQ(b[1][1], 1.0f);
    EXPECT_FLOAT_EQ(b[2][1], 1.0f);
    EXPECT_EQ(b[3][1], 0.0f);
    free_matrix(a, 1, 3, 1);
    free_matrix(b, 1, 3, 1);
}

TEST(Hfti, ZeroColumnIsPivotedLastAndGetsZero)
{
    std::mt19937 rng(4);
    float** a = lowRankMatrix(6, 4, 0, rng);
    for (int i = 1; i <= 6; ++i) a[i][2] = 0;
    float** b = lowRankMatrix(6, 1, 0, rng);
    int k = 0;
    hfti(a, 6, 4, b, 1, 1e-5f, &k);
    EXPECT_EQ(k, 3);
    // The zero column adds nothing to the fit, so the minimum-norm solution gives it exactly 0.
    // Finding that 0 in row 2 rather than row 4 also shows that the column exchanges were undone
    // in the solution.
    EXPECT_EQ(b[2][1], 0.0f);
    free_matrix(a, 1, 6, 1);
    free_matrix(b, 1, 6, 1);
}

TEST(Hfti, EqualNormsPivotTheLowerIndex)
{
    // Columns (0, 1) and (1, 0): no exchange, so T[1][1] comes from column 1.
    float** a = matrix(1, 2, 1, 2);
    float** b = matrix(1, 2, 1, 1);
    a[2][1] = 1;
    a[1][2] = 1;
    // The equations read x2 = 3 and x1 = 5, so the solution is the right-hand side with its
    // elements swapped.
    b[1][1] = 3;
    b[2][1] = 5;
    int k = 0;
    hfti(a, 2, 2, b, 1, 1e-6f, &k);
    EXPECT_EQ(k, 2);
    EXPECT_NEAR(b[1][1], 5.0f, 1e-6);
    EXPECT_NEAR(b[2][1], 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(a[2][2], 1.0f);  // column 2 was not moved into the first position's rows
    free_matrix(a, 1, 2, 1);
    free_matrix(b, 1, 2, 1);
}

TEST(Hfti, ZeroMatrixGivesRankZeroAndZeroSolution)
{
    float** a = matrix(1, 3, 1, 4);
    float** b = matrix(1, 4, 1, 2);
    // Both b and k start with wrong values, so the zeros below must have been written by hfti. Row
    // 4 lies beyond the 3 equations but belongs to the 4-element solution and must be cleared too.
    for (int i = 1; i <= 4; ++i) b[i][1] = b[i][2] = 7;
    int k = 5;
    hfti(a, 3, 4, b, 2, 1e-3f, &k);
    EXPECT_EQ(k, 0);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(b[i][1] + b[i][2], 0.0f);
    free_matrix(a, 1, 3, 1);
    free_matrix(b, 1, 4, 1);
}

TEST(Hfti, CountdownForMoreThanTwentyFourColumns)
{
    std::mt19937 rng(9);
    float** a = lowRankMatrix(30, 26, 0, rng);
    float** b = lowRankMatrix(30, 1, 0, rng);
    int k = 0;
    testing::internal::CaptureStdout();
    hfti(a, 30, 26, b, 1, 1e-6f, &k);
    const std::string out = testing::internal::GetCapturedStdout();
    // The whole text is compared: three updates, each ending in a carriage return so that it
    // overwrites the last one, and no closing newline.
    EXPECT_EQ(out, "HFTI countdown:   20\rHFTI countdown:   10\rHFTI countdown:    0\r");
    free_matrix(a, 1, 30, 1);
    free_matrix(b, 1, 30, 1);
}
