// 2-by-2 inverses and determinants over a stack (see stack2x2.h).
#include "plugins/numeric/stack2x2.h"

#include <algorithm>
#include <complex>

// Both functions walk the stack in groups of four consecutive elements and use real or complex
// arithmetic depending on whether im is null. The division by 4 rounds down, so 10 elements make
// two groups and the last two are not read.
void inverse2x2(const double* re, const double* im, std::size_t count, double* outRe,
                double* outIm) {
    const std::size_t groups = count / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t o = 4 * g;
        if (im == nullptr) {
            const double d = re[o] * re[o + 3] - re[o + 1] * re[o + 2];
            // The diagonal entries swap places and the other two change sign in place. For stored
            // 1 3 2 4, d is 1·4 − 3·2 = −2 and the output is −2 1.5 1 −0.5.
            outRe[o] = re[o + 3] / d;
            outRe[o + 1] = -re[o + 1] / d;
            outRe[o + 2] = -re[o + 2] / d;
            outRe[o + 3] = re[o] / d;
            continue;
        }
        using C = std::complex<double>;
        const C a11(re[o], im[o]), a21(re[o + 1], im[o + 1]);
        const C a12(re[o + 2], im[o + 2]), a22(re[o + 3], im[o + 3]);
        const C d = a11 * a22 - a21 * a12;
        // e / d written as e·conj(d)/|d|², so a zero determinant gives Inf/NaN.
        const double F = d.real(), G = d.imag(), q = F * F + G * G;
        // Listed in storage order, so e[k] belongs at output offset k.
        const C e[4] = {a22, -a21, -a12, a11};
        for (int k = 0; k < 4; ++k) {
            const C v = e[k] * C(F, -G);
            outRe[o + k] = v.real() / q;
            outIm[o + k] = v.imag() / q;
        }
    }
}

void determinant2x2(const double* re, const double* im, std::size_t count, double* outRe,
                    double* outIm, std::size_t outCount) {
    const std::size_t groups = std::min(count / 4, outCount);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t o = 4 * g;
        if (im == nullptr) {
            outRe[g] = re[o] * re[o + 3] - re[o + 1] * re[o + 2];
            continue;
        }
        using C = std::complex<double>;
        const C d = C(re[o], im[o]) * C(re[o + 3], im[o + 3]) -
                    C(re[o + 1], im[o + 1]) * C(re[o + 2], im[o + 2]);
        outRe[g] = d.real();
        outIm[g] = d.imag();
    }
}
