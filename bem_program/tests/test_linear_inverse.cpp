// Linear inverse: exact recovery from noiseless data, the rank and condition report of
// singular and underdetermined transfer matrices, deviations (checked against the
// diagonal of (T^T T)^-1; unavailable along null directions), and the misfit measures.
#include "bem_program/tests/leaks_left_to_process.h"
#include "bem_program/linear_inverse.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tesdak;

namespace {

float** randomMatrix(int rows, int columns, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    float** a = matrix(1, rows, 1, columns);
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) a[i][j] = u(rng);
    return a;
}

std::string solve(float** t, float** psi, float** d, int n, int m, int s, float** sdd)
{
    testing::internal::CaptureStdout();
    lin_inverse(t, psi, d, n, m, s, sdd, 0.001f);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(LinearInverse, RecoversParametersFromNoiselessDataWithTheirDeviations)
{
    const int m = 12, n = 4, s = 3;
    float** t = randomMatrix(m, n, 1);
    float** truth = randomMatrix(n, s, 2);
    float** psi = matrix(1, m, 1, s);
    forward(t, psi, truth, n, m, s);
    float** d = matrix(1, n, 1, s);
    float** sdd = matrix(1, n, 1, s);
    const std::string out = solve(t, psi, d, n, m, s, sdd);
    EXPECT_EQ(out.rfind("Condition of linear inverse: ", 0), 0u) << out;
    for (int j = 1; j <= n; ++j)
        for (int k = 1; k <= s; ++k) EXPECT_NEAR(d[j][k], truth[j][k], 1e-5);
    float** phi = matrix(1, m, 1, s);
    forward(t, phi, d, n, m, s);
    float rms = -1;
    EXPECT_NEAR(reldif(psi, phi, m, s, &rms), 0.0f, 1e-6);
    EXPECT_NEAR(rms, 0.0f, 1e-6);
    // sdd_j = sqrt(((T^T T)^-1)_jj), by Gauss-Jordan on the normal matrix in double.
    double g[4][8] = {};
    for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b)
            for (int i = 1; i <= m; ++i) g[a][b] += double(t[i][a + 1]) * t[i][b + 1];
        g[a][n + a] = 1;
    }
    for (int p = 0; p < n; ++p) {
        const double pivot = g[p][p];
        for (int c = 0; c < 2 * n; ++c) g[p][c] /= pivot;
        for (int r = 0; r < n; ++r)
            if (r != p) {
                const double f = g[r][p];
                for (int c = 0; c < 2 * n; ++c) g[r][c] -= f * g[p][c];
            }
    }
    for (int j = 1; j <= n; ++j) {
        EXPECT_NEAR(sdd[j][1], std::sqrt(g[j - 1][n + j - 1]), 1e-4 * sdd[j][1]);
        EXPECT_EQ(sdd[j][s], sdd[j][1]);
    }
}

TEST(LinearInverse, ReportsRankOfSingularAndUnderdeterminedMatrices)
{
    struct Case {
        int m, n;
        bool duplicate;
        const char* rank;
    } cases[] = {{8, 4, true, "  Rank: 3 (full rank would be 4)\n"}, {3, 6, false, "  Rank: 3 (full rank would be 6)\n"}};
    for (const Case& c : cases) {
        float** t = randomMatrix(c.m, c.n, 7);
        if (c.duplicate)
            for (int i = 1; i <= c.m; ++i) t[i][2] = t[i][1];
        float** psi = randomMatrix(c.m, 1, 8);
        float** d = matrix(1, c.n, 1, 1);
        float** sdd = matrix(1, c.n, 1, 1);
        const std::string out = solve(t, psi, d, c.n, c.m, 1, sdd);
        EXPECT_EQ(out.rfind("Transfer matrix is singular\n", 0), 0u) << out;
        EXPECT_NE(out.find(c.rank), std::string::npos) << out;
        EXPECT_NE(out.find("  Condition of pseudo inverse: "), std::string::npos);
        if (c.duplicate) {
            EXPECT_NEAR(d[1][1], d[2][1], 1e-5);
            EXPECT_TRUE(std::isnan(sdd[1][1]));  // the pair is not determined by the data
        } else {
            EXPECT_EQ(c.n, unavailable_deviations(sdd, c.n, 1));  // nor is anything with 3 electrodes
        }
        // The residual is orthogonal to the columns of T (least squares).
        for (int j = 1; j <= c.n; ++j) {
            double r = 0;
            for (int i = 1; i <= c.m; ++i) {
                double fit = 0;
                for (int l = 1; l <= c.n; ++l) fit += double(t[i][l]) * d[l][1];
                r += (psi[i][1] - fit) * t[i][j];
            }
            EXPECT_NEAR(r, 0.0, 1e-5);
        }
    }
}

