// Separable least squares on sums of exponentials, A(p)[k][q] = exp(-p_q t_k): recovery
// of rates and amplitudes from noiseless data, agreement of the full and block
// covariance forms at an exact fit, the bound, the early end and a quiet run.
#include "bem_program/tests/leaks_left_to_process.h"
#include "bem_program/separable_least_squares.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tesdak;

namespace {

// Runs decouple on data made from two exponentials with known rates and amplitudes, so each fitted
// value has an exact reference. Fit builds the data and holds the arrays and results; its run
// method passes them to decouple together with model and dmodel, which supply the matrix and its
// derivatives, and keeps what was printed. The tests vary the starting rates, the bound function,
// the report switch and the covariance form. The arrays count from 1, so row and column 0 of the
// reference tables are padding.
constexpr int kM = 20, kNl = 2, kNn = 2, kCols = 2;
const float kRates[] = {0.0f, 2.0f, 0.5f};  // 1-based
const float kAmplitudes[kNl + 1][kCols + 1] = {{}, {0, 1.0f, -0.5f}, {0, 2.0f, 1.5f}};

// The 20 samples run from 0.1 to 2.0.
float sampleTime(int k) { return 0.1f * k; }

void model(int m, int nl, int, float* p, float** a)
{
    for (int k = 1; k <= m; ++k)
        for (int q = 1; q <= nl; ++q) a[k][q] = std::exp(-p[q] * sampleTime(k));
}

// da[q][k][j] is the derivative of model element (k, j) with respect to rate q. Column j depends
// on rate j alone, so the other columns are zero; they are written out and not left as they were.
void dmodel(int m, int nl, int nn, float* p, float*** da)
{
    for (int q = 1; q <= nn; ++q)
        for (int k = 1; k <= m; ++k)
            for (int j = 1; j <= nl; ++j) da[q][k][j] = j == q ? -sampleTime(k) * std::exp(-p[q] * sampleTime(k)) : 0.0f;
}

int anywhere(int, float*) { return 1; }
// The limit lies below the true rate 2.0, so the unbounded solution is out of reach.
int firstRateBelow1_6(int, float* p) { return p[1] <= 1.6f; }

struct Fit {
    float** y = matrix(1, kM, 1, kCols);
    float** yfit = matrix(1, kM, 1, kCols);
    float** c = matrix(1, kNl, 1, kCols);
    float* p = vector(1, kNn);
    float relres = -1, rms = -1, cond = 0;
    std::string out;

    Fit(float p1, float p2)
    {
        for (int k = 1; k <= kM; ++k)
            for (int t = 1; t <= kCols; ++t) {
                double s = 0;
                // The sum is formed in double and rounded once, which leaves float rounding as the
                // only error in the data.
                for (int q = 1; q <= kNl; ++q) s += kAmplitudes[q][t] * std::exp(-kRates[q] * sampleTime(k));
                y[k][t] = static_cast<float>(s);
            }
        p[1] = p1;
        p[2] = p2;
    }
    int run(bound_function bound, int report, float** cov = nullptr, int fullcov = 0)
    {
        testing::internal::CaptureStdout();
        const int ok = decouple(kM, kNl, kNn, kCols, y, yfit, p, c, bound, &relres, model, dmodel, 25, 0.005f, &cond,
                                report, &rms, cov, fullcov, 0.001f);
        out = testing::internal::GetCapturedStdout();
        return ok;
    }
};

}  // namespace

TEST(Decouple, RecoversRatesAndAmplitudesFromNoiselessData)
{
    Fit f(1.5f, 0.8f);
    ASSERT_EQ(f.run(anywhere, 1), 1);
    EXPECT_NEAR(f.p[1], 2.0f, 2e-3);
    EXPECT_NEAR(f.p[2], 0.5f, 2e-3);
    for (int q = 1; q <= kNl; ++q)
        for (int t = 1; t <= kCols; ++t) EXPECT_NEAR(f.c[q][t], kAmplitudes[q][t], 5e-3);
    EXPECT_LT(f.relres, 1e-3f);
    EXPECT_LT(f.rms, 1e-3f);
    EXPECT_NE(f.out.find("At step 1 the relative residual is "), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("LU: condition = "), std::string::npos);
    EXPECT_NE(f.out.find("Dat fit as 'n beer! "), std::string::npos);
}

TEST(Decouple, FullAndBlockCovarianceAgreeAtAnExactFit)
{
    // At zero residual the nonlinear block of the inverse of the full normal matrix is
    // the inverse of the projected J^T J (Schur complement).
    float** full = matrix(1, kNl * kCols + kNn, 1, kNl * kCols + kNn);
    float** block = matrix(1, kNl + kNn, 1, kNl + kNn);
    Fit a(1.5f, 0.8f), b(1.5f, 0.8f);
    ASSERT_EQ(a.run(anywhere, 0, full, 1), 1);
    ASSERT_EQ(b.run(anywhere, 0, block, 0), 1);
    // The rates follow the linear part, which is 4 wide in the full matrix and 2 wide in the block
    // one, so full[5][5] is compared with block[3][3]. The tolerance is 2 % of the diagonal
    // element of the row.
    const int o = kNl * kCols;
    for (int q = 1; q <= kNn; ++q)
        for (int r = 1; r <= kNn; ++r)
            EXPECT_NEAR(full[o + q][o + r], block[kNl + q][kNl + r], 2e-2 * std::fabs(block[kNl + q][kNl + q]));
    EXPECT_GT(block[kNl + 1][kNl + 1], 0.0f);
    EXPECT_GT(block[1][1], 0.0f);
}

TEST(Decouple, KeepsAcceptedStepsInsideTheBound)
{
    Fit f(1.2f, 0.8f);
    ASSERT_EQ(f.run(firstRateBelow1_6, 1), 1);
    EXPECT_LE(f.p[1], 1.6f);
    // An exact fit would need the rate 2.0, so a residual must remain; a tiny one would mean that
    // the bound had not held.
    EXPECT_GT(f.relres, 1e-4f);
    EXPECT_NE(f.out.find("Parameters out of bound; step decreased. New value: "), std::string::npos) << f.out;
}

TEST(Decouple, FittedDataEndBeforeTheFirstIterationAndQuietRunsPrintNothing)
{
    // Starting at the true rates, the fit must stop at step 0, yet still fill the covariance.
    Fit fitted(2.0f, 0.5f);
    float** cov = matrix(1, kNl + kNn, 1, kNl + kNn);
    ASSERT_EQ(fitted.run(anywhere, 1, cov, 0), 1);
    EXPECT_EQ(fitted.out.find("At step 1"), std::string::npos) << fitted.out;
    EXPECT_EQ(fitted.out.rfind("At step 0 the relative residual is 0.000\n", 0), 0u) << fitted.out;
    EXPECT_GT(cov[kNl + 1][kNl + 1], 0.0f);  // from a fresh derivative evaluation

    Fit quiet(1.5f, 0.8f);
    ASSERT_EQ(quiet.run(anywhere, 0), 1);
    EXPECT_EQ(quiet.out, "");
}

