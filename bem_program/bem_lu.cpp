// LU factorisation with pairwise pivoting, condition estimate, solves and inverse.
//
// Speed without changing a single result: each elimination step (r, j) touches only
// rows r and j, and row r may take step j as soon as every earlier row has taken it.
// So a block of rows sweeps the pivot rows together (each pivot row is read once per
// block, not once per row), and blocks run on worker threads as a pipeline in which
// a block takes step j only after the block above has finished it. Every entry sees
// the same operations in the same order as in the plain row-by-row elimination.
#include "bem_program/bem_lu.h"

#include "bem_program/tesdak_parallel.h"
#include "bem_program/tesdak_simd.h"
#include "bem_program/tesdak_storage.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace tesdak {

namespace {

constexpr float kTinyPivot = 1e-19f;
constexpr int kRowBlock = 32;
constexpr int kPanel = 16;

__attribute__((always_inline)) inline void eliminate(float* __restrict aj, float* __restrict ar, int j, int n)
{
    if (std::fabs(aj[j]) <= std::fabs(ar[j]) * kTinyPivot) aj[j] = kTinyPivot;
    const float f = ar[j] / aj[j];
    if (std::fabs(f) > 1.0f) {
        for (int c = j; c <= n; ++c) {
            const float t = aj[c];
            aj[c] = ar[c];
            ar[c] = t - ar[c] / f;
        }
    } else {
        for (int c = j + 1; c <= n; ++c) ar[c] -= f * aj[c];
    }
    ar[j] = f;
}

// Steps (r, j) for r = first..last in order. Consecutive rows that need no interchange
// leave row j as it is, so up to four of them are reduced in one pass over row j; a row
// that interchanges is done on its own. The pivot test and multipliers are taken in
// row order, so every value is that of the one-row-at-a-time elimination.
TESDAK_VECTOR_CLONES void sweepPivotRow(float** a, int j, int first, int last, int n)
{
    float* __restrict aj = a[j];
    int r = first;
    while (r <= last) {
        float f[4];
        float* rows[4];
        int g = 0;
        bool interchange = false;
        while (g < 4 && r <= last) {
            float* ar = a[r];
            if (std::fabs(aj[j]) <= std::fabs(ar[j]) * kTinyPivot) aj[j] = kTinyPivot;
            const float fv = ar[j] / aj[j];
            if (std::fabs(fv) > 1.0f) {
                interchange = true;
                break;
            }
            f[g] = fv;
            rows[g] = ar;
            ++g;
            ++r;
        }
        if (g == 4) {
            float* __restrict r0 = rows[0];
            float* __restrict r1 = rows[1];
            float* __restrict r2 = rows[2];
            float* __restrict r3 = rows[3];
            const float f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3];
            for (int c = j + 1; c <= n; ++c) {
                const float x = aj[c];
                r0[c] -= f0 * x;
                r1[c] -= f1 * x;
                r2[c] -= f2 * x;
                r3[c] -= f3 * x;
            }
        } else {
            for (int k = 0; k < g; ++k) {
                float* __restrict rk = rows[k];
                const float fk = f[k];
                for (int c = j + 1; c <= n; ++c) rk[c] -= fk * aj[c];
            }
        }
        for (int k = 0; k < g; ++k) rows[k][j] = f[k];
        if (interchange) {
            eliminate(aj, a[r], j, n);
            ++r;
        }
    }
}

// Steps (r, j..j+3) for the four rows r = rows[0..3], all below the four pivot rows,
// when none of the sixteen steps interchanges rows: the multipliers come from a small
// panel of the four pivot columns (taken in the elimination's order, pivot
// replacements included), then every further column receives its four subtractions
// in order in one pass. Returns false, having changed nothing, when some step would
// interchange; the caller then takes the steps one by one.
__attribute__((always_inline)) inline bool eliminateTile(float** a, int j, float* const rows[4], int n)
{
    float P[4][4], D[4], F[4][4];
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 4; ++m) P[k][m] = rows[k][j + m];
    for (int m = 0; m < 4; ++m) D[m] = a[j + m][j + m];
    for (int m = 0; m < 4; ++m) {
        const float* pivot = a[j + m];
        for (int k = 0; k < 4; ++k) {
            if (std::fabs(D[m]) <= std::fabs(P[k][m]) * kTinyPivot) D[m] = kTinyPivot;
            const float f = P[k][m] / D[m];
            if (std::fabs(f) > 1.0f) return false;
            F[k][m] = f;
            for (int m2 = m + 1; m2 < 4; ++m2) P[k][m2] -= f * pivot[j + m2];
        }
    }
    for (int m = 0; m < 4; ++m) a[j + m][j + m] = D[m];
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 4; ++m) rows[k][j + m] = F[k][m];
    const float* __restrict p0 = a[j];
    const float* __restrict p1 = a[j + 1];
    const float* __restrict p2 = a[j + 2];
    const float* __restrict p3 = a[j + 3];
    // Two rows per pass: each pivot value loaded once serves both, and the eight
    // multipliers and four pivot values still fit the vector registers.
    for (int k = 0; k < 4; k += 2) {
        float* __restrict ra = rows[k];
        float* __restrict rb = rows[k + 1];
        const float a0 = F[k][0], a1 = F[k][1], a2 = F[k][2], a3 = F[k][3];
        const float b0 = F[k + 1][0], b1 = F[k + 1][1], b2 = F[k + 1][2], b3 = F[k + 1][3];
        for (int c = j + 4; c <= n; ++c) {
            const float q0 = p0[c], q1 = p1[c], q2 = p2[c], q3 = p3[c];
            float x = ra[c], y = rb[c];
            x = x - a0 * q0;
            y = y - b0 * q0;
            x = x - a1 * q1;
            y = y - b1 * q1;
            x = x - a2 * q2;
            y = y - b2 * q2;
            x = x - a3 * q3;
            y = y - b3 * q3;
            ra[c] = x;
            rb[c] = y;
        }
    }
    return true;
}

