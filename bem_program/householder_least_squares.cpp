// Lawson and Hanson, Solving Least Squares Problems (1974), chapter 14: H12 and HFTI.
// The pseudo-rank tolerance is relative to the first diagonal element of the
// triangular factor; the residual norms are not formed.
#include "bem_program/householder_least_squares.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tesdak {

namespace {

// Solves least squares by reducing A to triangular form with reflections from h12, applying each
// one to B in the same pass. hfti brings the column with the largest remaining norm forward at
// every step, then reads the pseudo-rank off the diagonal. If the rank is below n, further
// reflections from the right clear the surplus columns. Each column of B is then back-substituted,
// completed and put back in the original parameter order. The array h serves two purposes: squared
// norms for columns still to come, pivot stores for columns already reduced.
constexpr float kNormRecomputeFactor = 0.001f;

// Element i of the Householder vector or of target vector k.
inline float& element(float** m, int is_row, int vec, int i) { return is_row ? m[vec][i] : m[i][vec]; }

// Counts down once per column and prints multiples of 10.
struct Countdown {
    int value;
    void step()
    {
        --value;
        if (value % 10 == 0) std::printf("HFTI countdown: %4d\r", value);
    }
};

void swapColumns(float** a, int rows, int i, int j)
{
    for (int r = 1; r <= rows; ++r) {
        const float t = a[r][i];
        a[r][i] = a[r][j];
        a[r][j] = t;
    }
}

}  // namespace

void h12(int mode, int p, int l, int last, float** u, int u_is_row, int col, float* up, float** c, int c_is_row,
         int first, int count)
{
    if (p <= 0 || p >= l || l > last) return;
    float& u_p = element(u, u_is_row, col, p);
    if (mode == 1) {
        // Dividing by the largest magnitude keeps the squares below from overflowing or
        // underflowing. For the vector (3, 4), cl is 4, sm is 0.5625 + 1 = 1.5625 and s becomes 4
        // * 1.25 = 5.
        float cl = std::fabs(u_p);
        for (int i = l; i <= last; ++i) cl = std::fmax(cl, std::fabs(element(u, u_is_row, col, i)));
        if (cl <= 0.0f) return;
        double sm = static_cast<double>(u_p / cl) * (u_p / cl);
        for (int i = l; i <= last; ++i) {
            const float x = element(u, u_is_row, col, i) / cl;
            sm += static_cast<double>(x) * x;
        }
        float s = static_cast<float>(cl * std::sqrt(sm));
        // Giving s the sign opposite to u_p makes u_p - s a sum of magnitudes, so nothing cancels.
        // With (3, 4), s is -5, *up becomes 8 and the pivot -5. Elements l..last keep the rest of
        // the vector, which mode 2 needs later.
        if (u_p > 0.0f) s = -s;
        *up = u_p - s;
        u_p = s;
    } else if (std::fabs(u_p) <= 0.0f) {
        return;
    }
    if (count <= 0) return;
    const float bb = *up * u_p;
    // Construction leaves *up and u_p with opposite signs, so bb is negative for a usable
    // reflection. Continuing the example, bb is -40; applied to (3, 4) itself, t is (24 + 16) /
    // -40 = -1 and the result is (-5, 0).
    if (bb >= 0.0f) return;
    for (int k = first; k < first + count; ++k) {
        float t = element(c, c_is_row, k, p) * *up;
        for (int i = l; i <= last; ++i) t += element(c, c_is_row, k, i) * element(u, u_is_row, col, i);
        if (t == 0.0f) continue;
        t /= bb;
        element(c, c_is_row, k, p) += t * *up;
        for (int i = l; i <= last; ++i) element(c, c_is_row, k, i) += t * element(u, u_is_row, col, i);
    }
}

