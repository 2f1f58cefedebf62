// Compiled kernel of the in-place Cholesky inverse for double: the same operations in the
// same order as the plain three steps (factor, inverse of the factor, product of the
// inverse factors), arranged as contiguous row updates shared by blocks of rows. While
// factoring, the input's upper triangle is parked in the lower one so that a failure can
// restore exactly the state the plain form leaves. Built with -ffp-contract=off.
#include "toolbox/container/CON_MatrixProduct.h"
#include "toolbox/utilities/UTI_Threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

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

constexpr unsigned block = 4;  // rows that share one pass over the streamed rows

/// y_r[j] = y_r[j] - l_r * x[j] for four rows at once: x is read once for all four.
inline void subtractScaled4(double* __restrict y0, double* __restrict y1, double* __restrict y2,
                            double* __restrict y3, const double* __restrict x, const double* l, unsigned count)
{
    const double l0 = l[0], l1 = l[1], l2 = l[2], l3 = l[3];
    for (unsigned j = 0; j < count; ++j) {
        const double xj = x[j];
        y0[j] = y0[j] - l0 * xj;
        y1[j] = y1[j] - l1 * xj;
        y2[j] = y2[j] - l2 * xj;
        y3[j] = y3[j] - l3 * xj;
    }
}

/// y_r[j] = y_r[j] + l_r * x[j] for four rows at once.
inline void addScaled4(double* __restrict y0, double* __restrict y1, double* __restrict y2, double* __restrict y3,
                       const double* __restrict x, const double* l, unsigned count)
{
    const double l0 = l[0], l1 = l[1], l2 = l[2], l3 = l[3];
    for (unsigned j = 0; j < count; ++j) {
        const double xj = x[j];
        y0[j] = y0[j] + l0 * xj;
        y1[j] = y1[j] + l1 * xj;
        y2[j] = y2[j] + l2 * xj;
        y3[j] = y3[j] + l3 * xj;
    }
}

struct Rows {
    double* a;
    const unsigned* off;
    double* operator()(unsigned i) const { return a + off[i]; }
};

constexpr unsigned factorBlock = 16;  // rows factored together
constexpr unsigned tailChunk = 64;    // columns per pass over the rows above the block

typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));

/// y[0 .. 8 * lanes) collects -L[i][k] * row k for k = i-1 down to 0, with the eight
/// partial vectors held in registers across the whole k loop. Rows have no alignment
/// guarantee, so every access goes through memcpy (an unaligned load or store).
template <class V>
inline __attribute__((always_inline)) void factorTile(const Rows& row, unsigned i, unsigned j, double* y)
{
    constexpr unsigned lanes = sizeof(V) / sizeof(double);
#define CON_LOAD(v) V a##v; std::memcpy(&a##v, y + v * lanes, sizeof(V));
#define CON_STEP(v) { V x; std::memcpy(&x, xk + v * lanes, sizeof(V)); a##v = a##v - l * x; }
#define CON_STORE(v) std::memcpy(y + v * lanes, &a##v, sizeof(V));
    CON_LOAD(0) CON_LOAD(1) CON_LOAD(2) CON_LOAD(3) CON_LOAD(4) CON_LOAD(5) CON_LOAD(6) CON_LOAD(7)
    for (unsigned k = i; k-- > 0;) {
        const double* uk = row(k);
        const double* xk = uk + j;
        V l;
        for (unsigned q = 0; q < lanes; ++q) l[q] = uk[i];
        CON_STEP(0) CON_STEP(1) CON_STEP(2) CON_STEP(3) CON_STEP(4) CON_STEP(5) CON_STEP(6) CON_STEP(7)
    }
    CON_STORE(0) CON_STORE(1) CON_STORE(2) CON_STORE(3) CON_STORE(4) CON_STORE(5) CON_STORE(6) CON_STORE(7)
#undef CON_LOAD
#undef CON_STEP
#undef CON_STORE
}

__attribute__((target("avx2"))) void factorTileAvx2(const Rows& row, unsigned i, unsigned j, double* y)
{
    factorTile<Vec4>(row, i, j, y);
}

