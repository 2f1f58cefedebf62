// Singular value decomposition: agreement with LAPACK sgesvd for tall, square and wide
// matrices (values sorted, factors reproducing the matrix and orthonormal), the
// documented layout of wide results, the countdown threshold and both solvers.
#include "bem_program/tests/lapack_reference.h"
#include "bem_program/svd_decomposition.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace tesdak;

namespace {

// The fixed seed makes the matrix repeatable from run to run. The caller frees the result with the
// same lower bounds of 1.
float** randomMatrix(int m, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float** a = matrix(1, m, 1, n);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j) a[i][j] = u(rng);
    return a;
}

// Fetches the reference values from LAPACK, largest first. sgesvd_ overwrites its input and
// expects column-major storage, so it works on a copy: a[1][2] goes to cm[m].
std::vector<float> lapackSingularValues(float** a, int m, int n)
{
    std::vector<float> cm(static_cast<size_t>(m) * n), s(std::min(m, n));
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) cm[(j - 1) * m + (i - 1)] = a[i][j];
    int lwork = -1, info = 0, one = 1;
    float query = 0;
    // With lwork at -1 this call computes no decomposition and only reports the best workspace
    // size in query. The job letters "N" ask for no vectors, so the null pointers are not used,
    // but their leading dimensions must still be at least 1.
    sgesvd_("N", "N", &m, &n, cm.data(), &m, s.data(), nullptr, &one, nullptr, &one, &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<float> work(lwork);
    sgesvd_("N", "N", &m, &n, cm.data(), &m, s.data(), nullptr, &one, nullptr, &one, work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return s;
}

// Holds the factors with the sizes needed to free them; release must be called once for each value
// that decompose returns.
struct Decomposition {
    int m, n;
    float** u;
    float* w;
    float** v;
};

// svdcmp replaces its input by U, so it gets a copy and the caller's matrix stays available for
// comparison. w and v are sized by n even when m is smaller; the surplus then keeps the zeros it
// was allocated with.
Decomposition decompose(float** a, int m, int n)
{
    float** u = matrix(1, m, 1, n);
    for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= n; ++j) u[i][j] = a[i][j];
    Decomposition d{m, n, u, vector(1, n), matrix(1, n, 1, n)};
    svdcmp(d.u, m, n, d.w, d.v);
    return d;
}

void release(Decomposition& d)
{
    free_matrix(d.u, 1, d.m, 1);
    free_vector(d.w, 1);
    free_matrix(d.v, 1, d.n, 1);
}

}  // namespace

TEST(Svd, AgreesWithLapackAndReproducesTheMatrix)
{
    useSingleThreadedReference();
    struct Shape {
        int m, n;
    };
    for (Shape s : {Shape{7, 4}, Shape{12, 12}, Shape{3, 9}, Shape{30, 50}}) {
        SCOPED_TRACE(std::to_string(s.m) + "x" + std::to_string(s.n));
        // The seed depends on the shape, for example 17 + 217 + 4 = 238 for 7x4, so each shape has
        // its own matrix.
        float** a = randomMatrix(s.m, s.n, 17u + s.m * 31u + s.n);
        const std::vector<float> ref = lapackSingularValues(a, s.m, s.n);
        Decomposition d = decompose(a, s.m, s.n);
        const int p = std::min(s.m, s.n);
        for (int j = 1; j <= p; ++j) {
            // The tolerance scales with the largest singular value, because that sets the size of
            // the rounding errors in all of them.
            EXPECT_NEAR(d.w[j], ref[j - 1], 2e-5 * ref[0]);
            // The order check starts at the second value, since w[0] lies outside the 1-based
            // vector.
            if (j > 1) {
                EXPECT_GE(d.w[j - 1], d.w[j]);
            }
        }
        for (int j = p + 1; j <= s.n; ++j) EXPECT_EQ(d.w[j], 0.0f);  // untouched zeroed storage
        for (int i = 1; i <= s.m; ++i)
            for (int j = 1; j <= s.n; ++j) {
                double x = 0;
                // Rebuilds one element of U * W * V^T. Summing in double keeps the test's own
                // rounding well below the tolerance.
                for (int k = 1; k <= p; ++k) x += double(d.u[i][k]) * d.w[k] * d.v[j][k];
                EXPECT_NEAR(x, a[i][j], 2e-5);
            }
        for (int k = 1; k <= p; ++k)  // orthonormal columns of U and V
            for (int l = 1; l <= p; ++l) {
                double uu = 0, vv = 0;
                for (int i = 1; i <= s.m; ++i) uu += double(d.u[i][k]) * d.u[i][l];
                for (int j = 1; j <= s.n; ++j) vv += double(d.v[j][k]) * d.v[j][l];
                EXPECT_NEAR(uu, k == l ? 1.0 : 0.0, 2e-5);
                EXPECT_NEAR(vv, k == l ? 1.0 : 0.0, 2e-5);
            }
        for (int i = 1; i <= s.n; ++i)  // columns m+1..n of V left as they were
            for (int j = p + 1; j <= s.n; ++j) EXPECT_EQ(d.v[i][j], 0.0f);
        release(d);
        free_matrix(a, 1, s.m, 1);
    }
}

