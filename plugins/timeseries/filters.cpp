#include "plugins/timeseries/filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

void adaptiveLevel(const double* x, std::size_t rows, std::size_t columns, const double* tau, std::size_t stages,
                   double limit, double threshold, double* out) {
    const double g = limit - 1.0;
    std::vector<double> level(stages);
    for (std::size_t col = 0; col < columns; ++col) {
        level.assign(stages, 1.0);
        const double* in = x + col * rows;
        double* o = out + col * rows;
        for (std::size_t k = 0; k < rows; ++k) {
            double v = in[k];
            for (std::size_t m = 0; m < stages; ++m) {
                v /= level[m];
                const double a = std::fabs(v);
                if (a > 1.0) {
                    // tanh limiter: magnitudes stay below the limit; with g = 0 it clips at 1.
                    const double shaped = g > 0.0 ? 1.0 + g * (2.0 / (1.0 + std::exp(-2.0 * (a - 1.0) / g)) - 1.0) : 1.0;
                    v = v > 0.0 ? shaped : -shaped;
                }
                level[m] = (std::fmax(std::fabs(v), threshold) + (tau[m] - 1.0) * level[m]) / tau[m];
            }
            o[k] = v;
        }
    }
}

namespace {

/// out_k = sum_j w_j x_{k-s+j} / divisor, with w_j = 1 when w is null. Only the part
/// of the window that overlaps the column is visited, so a window much longer than the
/// data costs no more than the data.
void windowSum(const double* x, std::size_t rows, std::size_t columns, const double* w, std::size_t n,
               double divisor, double* out) {
    const std::size_t s = (n - 1) / 2;
    for (std::size_t col = 0; col < columns; ++col) {
        const double* in = x + col * rows;
        double* o = out + col * rows;
        for (std::size_t k = 0; k < rows; ++k) {
            // Sample index i = k - s + j must lie in 0..rows-1 and j in 0..n-1.
            const std::size_t first = k >= s ? k - s : 0;
            const std::size_t lastExclusive = std::min(rows, k + (n - s));  // k - s + n, clipped
            double sum = 0.0;
            for (std::size_t i = first; i < lastExclusive; ++i) sum += (w ? w[i + s - k] : 1.0) * in[i];
            o[k] = sum / divisor;
        }
    }
}

}  // namespace

void movingAverage(const double* x, std::size_t rows, std::size_t columns, std::size_t n, double* out) {
    windowSum(x, rows, columns, nullptr, n, static_cast<double>(n), out);
}

void weightedMovingAverage(const double* x, std::size_t rows, std::size_t columns, const double* w, std::size_t n,
                           double* out) {
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) sum += w[j];
    windowSum(x, rows, columns, w, n, sum, out);
}