void factorTileBaseline(const Rows& row, unsigned i, unsigned j, double* y)
{
    factorTile<Vec2>(row, i, j, y);
}

/// Rows [i0, rowsEnd) of the factor on the columns from `columns` on: each entry gets
/// the terms of the block's earlier rows, then those of the rows above the block, in
/// decreasing row order, then the division by its pivot (on the diagonal already).
void factorTail(const Rows& row, unsigned n, unsigned i0, unsigned rowsEnd, unsigned columns)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const unsigned tile = avx2 ? 32 : 16;
    for (unsigned j0 = columns; j0 < n; j0 += tailChunk) {
        const unsigned count = std::min(tailChunk, n - j0);
        for (unsigned i = i0; i < rowsEnd; ++i) {
            double* y = row(i) + j0;
            unsigned done = 0;
            for (; done + tile <= count; done += tile) {
                if (avx2) factorTileAvx2(row, i, j0 + done, y + done);
                else factorTileBaseline(row, i, j0 + done, y + done);
            }
            if (done < count) {
                for (unsigned k = i; k-- > 0;) {
                    const double* uk = row(k);
                    subtractScaled(y + done, uk + j0 + done, uk[i], count - done);
                }
            }
            const double d = row(i)[i];
            for (unsigned j = 0; j < count; ++j) y[j] = y[j] / d;
        }
    }
}

/// Rows [r0, r0 + block) of X^T X: row r accumulates over its upper row (c > r) and
/// diagonal[r]; X is only read, from the lower triangle and the diagonal. The upper rows
/// written here are read by no one, so blocks may run concurrently.
void productRows(const Rows& row, unsigned n, unsigned r0, double* diagonal)
{
    const unsigned rb = std::min(block, n - r0);
    const unsigned last = r0 + rb - 1;
    double diag[block], xdiag[block];
    for (unsigned b = 0; b < rb; ++b) {
        double* ur = row(r0 + b);
        xdiag[b] = ur[r0 + b];
        diag[b] = 0.0;
        for (unsigned c = r0 + b + 1; c < n; ++c) ur[c] = 0.0;
    }
    for (unsigned k = r0; k < n; ++k) {
        const double* xk = row(k);
        double x[block];
        for (unsigned b = 0; b < rb && r0 + b <= k; ++b) {
            const unsigned r = r0 + b;
            x[b] = k == r ? xdiag[b] : xk[r];
            diag[b] = diag[b] + x[b] * x[b];
            // Lanes c in (r, min(k, last)]: the block's own columns.
            double* ur = row(r);
            const unsigned end = std::min(k, last);
            for (unsigned c = r + 1; c <= end; ++c) ur[c] = ur[c] + x[b] * xk[c];
        }
        if (k > last) {
            // Lanes c in (last, k], shared by every row of the block.
            if (rb == block)
                addScaled4(row(r0) + last + 1, row(r0 + 1) + last + 1, row(r0 + 2) + last + 1,
                           row(r0 + 3) + last + 1, xk + last + 1, x, k - last);
            else
                for (unsigned b = 0; b < rb; ++b) addScaled(row(r0 + b) + last + 1, xk + last + 1, x[b], k - last);
        }
    }
    for (unsigned b = 0; b < rb; ++b) diagonal[r0 + b] = diag[b];
}

}  // namespace