// Pivot steps j..j+3 (all above row `first`) for rows first..last: tiles of four rows
// where no interchange occurs, single steps otherwise, always in an order in which
// every row takes its steps in order and every pivot row meets its rows in order.
TESDAK_VECTOR_CLONES void sweepFourPivotRows(float** a, int j, int first, int last, int n)
{
    int r = first;
    for (; r + 3 <= last; r += 4) {
        float* rows[4] = {a[r], a[r + 1], a[r + 2], a[r + 3]};
        if (eliminateTile(a, j, rows, n)) continue;
        for (int m = 0; m < 4; ++m) sweepPivotRow(a, j + m, r, r + 3, n);
    }
    if (r <= last)
        for (int m = 0; m < 4; ++m) sweepPivotRow(a, j + m, r, last, n);
}

struct Pipeline {
    float** a;
    int n;
    int nblocks;
    bool countdown;
    std::atomic<int> nextBlock{0};
    std::atomic<int>* progress;  // per block: last pivot step finished, INT_MAX when done
};

// Spins briefly, then yields, then sleeps: the machine may be shared or oversubscribed,
// and a waiting block must not starve the block it waits for.
void waitFor(const std::atomic<int>& p, int j)
{
    long spins = 0;
    while (p.load(std::memory_order_acquire) < j) {
        ++spins;
        if (spins < 64) continue;
        if (spins < 2048) {
            sched_yield();
        } else {
            struct timespec pause = {0, 20000};
            nanosleep(&pause, nullptr);
        }
    }
}

void* pipelineWorker(void* arg)
{
    Pipeline* P = static_cast<Pipeline*>(arg);
    for (;;) {
        const int blk = P->nextBlock.fetch_add(1);
        if (blk >= P->nblocks) break;
        const int r0 = 2 + blk * kRowBlock;
        const int r1 = r0 + kRowBlock - 1 < P->n ? r0 + kRowBlock - 1 : P->n;
        int j = 1;
        // Pivot rows wholly above the block: four at a time.
        for (; j + 3 < r0; j += 4) {
            if (blk > 0) waitFor(P->progress[blk - 1], j + 3);
            sweepFourPivotRows(P->a, j, r0, r1, P->n);
            P->progress[blk].store(j + 3, std::memory_order_release);
        }
        for (; j < r1; ++j) {
            if (blk > 0) waitFor(P->progress[blk - 1], j);
            sweepPivotRow(P->a, j, r0 > j + 1 ? r0 : j + 1, r1, P->n);
            P->progress[blk].store(j, std::memory_order_release);
        }
        if (P->countdown)
            for (int r = r0; r <= r1; ++r)
                if ((P->n - r) % 10 == 0) std::printf("Ludec countdown:%5d\r", P->n - r);
        P->progress[blk].store(INT_MAX, std::memory_order_release);
    }
    return nullptr;
}

void eliminateAll(float** a, int n, bool countdown)
{
    if (n < 2) return;
    Pipeline P;
    P.a = a;
    P.n = n;
    P.nblocks = (n - 1 + kRowBlock - 1) / kRowBlock;
    P.countdown = countdown;
    void* raw = std::malloc(sizeof(std::atomic<int>) * static_cast<size_t>(P.nblocks));
    if (!raw) {
        // No room for the progress table: one thread, same order of operations.
        for (int j = 1; j < n; ++j) sweepPivotRow(a, j, j + 1, n, n);
        if (countdown)
            for (int r = 2; r <= n; ++r)
                if ((n - r) % 10 == 0) std::printf("Ludec countdown:%5d\r", n - r);
        return;
    }
    P.progress = static_cast<std::atomic<int>*>(raw);
    for (int k = 0; k < P.nblocks; ++k) new (&P.progress[k]) std::atomic<int>(0);
    int workers = thread_count();
    if (workers > P.nblocks) workers = P.nblocks;
    pthread_t ids[64];
    int started = 0;
    for (int t = 1; t < workers && t < 64; ++t)
        if (pthread_create(&ids[started], nullptr, pipelineWorker, &P) == 0) ++started;
    pipelineWorker(&P);
    for (int t = 0; t < started; ++t) pthread_join(ids[t], nullptr);
    std::free(raw);
}

