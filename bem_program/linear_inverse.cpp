// Truncated SVD pseudo-inverse of the transfer matrix and the misfit measures.
#include "bem_program/linear_inverse.h"

#include "bem_program/svd_decomposition.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_storage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tesdak {

namespace {

// A parameter's squared share in dropped directions up to this is single-precision
// rounding of the singular vectors, not a dependence on them.
constexpr double kNegligibleShare = 1e-4;

}  // namespace

// Decomposes trans into U W V^T and forms each column of d as V W^-1 U^T psi, leaving out the
// directions whose singular value is too small.
void lin_inverse(float** trans, float** psi, float** d, int n, int m, int s, float** sdd, float t)
{
    const int len = m > n ? m : n;
    float* w = vector(1, len);
    if (!w) error("cannot create sigma in lin_inverse");
    float* kept = vector(1, len);
    if (!kept) error("cannot create s1 in lin_inverse");
    float* c = vector(1, n);
    if (!c) error("cannot create sigma in lin_inverse");
    float** v = matrix(1, n, 1, n);
    if (!v) error("cannot create v in lin_inverse");
    float** u = matrix(1, m, 1, n);
    if (!u) error("cannot create u in lin_inverse");
    // svdcmp works in place and turns u into the left singular vectors, so it gets a copy; callers
    // still need trans for forward.
    for (int i = 1; i <= m; ++i) std::memcpy(&u[i][1], &trans[i][1], sizeof(float) * static_cast<size_t>(n));
    svdcmp(u, m, n, w, v);

    float wmax = 0.0f;
    for (int j = 1; j <= n; ++j) {
        if (w[j] > wmax) wmax = w[j];
        // The original values are kept because w is overwritten with reciprocals below, while the
        // variances need the values themselves.
        kept[j] = w[j];
    }
    int dropped = 0;
    float wmin = w[1];
    for (int j = 1; j <= n; ++j) {
        if (w[j] < t * wmax) {
            // Zero takes the direction out of the solution and also marks it as dropped for the
            // deviation loop. With t 0.001 and a largest value of 50, everything below 0.05 goes.
            w[j] = 0.0f;
            ++dropped;
        } else {
            if (w[j] < wmin) wmin = w[j];
            w[j] = 1.0f / w[j];
        }
    }
    if (dropped) {
        std::printf("Transfer matrix is singular\n");
        std::printf("  Rank: %d (full rank would be %d)\n", n - dropped, n);
        std::printf("  Condition of pseudo inverse: %.1f\n", wmax / wmin);
    } else {
        std::printf("Condition of linear inverse: %.1f\n", wmax / wmin);
    }

    for (int k = 1; k <= s; ++k) {
        for (int j = 1; j <= n; ++j) {
            float sum = 0.0f;
            for (int i = 1; i <= m; ++i) sum += psi[i][k] * u[i][j];
            // c holds the data of sample k projected on the left singular vectors and scaled by
            // the reciprocals; the next loop rotates it back to parameters with V.
            c[j] = sum * w[j];
        }
        for (int j = 1; j <= n; ++j) {
            float sum = 0.0f;
            for (int l = 1; l <= n; ++l) sum += v[j][l] * c[l];
            d[j][k] = sum;
        }
    }

    if (sdd) {
        for (int j = 1; j <= n; ++j) {
            double variance = 0.0, keptShare = 0.0;
            for (int l = 1; l <= n; ++l) {
                if (w[l] == 0.0f) continue;
                const double share = double(v[j][l]) * v[j][l];
                keptShare += share;
                // Each kept direction adds its squared share over its squared singular value.
                // Shares 0.64 and 0.36 with values 2 and 0.5 give 0.16 + 1.44 = 1.6, a deviation
                // of about 1.26 per unit of noise.
                variance += share / (double(kept[l]) * kept[l]);
            }
            // The rows of V have unit length, so what the kept directions miss lies in
            // dropped ones (for a wide matrix those columns of V are not even formed).
            // The solution takes nothing along a dropped direction from the data, so a
            // parameter that depends on one has no deviation.
            const double droppedShare = 1.0 - keptShare;
            // Passing kUndeterminedVariance itself is the way to obtain NaN, as the limit is
            // exclusive. A dropped share of 0.01 exceeds 1e-4 and gives NaN however small the kept
            // variance is.
            const float sigma =
                deviation_or_unavailable(droppedShare > kNegligibleShare ? kUndeterminedVariance : variance);
            // The deviation depends on trans alone and not on psi, so every sample gets the same
            // value.
            for (int k = 1; k <= s; ++k) sdd[j][k] = sigma;
        }
    }
    free_matrix(u, 1, m, 1);
    free_matrix(v, 1, n, 1);
    free_vector(c, 1);
    free_vector(kept, 1);
    free_vector(w, 1);
}

float deviation_or_unavailable(double variance)
{
    // The comparisons are negated so that a NaN variance, for which both are false, is caught too.
    if (!(variance >= 0.0) || !(variance < kUndeterminedVariance)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::sqrt(variance));
}

int unavailable_deviations(float** sd, int rows, int columns)
{
    int count = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) count += std::isnan(sd[r][c]) ? 1 : 0;
    return count;
}

void forward(float** trans, float** phi, float** d, int n, int m, int s)
{
    for (int k = 1; k <= s; ++k)
        for (int i = 1; i <= m; ++i) {
            float sum = 0.0f;
            for (int j = 1; j <= n; ++j) sum += trans[i][j] * d[j][k];
            phi[i][k] = sum;
        }
}

// One sum of squared differences serves both results. For m = s = 2, a sum of 0.04 gives an rms of
// 0.1, and with squared data summing to 4 the relative difference is also 0.1.
float reldif(float** psi, float** phi, int m, int s, float* rms)
{
    long double e = 0.0L;
    float p = 0.0f;
    for (int i = 1; i <= m; ++i)
        for (int k = 1; k <= s; ++k) {
            const long double diff = static_cast<long double>(psi[i][k]) - phi[i][k];
            e += diff * diff;
            p += psi[i][k] * psi[i][k];
        }
    *rms = static_cast<float>(std::sqrt((e / m) / s));
    return static_cast<float>(std::sqrt(e / p));
}

// Multiplying a result of reldif by this ratio cancels ||psi|| and leaves the misfit relative to
// the shifted data, which is how inverse_run uses it. A zero shift gives 1.
float reldifcor(float** psi, const float* shift, int m, int s)
{
    long double a = 0.0L, b = 0.0L;
    for (int i = 1; i <= m; ++i)
        for (int k = 1; k <= s; ++k) {
            const long double x = psi[i][k], y = x + shift[k];
            a += x * x;
            b += y * y;
        }
    return static_cast<float>(std::sqrt(a / b));
}

}  // namespace tesdak
