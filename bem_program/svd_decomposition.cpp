// Householder bidiagonalisation, accumulation of both transformations and implicit-shift
// QR sweeps on the bidiagonal form, written once over an element accessor so that the
// same code decomposes A or, for wide matrices, A^T addressed through A's storage.
// The BEM program keeps its own copy of the routine the toolbox has in LIN_AuxilSVD.cpp:
// it shares no code or file with the toolbox, and its arithmetic is its own (single-
// precision norm and tests, double products, 200 sweeps, plain square roots, sorting).
#include "bem_program/svd_decomposition.h"

#include "bem_program/tesdak_storage.h"
#include "bem_program/tesdak_exit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tesdak {

namespace {

// The limit applies to each singular value separately, not to the whole decomposition.
constexpr int kMaxSweeps = 200;

// sqrt(a^2 + b^2) without destructive underflow or overflow.
double hypotenuse(double a, double b)
{
    const double at = std::fabs(a), bt = std::fabs(b);
    if (at > bt) {
        // Dividing by the larger magnitude keeps the squared ratio at most 1: for 3 and 4, ct =
        // 0.75 and the result is 4 * sqrt(1.5625) = 5.
        const double ct = bt / at;
        return at * std::sqrt(1.0 + ct * ct);
    }
    if (bt == 0.0) return 0.0;
    const double ct = at / bt;
    return bt * std::sqrt(1.0 + ct * ct);
}

// A zero sign counts as positive, so a nonzero magnitude never yields zero; the reflections and
// the shift below divide by sums that depend on this.
double withSignOf(double magnitude, double sign) { return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude); }

// Negligible against the norm estimate in single precision.
bool negligible(double x, float anorm) { return static_cast<float>(std::fabs(x) + anorm) == anorm; }

void countdown(bool on, int phase, int value)
{
    if (on && value % 10 == 0) std::printf("  SVD countdown: %d%5d\r", phase, value);
}

struct Direct {
    float** a;
    float& operator()(int i, int j) const { return a[i][j]; }
};

// Swapping the indices lets the same algorithm see the transpose without copying it; what it
// writes as U(i, j) lands in a[j][i].
struct Transposed {
    float** a;
    float& operator()(int i, int j) const { return a[j][i]; }
};

