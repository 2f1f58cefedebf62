#include "setup/block_inverse.h"

#include <vector>

namespace RS_AMG {

namespace {

[[noreturn]] void Singular() { Fatal({"... singular matrix", "... exit in RS_AMG::BlockProlongation::Calc"}); }

/// Doolittle LU without pivoting, then one forward and one back substitution per unit
/// vector; column m of the result is column m of the inverse.
void InvertByLU(const Double* hn, Double* hi, Integer n)
{
    const size_t N = static_cast<size_t>(n);
    std::vector<Double> lu(hn, hn + N * N), y(N), x(N);
    auto LU = [&](size_t r, size_t c) -> Double& { return lu[r * N + c]; };
    for (size_t k = 0; k < N; ++k) {
        for (size_t j = k; j < N; ++j) {
            Double s = LU(k, j);
            for (size_t m = 0; m < k; ++m) s -= LU(k, m) * LU(m, j);
            LU(k, j) = s;
        }
        if (LU(k, k) == 0) Singular();
        for (size_t i = k + 1; i < N; ++i) {
            Double s = LU(i, k);
            for (size_t m = 0; m < k; ++m) s -= LU(i, m) * LU(m, k);
            LU(i, k) = s / LU(k, k);
        }
    }
    for (size_t col = 0; col < N; ++col) {
        for (size_t i = 0; i < N; ++i) {
            Double s = i == col ? 1.0 : 0.0;
            for (size_t m = 0; m < i; ++m) s -= LU(i, m) * y[m];
            y[i] = s;
        }
        for (size_t i = N; i-- > 0;) {
            Double s = y[i];
            for (size_t m = i + 1; m < N; ++m) s -= LU(i, m) * x[m];
            x[i] = s / LU(i, i);
        }
        for (size_t i = 0; i < N; ++i) hi[i * N + col] = x[i];
    }
}

}  // namespace

void CalcBlockInverse(const Double* hn, Double* hi, Integer bs)
{
    if (bs == 1) {
        if (hn[0] == 0) Singular();
        hi[0] = 1 / hn[0];
    } else if (bs == 2) {
        const Double det = hn[0] * hn[3] - hn[1] * hn[2];
        if (det == 0) Singular();
        const Double a = hn[0], b = hn[1], c = hn[2], d = hn[3];
        hi[0] = d / det;
        hi[1] = -b / det;
        hi[2] = -c / det;
        hi[3] = a / det;
    } else if (bs == 3) {
        const Double a = hn[0], b = hn[1], c = hn[2], d = hn[3], e = hn[4], f = hn[5], g = hn[6], h = hn[7], k = hn[8];
        const Double det = a * e * k + b * f * g + c * d * h - a * f * h - d * b * k - c * e * g;
        if (det == 0) Singular();
        hi[0] = (e * k - f * h) / det;
        hi[1] = (c * h - b * k) / det;
        hi[2] = (b * f - c * e) / det;
        hi[3] = (f * g - d * k) / det;
        hi[4] = (a * k - c * g) / det;
        hi[5] = (c * d - a * f) / det;
        hi[6] = (d * h - e * g) / det;
        hi[7] = (b * g - a * h) / det;
        hi[8] = (a * e - b * d) / det;
    } else if (bs > 3) {
        InvertByLU(hn, hi, bs);
    }
}

}  // namespace RS_AMG
