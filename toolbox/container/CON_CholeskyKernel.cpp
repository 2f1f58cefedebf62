// Compiled kernel of the in-place Cholesky inverse for double. It performs the same
// operations in the same order as the plain three-step form (factor, inverse of the
// factor, product of the inverse factors) but arranges them as contiguous row updates:
// while factoring, the factor is kept transposed in the upper triangle and the input's
// upper triangle is parked in the lower one, so that a failure can put back exactly the
// state the plain form leaves. Built with -ffp-contract=off.
#include "container/CON_MatrixProduct.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr unsigned chunk = 512;  // columns of a row segment kept in L1 during updates

/// y[j] = y[j] - l * x[j]: one subtracted term per entry.
inline void subtractScaled(double* __restrict y, const double* __restrict x, double l, unsigned count)
{
    for (unsigned j = 0; j < count; ++j) y[j] = y[j] - l * x[j];
}

/// y[j] = y[j] + l * x[j]: one added term per entry.
inline void addScaled(double* __restrict y, const double* __restrict x, double l, unsigned count)
{
    for (unsigned j = 0; j < count; ++j) y[j] = y[j] + l * x[j];
}

struct Rows {
    double* a;
    const unsigned* off;
    double* operator()(unsigned i) const { return a + off[i]; }
};

}  // namespace

bool con_invert_cholesky_kernel(unsigned n, double* a, const unsigned* offsets)
{
    const Rows row{a, offsets};

    // 1. Factor A = L L^T. Before step i: for k < i, upper [k][j] holds L[j][k] and
    //    lower [j][k] the input's A[k][j]; rows from i on are untouched.
    for (unsigned i = 0; i < n; ++i) {
        double* ui = row(i);
        double s = ui[i];
        for (unsigned k = i; k-- > 0;) {
            const double l = row(k)[i];
            s = s - l * l;
        }
        // Negated test: a pivot that is not a number is a failure too.
        if (!(s > 0.0)) {
            for (unsigned k = 0; k < i; ++k) {
                double* uk = row(k);
                for (unsigned j = k + 1; j < n; ++j) std::swap(uk[j], row(j)[k]);
            }
            return false;
        }
        const double d = std::sqrt(s);
        for (unsigned j = i + 1; j < n; ++j) row(j)[i] = ui[j];
        for (unsigned j0 = i + 1; j0 < n; j0 += chunk) {
            const unsigned count = std::min(chunk, n - j0);
            for (unsigned k = i; k-- > 0;) {
                const double* uk = row(k);
                subtractScaled(ui + j0, uk + j0, uk[i], count);
            }
        }
        ui[i] = d;
        for (unsigned j = i + 1; j < n; ++j) ui[j] = ui[j] / d;
    }
    for (unsigned k = 0; k < n; ++k) {
        const double* uk = row(k);
        for (unsigned j = k + 1; j < n; ++j) row(j)[k] = uk[j];
    }

    // 2. X = L^-1, row by row: entry (j, i) collects -L[j][k] X[k][i] for k = i .. j-1
    //    in increasing k, accumulated in place over L's row j.
    for (unsigned j = 0; j < n; ++j) {
        double* lj = row(j);
        for (unsigned k = 0; k < j; ++k) {
            const double l = lj[k];
            const double* xk = row(k);
            subtractScaled(lj, xk, l, k);
            lj[k] = 0.0 - l * xk[k];
        }
        const double d = lj[j];
        for (unsigned i = 0; i < j; ++i) {
            lj[i] = lj[i] / d;
            row(i)[j] = lj[i];
        }
        lj[j] = 1.0 / d;
    }

    // 3. A^-1 = X^T X: entry (r, c), c >= r, sums X[k][r] X[k][c] for k = c .. n-1 in
    //    increasing k, accumulated over the upper row r; X is read from the lower triangle.
    for (unsigned r = 0; r < n; ++r) {
        double* ur = row(r);
        const double xrr = ur[r];
        for (unsigned c = r; c < n; ++c) ur[c] = 0.0;
        ur[r] = ur[r] + xrr * xrr;
        for (unsigned k = r + 1; k < n; ++k) {
            const double* xk = row(k);
            addScaled(ur + r, xk + r, xk[r], k - r + 1);
        }
        for (unsigned c = r + 1; c < n; ++c) row(c)[r] = ur[c];
    }
    return true;
}
