// Inverse and electrode/gradiometer rows of the inverse from the LU factors.
//
// Many right-hand sides are solved together: a block of K columns is carried through
// the same elimination and back-substitution steps, so every pass over the factors
// serves K columns, and column blocks run on worker threads. Each column sees exactly
// the operations, in the same order, of a solve on that column alone.
#include "bem_program/bem_lu.h"

#include "bem_program/bem_matrix.h"
#include "bem_program/electrode_value.h"
#include "bem_program/tesdak_exit.h"
#include "bem_program/tesdak_parallel.h"
#include "bem_program/tesdak_simd.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace tesdak {

namespace {

constexpr int K = 64;  // right-hand sides per block

// One elimination step (i, j) replayed on the first `active` columns of X.
__attribute__((always_inline)) inline void replayStep(float* __restrict xi, float* __restrict xj, float m,
                                                      int active)
{
    if (std::fabs(m) > 1.0f) {
        for (int k = 0; k < active; ++k) {
            const float t = xi[k];
            xi[k] = xj[k] - t / m;
            xj[k] = t;
        }
    } else {
        for (int k = 0; k < active; ++k) xi[k] -= m * xj[k];
    }
}

// X: rows 0..n of K floats each (row 0 unused). Rows below firstRow are not replayed;
// with `prefix`, row i < firstRow + K acts only on the columns k <= i - firstRow
// (column k's own solve starts at row firstRow + k).
//
// Four rows i..i+3 share each pass over X[j] for j < i: a step (i, j) changes only X[i]
// and X[j], and row i + 1 reaches X[j] after row i's step j and reaches X[i] only at its
// own step i, so taking step j for the four rows in row order, then their remaining
// steps in order, gives every value of the row-by-row replay.
TESDAK_VECTOR_CLONES void blockSolveL(float** a, int n, float* X, int firstRow, bool prefix)
{
    int i = firstRow;
    if (prefix)
        for (; i <= n && i - firstRow + 1 < K; ++i) {
            const int active = i - firstRow + 1;
            float* xi = X + static_cast<size_t>(i) * K;
            for (int j = 1; j < i; ++j) replayStep(xi, X + static_cast<size_t>(j) * K, a[i][j], active);
        }
    for (; i + 3 <= n; i += 4) {
        float* x0 = X + static_cast<size_t>(i) * K;
        float* x1 = x0 + K;
        float* x2 = x1 + K;
        float* x3 = x2 + K;
        const float *a0 = a[i], *a1 = a[i + 1], *a2 = a[i + 2], *a3 = a[i + 3];
        for (int j = 1; j < i; ++j) {
            float* __restrict xj = X + static_cast<size_t>(j) * K;
            const float m0 = a0[j], m1 = a1[j], m2 = a2[j], m3 = a3[j];
            if (std::fabs(m0) <= 1.0f && std::fabs(m1) <= 1.0f && std::fabs(m2) <= 1.0f && std::fabs(m3) <= 1.0f) {
                float* __restrict y0 = x0;
                float* __restrict y1 = x1;
                float* __restrict y2 = x2;
                float* __restrict y3 = x3;
                for (int k = 0; k < K; ++k) {
                    const float v = xj[k];
                    y0[k] -= m0 * v;
                    y1[k] -= m1 * v;
                    y2[k] -= m2 * v;
                    y3[k] -= m3 * v;
                }
            } else {
                replayStep(x0, xj, m0, K);
                replayStep(x1, xj, m1, K);
                replayStep(x2, xj, m2, K);
                replayStep(x3, xj, m3, K);
            }
        }
        // The steps among the four rows themselves, in order.
        replayStep(x1, x0, a1[i], K);
        replayStep(x2, x0, a2[i], K);
        replayStep(x2, x1, a2[i + 1], K);
        replayStep(x3, x0, a3[i], K);
        replayStep(x3, x1, a3[i + 1], K);
        replayStep(x3, x2, a3[i + 2], K);
    }
    for (; i <= n; ++i) {
        float* xi = X + static_cast<size_t>(i) * K;
        for (int j = 1; j < i; ++j) replayStep(xi, X + static_cast<size_t>(j) * K, a[i][j], K);
    }
}

TESDAK_VECTOR_CLONES void blockSolveU(float** a, int n, float* X)
{
    for (int i = n; i >= 1; --i) {
        float s[K] = {};
        const float* ai = a[i];
        for (int j = i + 1; j <= n; ++j) {
            const float aij = ai[j];
            const float* xj = X + static_cast<size_t>(j) * K;
            for (int k = 0; k < K; ++k) s[k] += aij * xj[k];
        }
        float* xi = X + static_cast<size_t>(i) * K;
        const float d = ai[i];
        for (int k = 0; k < K; ++k) xi[k] = (xi[k] - s[k]) / d;
    }
}

// Prints the countdown lines of finished column blocks in column order.
struct Announcer {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    char* done = nullptr;  // one flag per block; null: no countdown
    int blocks = 0, next = 0, n = 0;
    Announcer(int order, int nblocks) : blocks(nblocks), n(order)
    {
        if (order > 25) done = static_cast<char*>(std::calloc(static_cast<size_t>(nblocks), 1));
    }
    ~Announcer() { std::free(done); }
    void finished(int blk)
    {
        if (!done) return;
        pthread_mutex_lock(&lock);
        done[blk] = 1;
        while (next < blocks && done[next]) {
            for (int c = 1 + next * K; c <= n && c <= (next + 1) * K; ++c)
                if ((n - c) % 10 == 0) std::printf("Invrt countdown:%5d\r", n - c);
            ++next;
        }
        pthread_mutex_unlock(&lock);
    }
};

}  // namespace