TEST(Svd, OrthogonalColumnsComeOutSortedWithTheirFactors)
{
    float** a = matrix(1, 3, 1, 2);
    a[1][1] = 1;  // column lengths 1 and 2
    a[2][2] = 2;
    Decomposition d = decompose(a, 3, 2);
    // The larger value belongs to the second column, so sorting has to move the columns of U and V
    // along with it.
    EXPECT_FLOAT_EQ(d.w[1], 2.0f);
    EXPECT_FLOAT_EQ(d.w[2], 1.0f);
    // Absolute values are compared because a column of U and its partner in V may both change sign
    // without changing the product.
    EXPECT_NEAR(std::fabs(d.u[2][1]), 1.0f, 1e-6);
    EXPECT_NEAR(std::fabs(d.v[2][1]), 1.0f, 1e-6);
    EXPECT_NEAR(std::fabs(d.u[1][2]), 1.0f, 1e-6);
    EXPECT_NEAR(std::fabs(d.v[1][2]), 1.0f, 1e-6);
    release(d);
    free_matrix(a, 1, 3, 1);
}

TEST(Svd, ZeroColumnGivesTheLastValueZero)
{
    float** a = randomMatrix(6, 4, 5);
    // Clearing one of four columns leaves rank 3, so only the smallest value may vanish.
    for (int i = 1; i <= 6; ++i) a[i][2] = 0;
    Decomposition d = decompose(a, 6, 4);
    EXPECT_GT(d.w[3], 0.1f);
    EXPECT_NEAR(d.w[4], 0.0f, 1e-6);
    release(d);
    free_matrix(a, 1, 6, 1);
}

TEST(Svd, CountdownOnlyAboveNineHundredNinetyNineElements)
{
    // 40 * 25 is 1000 elements, just enough for the countdown, while 37 * 27 is 999 and must print
    // nothing.
    for (auto [m, n, expected] : {std::tuple{40, 25, true}, std::tuple{37, 27, false}}) {
        float** a = randomMatrix(m, n, 3);
        testing::internal::CaptureStdout();
        Decomposition d = decompose(a, m, n);
        const std::string out = testing::internal::GetCapturedStdout();
        if (expected) {
            // Each line is looked for anywhere in the output, so their order is not checked.
            for (const char* line : {"  SVD countdown: 3   10\r", "  SVD countdown: 2   20\r",
                                     "  SVD countdown: 1    0\r", "  SVD countdown: 0   10\r"})
                EXPECT_NE(out.find(line), std::string::npos) << line;
            EXPECT_EQ(out.back(), '\n');
        } else {
            EXPECT_EQ(out, "");
        }
        release(d);
        free_matrix(a, 1, m, 1);
    }
}

TEST(Svd, SolversUseTheValuesTheyAreGiven)
{
    // A = diag(4, 2, 0.001) in a rotated basis: b picks up every component.
    const int n = 3;
    float** a = matrix(1, n, 1, n);
    a[1][1] = 4;
    a[2][2] = 2;
    a[3][3] = 0.001f;
    Decomposition d = decompose(a, n, n);
    float* b = vector(1, n);
    float* x = vector(1, n);
    // b is A times (1, 1, 1), so the full solution has all three components equal to 1.
    b[1] = 4;
    b[2] = 2;
    b[3] = 0.001f;
    svdsolve(d.u, n, n, d.w, d.v, b, x, 0.001f);  // 0.001 is not above 0.001 * 4
    EXPECT_NEAR(x[1], 1.0f, 1e-6);
    EXPECT_NEAR(x[2], 1.0f, 1e-6);
    // The dropped component must be exactly 0, not the 1 of the full solution.
    EXPECT_EQ(x[3], 0.0f);
    // The last argument is the number of singular values used. All 3 bring back the third
    // component; with 1, below, only the value 4 takes part and x[2] is exactly 0.
    svdnsolve(d.u, n, n, d.w, d.v, b, x, n);
    // Dividing by 0.001 magnifies rounding errors a thousandfold, hence the wider tolerance.
    EXPECT_NEAR(x[3], 1.0f, 1e-4);
    svdnsolve(d.u, n, n, d.w, d.v, b, x, 1);
    EXPECT_NEAR(x[1], 1.0f, 1e-6);
    EXPECT_EQ(x[2], 0.0f);
    free_vector(b, 1);
    free_vector(x, 1);
    release(d);
    free_matrix(a, 1, n, 1);
}
