// LU with pairwise pivoting: the worked 2x2 case, condition estimates, countdown lines,
// agreement with LAPACK (sgesv, sgecon), and bit-for-bit agreement of the blocked,
// threaded kernels with a plain row-by-row reference written from the same rules.
#include "bem_program/bem_lu.h"
#include "bem_program/tests/lapack_reference.h"
#include "bem_program/tesdak_parallel.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tesdak;

namespace {

// Fills a 1..n square matrix with uniform values in [-1, 1) and adds the diagonal shift to
// a[i][i]. The result depends only on n, seed and shift, so a failing case can be repeated. A
// large shift keeps most multipliers at or below 1 in size, which makes row interchanges rare. The
// caller releases it with free_matrix(a, 1, n, 1).
float** randomMatrix(int n, unsigned seed, double diagonal = 0.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float** a = matrix(1, n, 1, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) a[i][j] = u(rng) + (i == j ? static_cast<float>(diagonal) : 0.0f);
    return a;
}

// ludec overwrites its matrix with the factors, so tests that still need the original values take
// this copy first. The caller owns the copy.
float** copyOf(float** a, int n)
{
    float** c = matrix(1, n, 1, n);
    for (int i = 1; i <= n; ++i) std::memcpy(&c[i][1], &a[i][1], sizeof(float) * n);
    return c;
}

// Column-major copy for LAPACK.
std::vector<float> columnMajor(float** a, int n)
{
    std::vector<float> c(static_cast<size_t>(n) * n);
    // Moves the 1-based row-major entry a[i][j] to offset (j-1)*n + (i-1). With n = 3, a[2][3]
    // lands at 2*3 + 1 = 7.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) c[(j - 1) * static_cast<size_t>(n) + (i - 1)] = a[i][j];
    return c;
}

// The elimination exactly as the rules state it, one row after the other.
void plainEliminate(float** a, int n)
{
    // Row r is taken through rows 1..r-1 in ascending order before row r+1 is touched. An
    // interchange changes pivot row j for later rows too, so another order would give different
    // factors.
    for (int r = 2; r <= n; ++r)
        for (int j = 1; j < r; ++j) {
            // Keeps the division below from meeting a zero pivot. The comparison includes
            // equality, so when both entries are 0 the pivot still becomes 1e-19 and f is 0.
            if (std::fabs(a[j][j]) <= std::fabs(a[r][j]) * 1e-19f) a[j][j] = 1e-19f;
            float f = a[r][j] / a[j][j];
            // Row r has the larger leading entry, so it becomes pivot row j and the old row j is
            // reduced by 1/f. For rows (1, 2) and (3, 4), f = 3, row 1 becomes (3, 4) and a[2][2]
            // becomes 2 - 4/3. The loop starts at j because the pivot itself is exchanged.
            if (std::fabs(f) > 1.0f) {
                for (int c = j; c <= n; ++c) {
                    float t = a[j][c];
                    a[j][c] = a[r][c];
                    a[r][c] = t - a[r][c] / f;
                }
            } else {
                for (int c = j + 1; c <= n; ++c) a[r][c] -= f * a[j][c];
            }
            // The eliminated position stores the multiplier. Its size alone records whether the
            // rows were interchanged (|f| > 1), so no separate pivot list exists.
            a[r][j] = f;
        }
}

struct SingleThreadedReference : testing::Environment {
    void SetUp() override { useSingleThreadedReference(); }
};
// Registered during static initialisation so that SetUp runs before the first test. GoogleTest
// takes ownership of the object.
const auto* const kReference = testing::AddGlobalTestEnvironment(new SingleThreadedReference);

}  // namespace

TEST(LuDecomposition, TwoByTwoInterchangesRowsAndSolves)
{
    float** a = matrix(1, 2, 1, 2);
    a[1][1] = 1;
    a[1][2] = 2;
    a[2][1] = 3;
    a[2][2] = 4;
    float cond;
    ludec(a, 2, &cond);
    // This is the multiplier 3/1, which happens to equal the entry it replaces. The two checks
    // after it show that the old second row is now the pivot row.
    EXPECT_EQ(3.0f, a[2][1]);
    EXPECT_EQ(3.0f, a[1][1]);
    EXPECT_EQ(4.0f, a[1][2]);
    EXPECT_FLOAT_EQ(2.0f - 4.0f / 3.0f, a[2][2]);
    // Element 0 is unused padding for the 1-based solver. The forward pass turns (5, 11) into (11,
    // 4/3), and back substitution gives x2 = (4/3)/(2/3) = 2 and x1 = (11 - 4*2)/3 = 1.
    float x[3] = {0, 5, 11};
    solvelu(a, 2, x);
    EXPECT_FLOAT_EQ(1.0f, x[1]);
    EXPECT_FLOAT_EQ(2.0f, x[2]);
    free_matrix(a, 1, 2, 1);
}