// The decomposition of the m x n matrix seen through `a` (m >= n); U replaces it,
// V fills v[1..n][1..n].
template <class Access>
void golubReinsch(Access a, int m, int n, float* w, float** v)
{
    // Widened before multiplying so that large dimensions do not overflow an int. A 40 x 25 matrix
    // reaches 1000 and shows the countdown.
    const bool progress = static_cast<long>(m) * n > 999;
    double* rv1 = dvector(1, n);
    if (!rv1) nrerror("allocation failure in svdcmp");
    double g = 0.0, scale = 0.0, s, f, h;
    float anorm = 0.0f;
    int l = 1;

    for (int i = 1; i <= n; ++i) {  // Householder reduction to bidiagonal form
        countdown(progress, 3, n - i);
        l = i + 1;
        // Stores the superdiagonal element left by the row step of the previous pass. For i = 1
        // both factors are still 0, so rv1[1] = 0, on which the search for a split relies.
        rv1[i] = scale * g;
        g = s = scale = 0.0;
        if (i <= m) {
            for (int k = i; k <= m; ++k) scale += std::fabs(a(k, i));
            if (scale != 0.0) {
                for (int k = i; k <= m; ++k) {
                    a(k, i) = static_cast<float>(a(k, i) / scale);
                    s += static_cast<double>(a(k, i)) * a(k, i);
                }
                f = a(i, i);
                // g takes the sign opposite to f, so that f - g adds magnitudes and loses no
                // digits. For the column (3, 4), scale is 7, f = 3/7 and g = -5/7, and w[i]
                // becomes -5; signs are put right after convergence.
                g = -withSignOf(std::sqrt(s), f);
                h = f * g - s;
                a(i, i) = static_cast<float>(f - g);
                // Applies the reflection to the columns still to be reduced. h is negative, so
                // adding f times the reflector performs the subtraction.
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = i; k <= m; ++k) s += static_cast<double>(a(k, i)) * a(k, j);
                    f = s / h;
                    for (int k = i; k <= m; ++k) a(k, j) = static_cast<float>(a(k, j) + f * a(k, i));
                }
                // Restores the scale; column i now keeps the reflector, from which the left-hand
                // accumulation builds U.
                for (int k = i; k <= m; ++k) a(k, i) = static_cast<float>(a(k, i) * scale);
            }
        }
        w[i] = static_cast<float>(scale * g);
        g = s = scale = 0.0;
        // The last column has nothing to its right, so no row reflection is made there.
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k) scale += std::fabs(a(i, k));
            if (scale != 0.0) {
                for (int k = l; k <= n; ++k) {
                    a(i, k) = static_cast<float>(a(i, k) / scale);
                    s += static_cast<double>(a(i, k)) * a(i, k);
                }
                f = a(i, l);
                g = -withSignOf(std::sqrt(s), f);
                h = f * g - s;
                a(i, l) = static_cast<float>(f - g);
                // rv1[l..n] serves as scratch space here; each of these entries receives its final
                // value at the start of its own pass.
                for (int k = l; k <= n; ++k) rv1[k] = a(i, k) / h;
                for (int j = l; j <= m; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) s += static_cast<double>(a(j, k)) * a(i, k);
                    for (int k = l; k <= n; ++k) a(j, k) = static_cast<float>(a(j, k) + s * rv1[k]);
                }
                for (int k = l; k <= n; ++k) a(i, k) = static_cast<float>(a(i, k) * scale);
            }
        }
        // The largest sum of a diagonal element and its superdiagonal neighbour sets the scale for
        // the negligible tests.
        const float bound = static_cast<float>(std::fabs(w[i]) + std::fabs(rv1[i]));
        if (bound > anorm) anorm = bound;
    }

    for (int i = n; i >= 1; --i) {  // accumulation of the right-hand transformations
        countdown(progress, 2, i - 1);
        if (i < n) {
            // g and l come from the previous pass, so g is rv1[i + 1]; zero means that row i was
            // not reflected and V needs only the unit row and column set below.
            if (g != 0.0) {
                // Two divisions in place of one by the product a(i, l) * g, which could underflow.
                for (int j = l; j <= n; ++j) v[j][i] = static_cast<float>((a(i, j) / a(i, l)) / g);
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) s += static_cast<double>(a(i, k)) * v[k][j];
                    for (int k = l; k <= n; ++k) v[k][j] = static_cast<float>(v[k][j] + s * v[k][i]);
                }
            }
            for (int j = l; j <= n; ++j) v[i][j] = v[j][i] = 0.0f;
        }
        v[i][i] = 1.0f;
        g = rv1[i];
        l = i;
    }

    // Runs backwards so that each reflection acts only on the columns already formed to its right,
    // within the storage that held the reflectors.
    for (int i = n; i >= 1; --i) {  // accumulation of the left-hand transformations
        countdown(progress, 1, i - 1);
        l = i + 1;
        g = w[i];
        for (int j = l; j <= n; ++j) a(i, j) = 0.0f;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                s = 0.0;
                // The sum may start at l and not at i, because row i right of the diagonal has
                // just been cleared.
                for (int k = l; k <= m; ++k) s += static_cast<double>(a(k, i)) * a(k, j);
                f = (s / a(i, i)) * g;
                for (int k = i; k <= m; ++k) a(k, j) = static_cast<float>(a(k, j) + f * a(k, i));
            }
            for (int j = i; j <= m; ++j) a(j, i) = static_cast<float>(a(j, i) * g);
        } else {
            // A zero w[i] means there is no reflector to apply; clearing the column and adding 1
            // on the diagonal leaves a unit vector.
            for (int j = i; j <= m; ++j) a(j, i) = 0.0f;
        }
        a(i, i) += 1.0f;
    }

    for (int k = n; k >= 1; --k) {  // diagonalisation of the bidiagonal form
        countdown(progress, 0, k - 1);
        for (int its = 1; its <= kMaxSweeps; ++its) {
            bool split = true;
            int nm = 0;
            // Looks upwards for the start l of the block that ends at k. rv1[l] is tested before
            // w[l - 1], and rv1[1] is zero, so the loop stops at l = 1 without reading w[0].
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (negligible(rv1[l], anorm)) {
                    split = false;
                    break;
                }
                if (negligible(w[nm], anorm)) break;
            }
            double c, x, y, z;
            if (split) {  // cancel rv1[l] when w[nm] is negligible
                c = 0.0;
                s = 1.0;
                // Rotates column nm of U against columns l..k until the remaining element f is
                // negligible, which detaches the block from the zero singular value above it.
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (negligible(f, anorm)) break;
                    g = w[i];
                    h = hypotenuse(f, g);
                    w[i] = static_cast<float>(h);
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 1; j <= m; ++j) {
                        y = a(j, nm);
                        z = a(j, i);
                        a(j, nm) = static_cast<float>(y * c + z * s);
                        a(j, i) = static_cast<float>(z * c - y * s);
                    }
                }
            }
            z = w[k];
            // A block of size one is a finished singular value. Flipping the sign of w[k] together
            // with column k of V leaves the product U W V^T unchanged.
            if (l == k) {  // converged
                if (z < 0.0) {
                    w[k] = static_cast<float>(-z);
                    for (int j = 1; j <= n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            if (its == kMaxSweeps) break;  // go on with the next value as things stand
            x = w[l];
            nm = k - 1;
            y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            // The shift comes from the lower 2 x 2 corner of the block; hypotenuse and withSignOf
            // then pick the root whose sum with f does not cancel.
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = hypotenuse(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + withSignOf(g, f))) - h)) / x;
            c = s = 1.0;
            // Each pass makes two rotations: the first acts on columns j and i of V, the second on
            // the same columns of U. Together they push the unwanted element one place down until
            // it leaves the block at k.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = hypotenuse(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= n; ++jj) {
                    x = v[jj][j];
                    z = v[jj][i];
                    v[jj][j] = static_cast<float>(x * c + z * s);
                    v[jj][i] = static_cast<float>(z * c - x * s);
                }
                z = hypotenuse(f, h);
                w[j] = static_cast<float>(z);
                // When z is zero any rotation will do, so c and s keep their values and the
                // division is avoided.
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 1; jj <= m; ++jj) {
                    y = a(jj, j);
                    z = a(jj, i);
                    a(jj, j) = static_cast<float>(y * c + z * s);
                    a(jj, i) = static_cast<float>(z * c - y * s);
                }
            }
            // The block has no coupling above l. What remains in rv1[k] shrinks from sweep to
            // sweep until the search finds it negligible.
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = static_cast<float>(x);
        }
    }
    if (progress) std::printf("\n");
    free_dvector(rv1, 1);
}