bool con_invert_cholesky_kernel(unsigned n, double* a, const unsigned* offsets)
{
    const Rows row{a, offsets};

    // 1. Factor A = L L^T. Before a row is factored: for rows k above it, upper [k][j]
    //    holds L[j][k] and lower [j][k] the input's A[k][j] (parked there so that a
    //    failure can put it back); the row itself and those below are untouched. Row i's
    //    entry j collects -L[i][k] L[j][k] for k = i-1 down to 0. Rows go in blocks: the
    //    block's own columns first, row by row, then the remaining columns in narrow
    //    chunks, so that the rows of L above the block are reused from cache.
    for (unsigned i0 = 0; i0 < n; i0 += factorBlock) {
        const unsigned end = std::min(n, i0 + factorBlock);
        for (unsigned i = i0; i < end; ++i) {
            double* ui = row(i);
            double s = ui[i];
            for (unsigned k = i; k-- > 0;) {
                const double l = row(k)[i];
                s = s - l * l;
            }
            // Negated test: a pivot that is not a number is a failure too.
            if (!(s > 0.0)) {
                factorTail(row, n, i0, i, end);
                for (unsigned k = 0; k < i; ++k) {
                    double* uk = row(k);
                    for (unsigned j = k + 1; j < n; ++j) std::swap(uk[j], row(j)[k]);
                }
                return false;
            }
            const double d = std::sqrt(s);
            for (unsigned j = i + 1; j < n; ++j) row(j)[i] = ui[j];
            for (unsigned j = i + 1; j < end; ++j) {
                double t = ui[j];
                for (unsigned k = i; k-- > 0;) {
                    const double* uk = row(k);
                    t = t - uk[i] * uk[j];
                }
                ui[j] = t / d;
            }
            ui[i] = d;
        }
        factorTail(row, n, i0, end, end);
    }
    for (unsigned k = 0; k < n; ++k) {
        const double* uk = row(k);
        for (unsigned j = k + 1; j < n; ++j) row(j)[k] = uk[j];
    }

    // 2. X = L^-1, row by row: entry (j, i) collects -L[j][k] X[k][i] for k = i .. j-1
    //    in increasing k, accumulated in place over L's row j. Rows are taken in blocks:
    //    the terms from rows of X before the block are shared by the block's rows, then
    //    each row adds the terms from the block's own earlier rows.
    for (unsigned j0 = 0; j0 < n; j0 += block) {
        const unsigned jb = std::min(block, n - j0);
        if (jb == block) {
            double* y[block];
            for (unsigned b = 0; b < block; ++b) y[b] = row(j0 + b);
            for (unsigned k = 0; k < j0; ++k) {
                const double* xk = row(k);
                double l[block];
                for (unsigned b = 0; b < block; ++b) l[b] = y[b][k];
                subtractScaled4(y[0], y[1], y[2], y[3], xk, l, k);
                for (unsigned b = 0; b < block; ++b) y[b][k] = 0.0 - l[b] * xk[k];
            }
        } else {
            for (unsigned b = 0; b < jb; ++b) {
                double* lj = row(j0 + b);
                for (unsigned k = 0; k < j0; ++k) {
                    const double l = lj[k];
                    const double* xk = row(k);
                    subtractScaled(lj, xk, l, k);
                    lj[k] = 0.0 - l * xk[k];
                }
            }
        }
        for (unsigned j = j0; j < j0 + jb; ++j) {
            double* lj = row(j);
            for (unsigned k = j0; k < j; ++k) {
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
    }

    // 3. A^-1 = X^T X: entry (r, c), c >= r, sums X[k][r] X[k][c] for k = c .. n-1 in
    //    increasing k. Blocks of rows are independent here (see productRows), so they
    //    are shared among threads; the diagonal and the lower triangle, which every block
    //    reads, are written only after all blocks are done.
    std::vector<double> diagonal(n);
    const unsigned blocks = (n + block - 1) / block;
    const unsigned threads = n >= 256 ? std::min(con_kernel_threads(), blocks) : 1;
    if (threads <= 1) {
        for (unsigned b = 0; b < blocks; ++b) productRows(row, n, b * block, diagonal.data());
    } else {
        std::atomic<unsigned> next{0};
        auto work = [&] {
            for (unsigned b; (b = next.fetch_add(1)) < blocks;) productRows(row, n, b * block, diagonal.data());
        };
        std::vector<std::thread> pool;
        uti_start_threads(pool, threads - 1, [&](unsigned) { work(); });
        work();
        for (auto& th : pool) th.join();
    }
    for (unsigned r = 0; r < n; ++r) {
        double* ur = row(r);
        ur[r] = diagonal[r];
        for (unsigned c = r + 1; c < n; ++c) row(c)[r] = ur[c];
    }
    return true;
}