TEST(LuDecomposition, ConditionEdgeCases)
{
    struct Case {
        const char* what;
        int n;
        void (*fill)(float**, int);
        float low, high;
    };
    // matrix() returns zeroed storage, so each fill sets only its nonzero entries. The last case
    // leaves column 1 at zero to give a singular matrix, whose estimate must be huge yet finite.
    const Case cases[] = {
        {"identity", 8, [](float** a, int n) { for (int i = 1; i <= n; ++i) a[i][i] = 1; }, 1.0f, 1.0f},
        {"order 1", 1, [](float** a, int) { a[1][1] = -7.5f; }, 1.0f, 1.0f},
        {"zero first column", 4,
         [](float** a, int n) {
             for (int i = 1; i <= n; ++i)
                 for (int j = 2; j <= n; ++j) a[i][j] = static_cast<float>(i * j % 5 + (i == j));
         },
         1e10f, 1e38f},
    };
    for (const Case& c : cases) {
        float** a = matrix(1, c.n, 1, c.n);
        c.fill(a, c.n);
        // Starts below every accepted range, so an estimate that is never written fails the test.
        float cond = -1;
        ludec(a, c.n, &cond);
        EXPECT_GE(cond, c.low) << c.what;
        EXPECT_LE(cond, c.high) << c.what;
        free_matrix(a, 1, c.n, 1);
    }
}

TEST(LuDecomposition, CountdownOnlyAboveOrder25)
{
    for (int n : {25, 30}) {
        float** a = randomMatrix(n, 3, 4.0);
        float cond;
        testing::internal::CaptureStdout();
        ludec(a, n, &cond);
        std::string out = testing::internal::GetCapturedStdout();
        if (n == 25)
            EXPECT_EQ("", out);
        else
            EXPECT_EQ("Ludec countdown:   20\rLudec countdown:   10\rLudec countdown:    0\r\n", out);
        free_matrix(a, 1, n, 1);
    }
}

TEST(LuDecomposition, SolvesRandomSystemsLikeLapackSgesv)
{
    // Relative difference of the solutions below 1e-4 (well-conditioned random systems).
    for (int n : {7, 64, 301}) {
        float** a = randomMatrix(n, 11 + n, std::sqrt(static_cast<double>(n)));
        // Both solvers overwrite their inputs, so the LAPACK copy is made before ludec runs. ref
        // likewise starts as the right-hand side and is replaced by sgesv's solution.
        std::vector<float> ca = columnMajor(a, n);
        std::mt19937 rng(n);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::vector<float> rhs(n);
        for (auto& v : rhs) v = u(rng);
        std::vector<float> ref = rhs;
        std::vector<int> piv(n);
        int one = 1, info = 0;
        sgesv_(&n, &one, ca.data(), &n, piv.data(), ref.data(), &n, &info);
        ASSERT_EQ(0, info);
        float cond;
        ludec(a, n, &cond);
        std::vector<float> x(n + 1);
        for (int i = 0; i < n; ++i) x[i + 1] = rhs[i];
        solvelu(a, n, x.data());
        double num = 0, den = 0;
        for (int i = 0; i < n; ++i) {
            num += (x[i + 1] - ref[i]) * (x[i + 1] - ref[i]);
            den += ref[i] * ref[i];
        }
        EXPECT_LT(std::sqrt(num / den), 1e-4) << "n=" << n;
        free_matrix(a, 1, n, 1);
    }
}

TEST(LuDecomposition, ConditionEstimateWithinFactorTenOfLapack)
{
    for (int n : {10, 80, 250}) {
        float** a = randomMatrix(n, 100 + n);
        // LAPACK's infinity-norm estimate matches the largest-row-sum norm used here.
        std::vector<float> ca = columnMajor(a, n);
        std::vector<float> work(4 * n);
        std::vector<int> piv(n), iwork(n);
        int info = 0;
        const char norm = 'I';
        // The norm has to be taken before sgetrf replaces ca with its factors, because sgecon
        // needs the norm of the original matrix.
        float anorm = slange_(&norm, &n, &n, ca.data(), &n, work.data());
        sgetrf_(&n, &n, ca.data(), &n, piv.data(), &info);
        float rcond = 0;
        sgecon_(&norm, &n, ca.data(), &n, &anorm, &rcond, work.data(), iwork.data(), &info);
        float cond;
        ludec(a, n, &cond);
        // rcond is the reciprocal of the condition number. An rcond of 0.01 accepts estimates
        // between 10 and 1000.
        EXPECT_GT(cond, 0.1f / rcond) << "n=" << n;
        EXPECT_LT(cond, 10.0f / rcond) << "n=" << n;
        free_matrix(a, 1, n, 1);
    }
}