// Sums z[i] a[i][k] over i < k in increasing i, taken row by row so the matrix is read
// along its rows; each partial sum sees the same terms in the same order as a column walk.
void transposedUpperSolve(float** a, int n, float* z, bool chooseSigns)
{
    float* s = vector(1, n);
    if (!s) {
        // Column walk: slower, same result.
        for (int k = 1; k <= n; ++k) {
            float sum = 0.0f;
            for (int i = 1; i < k; ++i) sum += z[i] * a[i][k];
            if (chooseSigns)
                z[k] = (sum < 0.0f ? 1.0f - sum : -1.0f - sum) / a[k][k];
            else
                z[k] = (z[k] - sum) / a[k][k];
        }
        return;
    }
    for (int k = 1; k <= n; ++k) {
        const float sum = s[k];
        if (chooseSigns)
            z[k] = (sum < 0.0f ? 1.0f - sum : -1.0f - sum) / a[k][k];
        else
            z[k] = (z[k] - sum) / a[k][k];
        const float zk = z[k];
        const float* ak = a[k];
        for (int c = k + 1; c <= n; ++c) s[c] += zk * ak[c];
    }
    free_vector(s, 1);
}

}  // namespace

float mnorm1(float** a, int n)
{
    float best = 0.0f;
    for (int i = 1; i <= n; ++i) {
        float s = 0.0f;
        for (int j = 1; j <= n; ++j) s += std::fabs(a[i][j]);
        if (s > best) best = s;
    }
    return best;
}

float vnorm1(const float* x, int n)
{
    float s = 0.0f;
    for (int i = 1; i <= n; ++i) s += std::fabs(x[i]);
    return s;
}

void solvel(float** a, int n, float* x)
{
    for (int i = 1; i <= n; ++i) {
        const float* ai = a[i];
        for (int j = 1; j < i; ++j) {
            const float m = ai[j];
            if (std::fabs(m) > 1.0f) {
                const float xi = x[i];
                x[i] = x[j] - xi / m;
                x[j] = xi;
            } else {
                x[i] -= m * x[j];
            }
        }
    }
}

void solveu(float** a, int n, float* x)
{
    for (int i = n; i >= 1; --i) {
        const float* ai = a[i];
        float s = 0.0f;
        for (int j = i + 1; j <= n; ++j) s += ai[j] * x[j];
        x[i] = (x[i] - s) / ai[i];
    }
}

void solvelu(float** a, int n, float* x)
{
    solvel(a, n, x);
    solveu(a, n, x);
}

void tsolvel(float** a, int n, float* z)
{
    // Columns are copied in panels so the lower triangle is read along its rows.
    float* panel = static_cast<float*>(std::malloc(sizeof(float) * kPanel * static_cast<size_t>(n + 1)));
    for (int khi = n - 1; khi >= 1; khi -= kPanel) {
        const int klo = khi - kPanel + 1 > 1 ? khi - kPanel + 1 : 1;
        if (panel)
            for (int r = klo + 1; r <= n; ++r)
                for (int k = klo; k <= khi; ++k) panel[static_cast<size_t>(r) * kPanel + (k - klo)] = a[r][k];
        for (int k = khi; k >= klo; --k)
            for (int r = n; r > k; --r) {
                const float m = panel ? panel[static_cast<size_t>(r) * kPanel + (k - klo)] : a[r][k];
                if (std::fabs(m) <= 1.0f) {
                    z[k] -= m * z[r];
                } else {
                    const float zk = z[k];
                    z[k] = z[r];
                    z[r] = zk - z[r] / m;
                }
            }
    }
    std::free(panel);
}

void tsolveu(float** a, int n, float* z) { transposedUpperSolve(a, n, z, false); }

void ludec(float** a, int n, float* condition)
{
    const bool countdown = n > 25 && is_verbose();
    const float anorm = mnorm1(a, n);
    eliminateAll(a, n, countdown);
    if (countdown) std::printf("\n");

    float* z = vector(1, n);
    if (!z) {
        *condition = 0.0f;
        return;
    }
    transposedUpperSolve(a, n, z, true);
    tsolvel(a, n, z);
    const float ynorm = vnorm1(z, n);
    if (ynorm > 1e19f) {
        *condition = 1e38f;
        free_vector(z, 1);
        return;
    }
    solvel(a, n, z);
    solveu(a, n, z);
    float c = anorm * vnorm1(z, n) / ynorm;
    *condition = c < 1.0f ? 1.0f : c;
    free_vector(z, 1);
}

}  // namespace tesdak