void hfti(float** a, int m, int n, float** b, int nb, float tau, int* k)
{
    const size_t len = static_cast<size_t>(n > 0 ? n : 1);
    auto* permStore = static_cast<int*>(std::malloc(len * sizeof(int)));
    auto* hStore = static_cast<float*>(std::malloc(len * sizeof(float)));
    auto* gStore = static_cast<float*>(std::malloc(len * sizeof(float)));
    auto release = [&] {
        std::free(permStore);
        std::free(hStore);
        std::free(gStore);
    };
    if (!permStore || !hStore || !gStore) {
        std::printf("\n Out of memory in HFTI\n\n\a\a");
        release();
        *k = -1;
        return;
    }
    // The shifted pointers let index 1 reach the first element; release must free the unshifted
    // ones.
    int* const perm = permStore - 1;  // 1-based
    float* const h = hStore - 1;
    float* const g = gStore - 1;

    const int ldiag = m < n ? m : n;
    if (ldiag < 1) {
        *k = 0;
        release();
        return;
    }
    const bool left_progress = ldiag > 24, right_progress = nb > 24;
    Countdown counter{(left_progress ? ldiag : 0) + (right_progress ? nb : 0)};

    float hmax = 0.0f;
    for (int j = 1; j <= ldiag; ++j) {
        int lmax = j;
        bool reliable = false;
        if (j > 1) {  // downdate the squared column norms
            for (int l = j; l <= n; ++l) {
                h[l] -= a[j - 1][l] * a[j - 1][l];
                if (h[l] > h[lmax]) lmax = l;
            }
            // Tests whether a thousandth of the largest downdated norm still changes hmax in
            // single precision; volatile forces the sum to be rounded to float. With hmax 1 and
            // h[lmax] 1e-5, adding 1e-8 leaves 1, so the norms have lost too many digits to
            // subtraction and are recomputed.
            volatile float grown = hmax + kNormRecomputeFactor * h[lmax];
            reliable = grown - hmax > 0.0f;
        }
        if (!reliable) {  // recompute them from scratch
            lmax = j;
            for (int l = j; l <= n; ++l) {
                float sum = 0.0f;
                for (int i = j; i <= m; ++i) sum += a[i][l] * a[i][l];
                h[l] = sum;
                if (h[l] > h[lmax]) lmax = l;
            }
            hmax = h[lmax];
        }
        perm[j] = lmax;
        if (lmax != j) {
            swapColumns(a, m, j, lmax);
            // Column j's norm moves with its column. Slot j needs no norm any more, because h12
            // receives it as the pivot store.
            h[lmax] = h[j];
        }
        h12(1, j, j + 1, m, a, 0, j, &h[j], a, 0, j + 1, n - j);
        h12(2, j, j + 1, m, a, 0, j, &h[j], b, 0, 1, nb);
        if (left_progress) counter.step();
    }

    int rank = 0;
    if (a[1][1] != 0.0f) {
        // Counting stops at the first diagonal element that is not above the bound. With tau 0.001
        // and diagonal 50, 4, 0.02 the bound is 0.05 and the rank is 2.
        const float bound = tau * std::fabs(a[1][1]);
        while (rank < ldiag && std::fabs(a[rank + 1][rank + 1]) > bound) ++rank;
    }
    if (rank == 0) {
        for (int c = 1; c <= nb; ++c)
            for (int i = 1; i <= n; ++i) b[i][c] = 0.0f;
        *k = 0;
        release();
        return;
    }
    if (rank < n)  // right transformations: the first k rows become triangular
        for (int i = rank; i >= 1; --i) h12(1, i, rank + 1, n, a, 1, i, &g[i], a, 1, 1, i - 1);

    for (int c = 1; c <= nb; ++c) {
        for (int i = rank; i >= 1; --i) {
            float s = 0.0f;
            for (int j = i + 1; j <= rank; ++j) s += a[i][j] * b[j][c];
            b[i][c] = (b[i][c] - s) / a[i][i];
        }
        if (rank < n) {  // minimum-length completion
            for (int j = rank + 1; j <= n; ++j) b[j][c] = 0.0f;
            // Ascending order is required: the right transformations were built from row rank up
            // to row 1, and the solution needs them applied in reverse.
            for (int i = 1; i <= rank; ++i) h12(2, i, rank + 1, n, a, 1, i, &g[i], b, 0, c, 1);
        }
        // Interchanges are undone last to first. With perm 3, 3, 3, rows 2 and 3 are swapped
        // before rows 1 and 3; the other order would mix up the parameters.
        for (int j = ldiag; j >= 1; --j) {
            const int l = perm[j];
            if (l == j) continue;
            const float t = b[l][c];
            b[l][c] = b[j][c];
            b[j][c] = t;
        }
        if (right_progress) counter.step();
    }
    *k = rank;
    release();
}

}  // namespace tesdak