TEST(LuDecomposition, BlockedThreadedEliminationEqualsPlainBitForBit)
{
    // Orders around the row-block size and a matrix with many interchanges.
    for (int threads : {1, 4}) {
        set_thread_count(threads);
        for (int n : {2, 31, 33, 97, 260, -97, -260}) {
            // Negative: diagonally dominant, so few or no interchanges.
            const bool dominant = n < 0;
            // The sign only selects the shift: -97 becomes order 97 with 24.25 added to the
            // diagonal. The seed uses the positive order, so 97 and -97 share the same random
            // part.
            n = dominant ? -n : n;
            float** a = randomMatrix(n, 5 + n, dominant ? n / 4.0 : 0.0);
            float** ref = copyOf(a, n);
            float cond;
            testing::internal::CaptureStdout();
            ludec(a, n, &cond);
            testing::internal::GetCapturedStdout();
            plainEliminate(ref, n);
            // memcmp also tells 0 from -0, so the kernels must match the reference in operation
            // order and rounding, multipliers included.
            for (int i = 1; i <= n; ++i)
                ASSERT_EQ(0, std::memcmp(&a[i][1], &ref[i][1], sizeof(float) * n)) << "n=" << n << " row " << i;
            free_matrix(a, 1, n, 1);
            free_matrix(ref, 1, n, 1);
        }
    }
    set_thread_count(0);
}

TEST(LuDecomposition, TransposedSolvesInvertTheTransposedSystem)
{
    // tsolvel then tsolveu solve A^T y = z: check A^T y = z in double, relative 1e-4.
    const int n = 40;
    float** a = randomMatrix(n, 77, 2.0);
    float** orig = copyOf(a, n);
    float cond;
    testing::internal::CaptureStdout();
    ludec(a, n, &cond);
    testing::internal::GetCapturedStdout();
    std::vector<float> z(n + 1), y(n + 1);
    for (int i = 1; i <= n; ++i) z[i] = y[i] = std::sin(0.3f * i);
    // Transposing the product reverses its factors, so the upper triangle is solved first and the
    // row operations are undone afterwards. Swapping the two calls would not solve the transposed
    // system.
    tsolveu(a, n, y.data());
    tsolvel(a, n, y.data());
    for (int c = 1; c <= n; ++c) {
        double s = 0;
        // Column c of the original matrix is row c of its transpose. Summing in double keeps the
        // check's own rounding well below the tolerance.
        for (int r = 1; r <= n; ++r) s += static_cast<double>(orig[r][c]) * y[r];
        EXPECT_NEAR(s, z[c], 1e-4);
    }
    free_matrix(a, 1, n, 1);
    free_matrix(orig, 1, n, 1);
}

TEST(LuInverse, BlockedInverseEqualsColumnByColumnSolvesBitForBit)
{
    for (int n : {5, 33, 70, -70}) {
        const bool dominant = n < 0;  // few interchanges: the four-row passes
        n = dominant ? -n : n;
        float** a = randomMatrix(n, 9 + n, dominant ? n / 4.0 : 0.0);
        float cond;
        testing::internal::CaptureStdout();
        ludec(a, n, &cond);
        float** inv = matrix(1, n, 1, n);
        ASSERT_EQ(1, invertlu(a, n, inv));
        testing::internal::GetCapturedStdout();
        std::vector<float> x(n + 1);
        // Column c of the inverse is the solution for the unit vector with 1 at c.
        for (int c = 1; c <= n; ++c) {
            std::fill(x.begin(), x.end(), 0.0f);
            x[c] = 1.0f;
            // Replay from row c on: earlier rows leave a unit vector unchanged.
            for (int i = c; i <= n; ++i)
                for (int j = 1; j < i; ++j) {
                    float m = a[i][j];
                    // Must use the same strict test as the elimination: a multiplier of exactly 1
                    // or -1 means the rows stayed in place.
                    if (std::fabs(m) > 1.0f) {
                        float xi = x[i];
                        // x[j] is read here before the next line overwrites it with the saved xi,
                        // mirroring the row interchange on the right-hand side.
                        x[i] = x[j] - xi / m;
                        x[j] = xi;
                    } else {
                        x[i] -= m * x[j];
                    }
                }
            solveu(a, n, x.data());
            for (int i = 1; i <= n; ++i) ASSERT_EQ(x[i], inv[i][c]) << "n=" << n << " (" << i << "," << c << ")";
        }
        free_matrix(inv, 1, n, 1);
        free_matrix(a, 1, n, 1);
    }
}