void swapColumns(float** a, int rows, int i, int j)
{
    for (int r = 1; r <= rows; ++r) {
        const float t = a[r][i];
        a[r][i] = a[r][j];
        a[r][j] = t;
    }
}

// Selection into decreasing order, moving the columns of U and V along.
void sortDecreasing(float** u, int m, int n, float* w, float** v)
{
    const int p = m < n ? m : n;
    // Puts the smallest remaining value last and works forward: (2, 5, 1) keeps 1 in place, then
    // swaps 2 and 5. Only the first min(m, n) columns take part.
    for (int i = p; i >= 2; --i) {
        int smallest = i;
        for (int j = 1; j <= i; ++j)
            if (w[j] < w[smallest]) smallest = j;
        if (smallest == i) continue;
        const float t = w[i];
        w[i] = w[smallest];
        w[smallest] = t;
        swapColumns(u, m, i, smallest);
        swapColumns(v, n, i, smallest);
    }
}

double* solveWork(int n)
{
    // Asks for at least one element because calloc may return null for a size of zero, which would
    // look like a failed allocation. The returned pointer is shifted for 1-based use, so it must
    // be freed as r + 1.
    auto* r = static_cast<double*>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(double)));
    if (!r) {
        std::fprintf(stderr, "Cannot allocate r in svdsolve\n");
        tesdak::terminate_process(1);
    }
    return r - 1;
}

// x = V r with r_j = (U^T b)_j / w_j for the singular values that `use` accepts.
template <class Use>
void applyInverse(float** u, int m, int n, const float* w, float** v, const float* b, float* x, Use use)
{
    double* r = solveWork(n);
    for (int j = 1; j <= n; ++j) {
        r[j] = 0.0;
        // A rejected singular value contributes nothing to x and is never divided by.
        if (!use(j)) continue;
        double s = 0.0;
        for (int i = 1; i <= m; ++i) s += static_cast<double>(b[i]) * u[i][j];
        r[j] = s / w[j];
    }
    // All of b has been read before x is written, so the two may share storage.
    for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s += v[j][k] * r[k];
        x[j] = static_cast<float>(s);
    }
    std::free(r + 1);
}

}  // namespace

// Needs n >= m. The columns of V of A are left as rows of a, those of U in v, and nothing is
// sorted; svdcmp does the rearranging.
void svdcmptrans(float** a, int m, int n, float* w, float** v) { golubReinsch(Transposed{a}, n, m, w, v); }

void svdcmp(float** a, int m, int n, float* w, float** v)
{
    if (m >= n) {
        golubReinsch(Direct{a}, m, n, w, v);
    } else {
        svdcmptrans(a, m, n, w, v);
        // From A^T = U' W V'^T it follows that A = V' W U'^T, so the factors trade places. This
        // exchange puts the upper m x m part of U' into v and leaves V' transposed in a; the next
        // loop turns it upright.
        for (int i = 1; i <= m; ++i)
            for (int j = 1; j <= m; ++j) {
                const float t = a[j][i];
                a[j][i] = v[i][j];
                v[i][j] = t;
            }
        for (int i = 1; i <= m; ++i)
            for (int j = i + 1; j <= m; ++j) {
                const float t = a[i][j];
                a[i][j] = a[j][i];
                a[j][i] = t;
            }
        // The remaining rows of U' are still in columns m + 1..n of a, which the transposition did
        // not touch.
        for (int i = m + 1; i <= n; ++i)
            for (int j = 1; j <= m; ++j) v[i][j] = a[j][i];
    }
    sortDecreasing(a, m, n, w, v);
}

void svdsolve(float** u, int m, int n, const float* w, float** v, const float* b, float* x, float t)
{
    // Relies on the sorting, which makes w[1] the largest value. With w = (10, 1, 0.001) and t =
    // 0.01 the limit is 0.1 and the third is dropped; the strict comparison also rejects zeros
    // when t is 0.
    applyInverse(u, m, n, w, v, b, x, [&](int j) { return w[j] > t * w[1]; });
}

void svdnsolve(float** u, int m, int n, const float* w, float** v, const float* b, float* x, int k)
{
    // Keeps the k largest values whatever their size, so w[1..k] must be nonzero.
    applyInverse(u, m, n, w, v, b, x, [&](int j) { return j <= k; });
}

}  // namespace tesdak
