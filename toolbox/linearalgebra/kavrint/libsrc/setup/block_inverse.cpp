/*
 * Inverts small dense blocks stored by rows. Sizes 1 to 3 use closed formulas and larger ones an
 * LU factorisation; CalcBlockInverse picks the way and ends the process on a singular block, while
 * InvertSmallBlock reports it to its caller.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/setup/block_inverse.h"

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
    // Step k makes row k of U, then column k of L, whose unit diagonal is not stored. For (2, 1;
    // 4, 3) the factor is 4 / 2 = 2 and the second pivot 3 - 2 * 1 = 1.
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
        // The index is unsigned, so it is tested before it is lowered; i >= 0 would always hold.
        for (size_t i = N; i-- > 0;) {
            Double s = y[i];
            for (size_t m = i + 1; m < N; ++m) s -= LU(i, m) * x[m];
            x[i] = s / LU(i, i);
        }
        for (size_t i = 0; i < N; ++i) hi[i * N + col] = x[i];
    }
}

}  // namespace

// On a zero determinant or a size outside 1 to 3 it returns false and leaves out unwritten. The
// inputs are read before out is written, so both may be the same array.
bool InvertSmallBlock(const Double* in, Double* out, Integer p)
{
    if (p == 1) {
        if (in[0] == 0) return false;
        out[0] = 1 / in[0];
    } else if (p == 2) {
        const Double a = in[0], b = in[1], c = in[2], d = in[3];
        const Double det = a * d - b * c;
        if (det == 0) return false;
        out[0] = d / det;
        out[1] = -b / det;
        out[2] = -c / det;
        out[3] = a / det;
    } else if (p == 3) {
        const Double a = in[0], b = in[1], c = in[2], d = in[3], e = in[4], f = in[5], g = in[6], h = in[7], k = in[8];
        const Double det = a * e * k + b * f * g + c * d * h - a * f * h - d * b * k - c * e * g;
        if (det == 0) return false;
        out[0] = (e * k - f * h) / det;
        out[1] = (c * h - b * k) / det;
        out[2] = (b * f - c * e) / det;
        out[3] = (f * g - d * k) / det;
        out[4] = (a * k - c * g) / det;
        out[5] = (c * d - a * f) / det;
        out[6] = (d * h - e * g) / det;
        out[7] = (b * g - a * h) / det;
        out[8] = (a * e - b * d) / det;
    } else {
        return false;
    }
    return true;
}

void CalcBlockInverse(const Double* hn, Double* hi, Integer bs)
{
    // Sizes below 1 do nothing. For 1 to 3 a false result can only mean a zero determinant.
    if (bs > 3) InvertByLU(hn, hi, bs);
    else if (bs >= 1 && !InvertSmallBlock(hn, hi, bs)) Singular();
}

}  // namespace RS_AMG