TEST(LinearInverse, ParametersAlongANullDirectionHaveNoDeviation)
{
    // Column 2 is zero (singular values sqrt 5 and exactly 0): parameter 2 is not
    // determined and its deviation is unavailable, parameter 1 keeps its own. With column
    // 3 equal to column 1 as well (a singular value at rounding level, dropped),
    // parameters 1 and 3 are not determined either.
    struct Case {
        int n;
        bool duplicate;
        std::vector<int> unavailable;
    } cases[] = {{2, false, {2}}, {3, true, {1, 2, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        float** t = matrix(1, 3, 1, c.n);
        t[1][1] = 2;
        t[2][1] = 1;
        if (c.duplicate)
            for (int i = 1; i <= 3; ++i) t[i][3] = t[i][1];
        float** psi = matrix(1, 3, 1, 2);
        psi[1][1] = 4;
        psi[2][1] = 2;
        float** d = matrix(1, c.n, 1, 2);
        float** sdd = matrix(1, c.n, 1, 2);
        solve(t, psi, d, c.n, 3, 2, sdd);
        EXPECT_NEAR(d[2][1], 0.0f, 1e-6);
        for (int j = 1; j <= c.n; ++j) {
            const bool missing = std::find(c.unavailable.begin(), c.unavailable.end(), j) != c.unavailable.end();
            EXPECT_EQ(missing, std::isnan(sdd[j][1])) << j;
            EXPECT_EQ(missing, std::isnan(sdd[j][2])) << j;
            if (!missing) {
                EXPECT_NEAR(sdd[j][1], 1.0 / std::sqrt(5.0), 1e-6);
            }
        }
        EXPECT_EQ(static_cast<int>(c.unavailable.size()) * 2, unavailable_deviations(sdd, c.n, 2));
    }
}

TEST(LinearInverse, DeviationsOfVariances)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(deviation_or_unavailable(0.25), 0.5f);
    EXPECT_EQ(deviation_or_unavailable(0.0), 0.0f);
    for (double undetermined : {nan, inf, -1e-3, kUndeterminedVariance, 1e30})
        EXPECT_TRUE(std::isnan(deviation_or_unavailable(undetermined))) << undetermined;
}

TEST(LinearInverse, MisfitMeasures)
{
    float** psi = matrix(1, 2, 1, 2);
    float** phi = matrix(1, 2, 1, 2);
    psi[1][1] = 3;
    psi[2][2] = 4;
    phi[1][1] = 3;
    phi[2][2] = 1;  // difference 3 in one of four entries
    float rms = 0;
    EXPECT_FLOAT_EQ(reldif(psi, phi, 2, 2, &rms), 3.0f / 5.0f);
    EXPECT_FLOAT_EQ(rms, 1.5f);
    float* shift = vector(1, 2);
    EXPECT_FLOAT_EQ(reldifcor(psi, shift, 2, 2), 1.0f);
    shift[1] = 1;  // column 1 becomes (4, 1): ||psi + shift||^2 = 16 + 1 + 16
    EXPECT_FLOAT_EQ(reldifcor(psi, shift, 2, 2), static_cast<float>(std::sqrt(25.0 / 33.0)));
}

