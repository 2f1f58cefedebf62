// Vector helpers in BLAS calling style. Element k (1-based) of a strided vector sits at
// offset (k - 1) * inc for inc >= 0 and at (n - k) * |inc| for inc < 0, so a negative
// stride walks the same elements from the far end. Offsets are computed in 64 bits.
// For the sums and searches, whose callers always pass 1, a non-positive stride uses
// the same addressing; nothing outside the n addressed elements is read.
#include "toolbox/linearalgebra/LIN_VectorHelpers.h"

namespace {

inline int64_t offsetOf(int64_t k, int64_t n, int64_t inc)
{
    return inc >= 0 ? k * inc : (n - 1 - k) * -inc;  // k is 0-based here
}

/// Sets count elements of x, inc apart (a negative inc walks from the far end), to value.
template <class T>
void fillStrided(int64_t count, T value, T* x, int64_t inc)
{
    if (count <= 0) return;
    if (inc == 1) {
        for (int64_t k = 0; k < count; ++k) x[k] = value;
        return;
    }
    for (int64_t k = 0; k < count; ++k) x[offsetOf(k, count, inc)] = value;
}

}  // namespace

extern "C" {

void dset_(const int32_t* n, const double* alpha, double* x, const int32_t* incx)
{
    fillStrided(*n, *alpha, x, *incx);
}

void iset_(const int32_t* n, const int32_t* ia, int32_t* ix, const int32_t* incx)
{
    fillStrided(*n, *ia, ix, *incx);
}

void icopy_(const int32_t* n, const int32_t* x, const int32_t* incx, int32_t* y, const int32_t* incy)
{
    const int64_t count = *n;
    if (count <= 0) return;
    const int64_t ix = *incx, iy = *incy;
    for (int64_t k = 0; k < count; ++k) y[offsetOf(k, count, iy)] = x[offsetOf(k, count, ix)];
}

double dsum_(const int32_t* n, const double* x, const int32_t* incx)
{
    const int64_t count = *n;
    double sum = 0.0;
    if (count <= 0) return sum;
    const int64_t inc = *incx;
    for (int64_t k = 0; k < count; ++k) sum += x[offsetOf(k, count, inc)];
    return sum;
}

int32_t isum_(const int32_t* n, const int32_t* ix, const int32_t* incx)
{
    const int64_t count = *n;
    if (count <= 0) return 0;
    const int64_t inc = *incx;
    // Unsigned arithmetic wraps by definition; signed overflow would not be defined.
    uint32_t sum = 0;
    for (int64_t k = 0; k < count; ++k) sum += static_cast<uint32_t>(ix[offsetOf(k, count, inc)]);
    return static_cast<int32_t>(sum);
}

int32_t idmax_(const int32_t* n, const double* x, const int32_t* incx)
{
    const int64_t count = *n;
    if (count <= 0) return 0;
    if (count == 1) return 1;
    const int64_t inc = *incx;
    int64_t best = 0;
    double value = x[offsetOf(0, count, inc)];
    for (int64_t k = 1; k < count; ++k) {
        const double candidate = x[offsetOf(k, count, inc)];
        if (candidate > value) {
            value = candidate;
            best = k;
        }
    }
    return static_cast<int32_t>(best + 1);
}

int32_t idmin_(const int32_t* n, const double* x, const int32_t* incx)
{
    const int64_t count = *n;
    if (count <= 0) return 0;
    if (count == 1) return 1;
    const int64_t inc = *incx;
    int64_t best = 0;
    double value = x[offsetOf(0, count, inc)];
    for (int64_t k = 1; k < count; ++k) {
        const double candidate = x[offsetOf(k, count, inc)];
        if (candidate < value) {
            value = candidate;
            best = k;
        }
    }
    return static_cast<int32_t>(best + 1);
}
}