int invertlu(float** a, int n, float** inverse)
{
    const int nblocks = (n + K - 1) / K;
    Announcer announce(n, nblocks);
    std::atomic<bool> failed{false};
    auto work = [&](long begin, long end) {
        float* X = static_cast<float*>(std::malloc(sizeof(float) * K * static_cast<size_t>(n + 1)));
        if (!X) {
            failed = true;
            return;
        }
        for (long blk = begin; blk < end; ++blk) {
            const int c0 = 1 + static_cast<int>(blk) * K;
            std::memset(X, 0, sizeof(float) * K * static_cast<size_t>(n + 1));
            for (int k = 0; k < K && c0 + k <= n; ++k) X[static_cast<size_t>(c0 + k) * K + k] = 1.0f;
            blockSolveL(a, n, X, c0, true);
            blockSolveU(a, n, X);
            for (int i = 1; i <= n; ++i)
                for (int k = 0; k < K && c0 + k <= n; ++k) inverse[i][c0 + k] = X[static_cast<size_t>(i) * K + k];
            announce.finished(static_cast<int>(blk));
        }
        std::free(X);
    };
    parallel_for(nblocks, 1, work);
    if (failed) return 0;
    if (n > 25) std::printf("\n");
    return 1;
}

namespace {

enum class Rows { kElectrodes, kGradiometers, kBoth };

void invertColumns(float** factors, float*** out, float** rxm, int nelec, int nob, int n, Rows mode)
{
    const int nrows = mode == Rows::kElectrodes ? nelec : (mode == Rows::kGradiometers ? nob : nelec + nob);
    float** result = matrix(1, nrows, 1, n);
    if (!result) error("cannot allocate inverse b matrix");

    const bool iso = iso_sur != -1;
    const int si = iso ? iso_sur : 0;
    const int oi = iso ? get_offset(si) - 1 : 0;
    const float rho = iso ? geo[si].sigma_out / geo[si].sigma_in : 1.0f;
    const bool alwaysReflate = mode != Rows::kElectrodes;
    // Interface of every global vertex.
    int* owner = ivector(1, n);
    if (!owner) error("cannot allocate inverse b matrix");
    for (int s = 0, c = 1; s < ngeo; ++s)
        for (int v = 0; v < geo[s].nvert && c <= n; ++v) owner[c++] = s;

    const int nblocks = (n + K - 1) / K;
    Announcer announce(n, nblocks);
    std::atomic<bool> failed{false};
    auto work = [&](long begin, long end) {
        float* X = static_cast<float*>(std::malloc(sizeof(float) * K * static_cast<size_t>(n + 1)));
        float* W = iso ? static_cast<float*>(std::malloc(sizeof(float) * K * static_cast<size_t>(iso_totpnt + 1)))
                       : nullptr;
        float* x = vector(1, n);
        if (!X || !x || (iso && !W)) {
            failed = true;
            std::free(X);
            std::free(W);
            free_vector(x, 1);
            return;
        }
        for (long blk = begin; blk < end; ++blk) {
            const int c0 = 1 + static_cast<int>(blk) * K;
            const int cols = c0 + K - 1 <= n ? K : n - c0 + 1;
            std::memset(X, 0, sizeof(float) * K * static_cast<size_t>(n + 1));
            bool anyIso = false;
            for (int k = 0; k < cols; ++k) {
                const int s = owner[c0 + k];
                X[static_cast<size_t>(c0 + k) * K + k] = 2.0f / (geo[s].sigma_in + geo[s].sigma_out);
                if (iso && s == si) anyIso = true;
            }
            if (anyIso) {
                std::memset(W, 0, sizeof(float) * K * static_cast<size_t>(iso_totpnt + 1));
                for (int k = 0; k < cols; ++k)
                    if (owner[c0 + k] == si) W[static_cast<size_t>(c0 + k - oi) * K + k] = 2.0f;
                blockSolveL(iso_b, iso_totpnt, W, 1, false);
                blockSolveU(iso_b, iso_totpnt, W);
            }
            if (iso)
                for (int k = 0; k < cols; ++k) {
                    const int col = c0 + k, s = owner[col];
                    const float fs = 2.0f / (geo[s].sigma_in + geo[s].sigma_out);
                    if (s == si) {
                        for (int m = 1; m <= iso_totpnt; ++m) {
                            float& xv = X[static_cast<size_t>(oi + m) * K + k];
                            xv = (xv - fs * W[static_cast<size_t>(m) * K + k]) * rho;
                        }
                    } else {
                        X[static_cast<size_t>(col) * K + k] = rho * fs;
                    }
                }
            blockSolveL(factors, n, X, 1, false);
            blockSolveU(factors, n, X);
            for (int k = 0; k < cols; ++k) {
                const int col = c0 + k, s = owner[col];
                for (int i = 1; i <= n; ++i) x[i] = X[static_cast<size_t>(i) * K + k];
                if (alwaysReflate || surfelec == 0) {
                    float* one[2] = {nullptr, x};
                    sphi_reflate(one, 1);
                    if (iso && s == si)
                        for (int m = 1; m <= iso_totpnt; ++m)
                            x[oi + m] += W[static_cast<size_t>(m) * K + k] / geo[s].sigma_in;
                }
                if (mode != Rows::kGradiometers)
                    for (int e = 1; e <= nelec; ++e) result[e][col] = elval(e, x);
                const int base = mode == Rows::kBoth ? nelec : 0;
                if (mode != Rows::kElectrodes)
                    for (int o = 1; o <= nob; ++o) {
                        double sum = 0.0;
                        if (mode == Rows::kBoth && inner_only) {
                            if (iso && s == si)
                                for (int m = 1; m <= iso_totpnt; ++m)
                                    sum += static_cast<double>(W[static_cast<size_t>(m) * K + k]) * rxm[oi + m][o];
                            result[base + o][col] = static_cast<float>(-sum / geo[si].sigma_in);
                            if (!(iso && s == si)) result[base + o][col] = 0.0f;
                        } else {
                            for (int m = 1; m <= n; ++m) sum += static_cast<double>(x[m]) * rxm[m][o];
                            result[base + o][col] = static_cast<float>(-sum);
                        }
                    }
            }
            announce.finished(static_cast<int>(blk));
        }
        std::free(X);
        std::free(W);
        free_vector(x, 1);
    };
    parallel_for(nblocks, 1, work);
    ifree_vector(owner, 1);
    if (failed) error("cannot allocate inverse b matrix");
    if (n > 25) std::printf("\n");
    *out = result;
}

}  // namespace

void b_invert(float** factors, float*** out, int nelec, int n)
{
    invertColumns(factors, out, nullptr, nelec, 0, n, Rows::kElectrodes);
}

void gb_invert(float** factors, float*** out, float** rxm, int nob, int n)
{
    invertColumns(factors, out, rxm, 0, nob, n, Rows::kGradiometers);
}

void pgb_invert(float** factors, float*** out, float** rxm, int nelec, int nob, int n)
{
    invertColumns(factors, out, rxm, nelec, nob, n, Rows::kBoth);
}

}  // namespace tesdak
