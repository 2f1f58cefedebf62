// Block back substitution of the reduced equation H·Y·Rᵀ + T·Y·Sᵀ = F, column by column
// from the last: a 1×1 block of S gives an m×m Hessenberg system, a 2×2 block a 2m×2m
// system with two subdiagonals. The packed band routines hsfa_, hsco_ and hssl_ hold such
// systems by columns; the block solver holds them by rows (the same factors and estimate,
// in as much storage), writes each row from H and T just before the elimination reaches it
// (from rows of H and T, transposed in place for the sweep, where the caller allows it),
// solves large systems in segments that keep only a ring of rows, and passes the solved
// columns on to the remaining right-hand sides a group at a time by matrix products.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"
#include "toolbox/inverse/INV_SylvesterLinpack.h"
#include "toolbox/inverse/INV_SylvesterPairs.h"
#include "toolbox/inverse/INV_SylvesterRowBand.h"

#include <algorithm>
#include <cmath>
#include <utility>

using sylvester::both;
using sylvester::ColumnMajor;
using sylvester::magnitude;
using sylvester::Pair;
using sylvester::RowBandStorage;

namespace {

const int one = 1;
constexpr int stripRows = 8;  // rows of H and T turned into rows of a band system at a time

/// Sign of the dot product z·x as ±1 (+1 for zero), for the growth step of the estimate.
double growthSign(int count, const double* z, const double* x)
{
    return std::copysign(1.0, ddot_(&count, z, &one, x, &one));
}

/// The reduced matrices of the equation H·Y·Rᵀ + T·Y·Sᵀ = F. With rows set, the arrays of H
/// and T hold their transposes for the sweep: column i of either array is row i of the
/// matrix, so that the rows of the band systems are built from contiguous memory.
struct Reduced {
    ColumnMajor H, R, T, S;
    int m, lda;
    bool rows;
    bool allInSegments;  // every block system solved in segments (rows set)
};

/// Writes the rows after the first built ones, a strip at a time, of K = r·H + s·T (the
/// row-stored band with one subdiagonal, none for m = 1); returns the rows built then.
int buildSingleRows(RowBandStorage& K, const Reduced& q, double r, double s, int built)
{
    const int i0 = built + 1, i1 = built + stripRows < q.m ? built + stripRows : q.m;
    double* rows[stripRows];
    for (int i = i0; i <= i1; ++i) rows[i - i0] = K.diagonal(i);
    for (int j = i0 > 1 ? i0 - 1 : 1; j <= q.m; ++j) {
        const double* h = q.H.column(j);
        const double* t = q.T.column(j);
        const int last = j < i1 ? j : i1;
        for (int i = i0; i <= last; ++i) rows[i - i0][j - i] = r * h[i - 1] + s * t[i - 1];
        if (j + 1 >= i0 && j + 1 <= i1) rows[j + 1 - i0][-1] = r * h[j];
    }
    return i1;
}

/// Coefficients of the joint system of columns p = k − 1 and k; odd and even hold, for the
/// rows 2i − 1 and 2i, the factors of H(i, j) and T(i, j) in columns 2j − 1 and 2j.
struct PairCoefficients {
    PairCoefficients() = default;
    double rpp = 0.0, rpk = 0.0, rkk = 0.0, spp = 0.0, spk = 0.0, skp = 0.0, skk = 0.0;
    struct Factors {
        Pair r, s;
    } odd{}, even{};
    double rowFactors[8] = {};  // odd then even, as sylvester::pairSystemRows takes them
    PairCoefficients(double rpp, double rpk, double rkk, double spp, double spk, double skp, double skk)
        : rpp(rpp), rpk(rpk), rkk(rkk), spp(spp), spk(spk), skp(skp), skk(skk),
          odd{{rpp, rpk}, {spp, spk}}, even{{0.0, rkk}, {skp, skk}}, rowFactors{rpp, rpk, spp, spk, 0.0, rkk, skp, skk}
    {
    }
};

/// Writes the rows after the first built ones of the interleaved system of a column pair
/// (row 2i − 1 the equation of column p from row i of H and T, row 2i that of column k;
/// unknowns interleaved alike), whole pairs of rows a strip at a time.
int buildPairRows(RowBandStorage& K, const Reduced& q, const PairCoefficients& c, int built)
{
    const int i0 = built / 2 + 1, i1 = built / 2 + stripRows < q.m ? built / 2 + stripRows : q.m;
    double* rowsP[stripRows];
    double* rowsK[stripRows];
    for (int i = i0; i <= i1; ++i) {
        rowsP[i - i0] = K.diagonal(2 * i - 1);
        rowsK[i - i0] = K.diagonal(2 * i);
    }
    for (int j = i0 > 1 ? i0 - 1 : 1; j <= q.m; ++j) {
        const double* h = q.H.column(j);
        const double* t = q.T.column(j);
        const int last = j < i1 ? j : i1;
        for (int i = i0; i <= last; ++i) {
            const double hij = h[i - 1], tij = t[i - 1];
            double* rp = rowsP[i - i0] + 2 * (j - i);  // entry (2i − 1, 2j − 1)
            double* rk = rowsK[i - i0] + 2 * (j - i);  // entry (2i, 2j)
            sylvester::store(rp, c.odd.r * both(hij) + c.odd.s * both(tij));
            rk[-1] = c.skp * tij;
            rk[0] = c.rkk * hij + c.skk * tij;
        }
        if (j + 1 >= i0 && j + 1 <= i1) {
            const double hij = h[j];
            rowsP[j + 1 - i0][-2] = c.rpp * hij;
            rowsP[j + 1 - i0][-1] = c.rpk * hij;
            rowsK[j + 1 - i0][-2] = c.rkk * hij;
        }
    }
    return 2 * i1;
}

/// Row i = built + 1 of K = r·H + s·T from row i of H and T (rows contiguous); with sums,
/// the magnitudes of its entries are added to the column sums (one per column, from 0).
template <class Storage>
int buildSingleRowFromRows(Storage& K, const Reduced& q, double r, double s, int built, double* sums = nullptr)
{
    const int i = built + 1;
    const double* h = q.H.column(i);  // h[j − 1] = H(i, j)
    const double* t = q.T.column(i);
    double* row = K.diagonal(i);
    if (i > 1) {
        row[-1] = r * h[i - 2];
        if (sums) sums[i - 2] += std::fabs(row[-1]);
    }
    sylvester::singleSystemRow(q.m - i + 1, r, s, h + i - 1, t + i - 1, row, sums ? sums + i - 1 : nullptr);
    return i;
}

/// Rows 2i − 1 and 2i (i = built/2 + 1) of a column pair's system from row i of H and T
/// (rows contiguous); with sums, as buildSingleRowFromRows.
template <class Storage>
int buildPairRowsFromRows(Storage& K, const Reduced& q, const PairCoefficients& c, int built, double* sums = nullptr)
{
    const int i = built / 2 + 1;
    const double* h = q.H.column(i);
    const double* t = q.T.column(i);
    double* rp = K.diagonal(2 * i - 1);  // entry (2i − 1, 2j − 1) at rp[2(j − i)]
    double* rk = K.diagonal(2 * i);      // entry (2i, 2j) at rk[2(j − i)]
    if (i > 1) {
        const double hs = h[i - 2];
        rp[-2] = c.rpp * hs;
        rp[-1] = c.rpk * hs;
        rk[-2] = c.rkk * hs;
        if (sums) {
            sums[2 * i - 4] += std::fabs(rp[-2]);
            sums[2 * i - 3] += std::fabs(rp[-1]) + std::fabs(rk[-2]);
        }
    }
    sylvester::pairSystemRows(q.m - i + 1, c.rowFactors, h + i - 1, t + i - 1, rp, rk - 1,
                              sums ? sums + 2 * i - 2 : nullptr);
    return 2 * i;
}

/// Y := U·X for cols columns of X (leading dimension ldx) in Y (leading dimension m), U the
/// upper triangle of an m×m array (transposed: the transpose of its lower triangle), by one
/// matrix product.
void upperTimes(const double* u, int ldu, bool transposed, int m, const double* x, int ldx, double* y, int cols)
{
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < m; ++i) y[static_cast<long>(j) * m + i] = x[static_cast<long>(j) * ldx + i];
    static const double unit = 1.0;
    lin_dtrmm("L", transposed ? "L" : "U", transposed ? "T" : "N", "N", &m, &cols, &unit, u, &ldu, y, &m, 1, 1, 1, 1);
}

/// Y := H·X, H upper Hessenberg: its triangle, then its subdiagonal.
void hessenbergTimes(const Reduced& q, const double* x, int ldx, double* y, int cols)
{
    const int m = q.m;
    upperTimes(q.H.column(1), q.lda, q.rows, m, x, ldx, y, cols);
    for (int j = 0; j < cols; ++j) {
        double* yj = y + static_cast<long>(j) * m;
        const double* xj = x + static_cast<long>(j) * ldx;
        for (int i = 1; i < m; ++i) yj[i] += (q.rows ? q.H(i, i + 1) : q.H(i + 1, i)) * xj[i - 1];
    }
}

/// Y := T·X, T upper triangular.
void triangularTimes(const Reduced& q, const double* x, int ldx, double* y, int cols)
{
    upperTimes(q.T.column(1), q.lda, q.rows, q.m, x, ldx, y, cols);
}

/// Whether columns k − 1 and k form a 2×2 block of S (a nonzero or NaN S(k, k − 1)).
bool pairEndsAt(const ColumnMajor& S, int k) { return k > 1 && !(S(k, k - 1) == 0.0); }

/// The system of the block of S that ends at column k: columns k of Y alone (K = r·H + s·T,
/// order m) or columns k − 1 and k jointly (the interleaved system of order 2m).
struct BlockSystem {
    int last, size;
    double r = 0.0, s = 0.0;
    PairCoefficients c;
    BlockSystem(const Reduced& q, int k)
        : last(k), size(pairEndsAt(q.S, k) ? 2 : 1),
          c(q.R(k - size + 1, k - size + 1), q.R(k - size + 1, k), q.R(k, k), q.S(k - size + 1, k - size + 1),
            q.S(k - size + 1, k), q.S(k, k - size + 1), q.S(k, k))
    {
        r = q.R(k, k);
        s = q.S(k, k);
    }
    int first() const { return last - size + 1; }
    /// The largest of the column sums of |K| over the columns that come from column j of H
    /// and T (h and t), rows taken in increasing order (in two partial sums for a 1×1 block).
    double columnSum(const double* h, const double* t, int j, int m) const
    {
        if (size == 1) {
            Pair sums = {0.0, 0.0};
            const Pair pr = both(r), ps = both(s);
            int i = 0;
            for (; i + 2 <= j; i += 2) sums += magnitude(pr * sylvester::load(h + i) + ps * sylvester::load(t + i));
            double sum = sums[0];
            if (i < j) sum += std::fabs(r * h[i] + s * t[i]);
            if (j < m) sum += std::fabs(r * h[j]);
            return sum + sums[1];
        }
        // Columns 2j − 1 and 2j side by side, rows 2i − 1 and 2i in turn.
        Pair sums = {0.0, 0.0};
        for (int i = 0; i < j; ++i) {
            const Pair hi = both(h[i]), ti = both(t[i]);
            sums += magnitude(c.odd.r * hi + c.odd.s * ti);
            sums += magnitude(c.even.r * hi + c.even.s * ti);
        }
        if (j < m) {
            sums += magnitude(c.odd.r * both(h[j]));
            sums[1] += std::fabs(c.rkk * h[j]);
        }
        return std::fmax(sums[0], sums[1]);
    }
    /// Adds to sums (one per column of K, from 0) the magnitudes of the entries of K that come
    /// from row i of H and T (h[j − 1] = H(i, j), t alike).
    void addRowSums(const double* h, const double* t, int i, int m, double* sums) const
    {
        if (size == 1) {
            if (i > 1) sums[i - 2] += std::fabs(r * h[i - 2]);
            sylvester::singleSystemRow(m - i + 1, r, s, h + i - 1, t + i - 1, nullptr, sums + i - 1);
            return;
        }
        if (i > 1) {
            const double hs = h[i - 2];
            sums[2 * i - 4] += std::fabs(c.rpp * hs);
            sums[2 * i - 3] += std::fabs(c.rpk * hs) + std::fabs(c.rkk * hs);
        }
        sylvester::pairSystemRows(m - i + 1, c.rowFactors, h + i - 1, t + i - 1, nullptr, nullptr, sums + 2 * i - 2);
    }
};

/// The largest column sum of |K| of a block's system: one pass over H and T. With count
/// solved columns x[0 … count−1] (up to four) the same pass forms hx := H·X and tx := T·X
/// (leading dimension m); without a next block it returns 0.
double columnPass(const Reduced& q, const BlockSystem* next, const double* const* x = nullptr, int count = 0,
                  double* hx = nullptr, double* tx = nullptr)
{
    const int m = q.m;
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < m; ++i) hx[c * m + i] = tx[c * m + i] = 0.0;
    double norm = 0.0;
    for (int j = 1; j <= m; ++j) {
        const double* h = q.H.column(j);
        const double* t = q.T.column(j);
        const int hRows = j < m ? j + 1 : m;
        for (int c = 0; c < count; ++c) {
            const double xj = x[c][j - 1];
            sylvester::axpy(hRows, xj, h, hx + c * m);
            sylvester::axpy(j, xj, t, tx + c * m);
        }
        if (next) norm = std::fmax(norm, next->columnSum(h, t, j, m));
    }
    return norm;
}

/// columnPass for H and T stored by rows (q.rows): the same products and largest column sum
/// in one pass over the rows, the column sums gathered in sums (one per column of the next
/// block's system).
double rowPass(const Reduced& q, const BlockSystem* next, double* sums, const double* const* x = nullptr,
               int count = 0, double* hx = nullptr, double* tx = nullptr)
{
    const int m = q.m, order = next ? next->size * m : 0;
    for (int j = 0; j < order; ++j) sums[j] = 0.0;
    for (int i = 1; i <= m; ++i) {
        const double* h = q.H.column(i);
        const double* t = q.T.column(i);
        if (count > 0) {
            const int first = i > 1 ? i - 1 : 1;
            const double* fromH[4];
            const double* fromT[4];
            for (int c = 0; c < count; ++c) {
                fromH[c] = x[c] + first - 1;
                fromT[c] = x[c] + i - 1;
            }
            double dh[4], dt[4];
            sylvester::rowDots(m - first + 1, h + first - 1, count, fromH, dh);
            sylvester::rowDots(m - i + 1, t + i - 1, count, fromT, dt);
            for (int c = 0; c < count; ++c) {
                hx[c * m + i - 1] = dh[c];
                tx[c * m + i - 1] = dt[c];
            }
        }
        if (next) next->addRowSums(h, t, i, m, sums);
    }
    double norm = 0.0;
    for (int j = 0; j < order; ++j) norm = std::fmax(norm, sums[j]);
    return norm;
}

/// Transposes the m×m array a in place, a tile at a time.
void transposeInPlace(double* a, int lda, int m)
{
    constexpr int tile = 32;
    const ColumnMajor A(a, lda);
    for (int j0 = 1; j0 <= m; j0 += tile)
        for (int i0 = j0; i0 <= m; i0 += tile)
            for (int j = j0; j < j0 + tile && j <= m; ++j)
                for (int i = i0 == j0 ? j + 1 : i0; i < i0 + tile && i <= m; ++i) std::swap(A(i, j), A(j, i));
}

/// Band systems with more doubles than this are solved in segments (SegmentedBand) when
/// their rows come from rows of H and T: their factors would not stay in cache.
constexpr long segmentedFrom = 24576;

/// Whether the system of a block is solved in segments; it then sums its columns itself.
bool segmented(const Reduced& q, const BlockSystem& block)
{
    const int m = q.m, nl = m > 1 ? block.size : block.size - 1;
    return q.rows && (q.allInSegments || RowBandStorage::length(block.size * m, nl) > segmentedFrom);
}

/// Doubles of work a block system solved in segments needs, its vectors included (z, the
/// right-hand sides, the column sums).
long segmentedWork(int m, int size)
{
    const int n = size * m, nl = m > 1 ? size : size - 1;
    return sylvester::SegmentedBand::length(n, nl) + 4L * n;
}

/// The columns of a block in the right-hand sides of a sweep: first and last column of each
/// (the same column for a 1×1 block), the second right-hand side's null when there is none.
struct BlockColumns {
    double *first, *last, *secondFirst, *secondLast;
};

/// Solves the system of one block in place in its columns of the right-hand sides. With test
/// the system is factored with the estimate (anorm its largest column sum, z receiving the
/// near-null vector) and refused when it is numerically singular; in estimation mode the
/// growth step follows, for the first right-hand side. work holds the band storage; z lies
/// after it (2m doubles) in the stored form, inside work otherwise. A second right-hand side
/// is solved with the same factors, in segments only.
bool solveBlock(const Reduced& q, const BlockSystem& block, double* work, double*& z, int* ipvt, double anorm,
                bool test, bool estimate, const BlockColumns& columns)
{
    using sylvester::negligible;
    const int m = q.m;
    const int N = block.size * m, nl = m > 1 ? block.size : block.size - 1;
    double* xp = columns.first;
    double* xk = columns.last;
    auto gather = [&](double* x, const double* p, const double* k) {
        if (block.size == 1) std::copy(k, k + m, x);
        else
            for (int i = 0; i < m; ++i) {
                x[2 * i] = p[i];
                x[2 * i + 1] = k[i];
            }
    };
    auto scatter = [&](const double* x, double* p, double* k) {
        if (block.size == 1) std::copy(x, x + m, k);
        else
            for (int i = 0; i < m; ++i) {
                p[i] = x[2 * i];
                k[i] = x[2 * i + 1];
            }
    };
    auto addGrowth = [&](double* x) {
        const double sigma = growthSign(N, z, x);
        daxpy_(&N, &sigma, z, &one, x, &one);
    };

    if (segmented(q, block)) {
        // z, the right-hand sides (interleaved for a pair) and the column sums of K after the
        // segments' storage; the columns are summed as the elimination first builds the rows.
        sylvester::SegmentedBand band(work, N, nl);
        z = work + sylvester::SegmentedBand::length(N, nl);
        double* x = z + N;
        double* sums = x + N;
        double* x2 = columns.secondLast ? sums + N : nullptr;
        for (int j = 0; j < N; ++j) sums[j] = 0.0;
        int builtOnce = 0;
        auto build = [&](int built) {
            double* to = test && built >= builtOnce ? sums : nullptr;
            const int now = block.size == 1 ? buildSingleRowFromRows(band.rows(), q, block.r, block.s, built, to)
                                            : buildPairRowsFromRows(band.rows(), q, block.c, built, to);
            builtOnce = now > builtOnce ? now : builtOnce;
            return now;
        };
        auto norm = [&] {
            double largest = 0.0;
            for (int j = 0; j < N; ++j) largest = std::fmax(largest, sums[j]);
            return largest;
        };
        gather(x, xp, xk);
        if (x2) gather(x2, columns.secondFirst, columns.secondLast);
        const double rc = band.factorAndSolve(ipvt, test ? z : nullptr, norm, build, x, x2);
        if (test && negligible(rc)) return false;
        if (estimate) addGrowth(x);
        scatter(x, xp, xk);
        if (x2) scatter(x2, columns.secondFirst, columns.secondLast);
        return true;
    }

    RowBandStorage band(work, N, nl);
    z = work + static_cast<long>(m) * (2 * m + 5);
    if (block.size == 1) {
        auto buildRows = [&](int built) {
            return q.rows ? buildSingleRowFromRows(band, q, block.r, block.s, built)
                          : buildSingleRows(band, q, block.r, block.s, built);
        };
        if (test) {
            // The solution is formed beside z and reaches its column once the estimate has
            // passed.
            double* solution = z + m;
            gather(solution, xp, xk);
            if (negligible(sylvester::rowBandFactorWithEstimate(band, ipvt, z, anorm, buildRows, solution)))
                return false;
            scatter(solution, xp, xk);
        } else {
            sylvester::rowBandFactor(band, ipvt, buildRows);
            sylvester::rowBandSolve(band, ipvt, xk);
        }
        if (estimate) addGrowth(xk);
        return true;
    }
    auto buildRows = [&](int built) {
        return q.rows ? buildPairRowsFromRows(band, q, block.c, built) : buildPairRows(band, q, block.c, built);
    };
    if (test) {
        if (negligible(sylvester::rowBandFactorWithEstimate(band, ipvt, z, anorm, buildRows))) return false;
    } else {
        sylvester::rowBandFactor(band, ipvt, buildRows);
    }
    if (estimate) {
        // The right-hand side and z exchange places, so that z survives the solve.
        for (int i = 0; i < m; ++i) {
            std::swap(z[2 * i], xp[i]);
            std::swap(z[2 * i + 1], xk[i]);
        }
        sylvester::rowBandSolve(band, ipvt, z);
        double dot = 0.0;
        for (int i = 0; i < m; ++i) dot += xp[i] * z[2 * i] + xk[i] * z[2 * i + 1];
        const double sigma = std::copysign(1.0, dot);
        for (int i = 0; i < m; ++i) {
            const double yp = z[2 * i] + sigma * xp[i], yk = z[2 * i + 1] + sigma * xk[i];
            xp[i] = yp;
            xk[i] = yk;
        }
    } else {
        gather(z, xp, xk);
        sylvester::rowBandSolve(band, ipvt, z);
        scatter(z, xp, xk);
    }
    return true;
}

}  // namespace

extern "C" {

void hsfa_(double* k, const int* n, int* ipvt, int* info, const int* nl)
{
    sylvester::PackedBandStorage K(k, *n, *nl);
    K.clearFill();
    *info = sylvester::luFactor(K, ipvt);
}

void hssl_(const double* k, const int* n, const int* ipvt, double* b, const int* nl)
{
    sylvester::PackedBandStorage K(const_cast<double*>(k), *n, *nl);
    sylvester::luSolve(K, ipvt, b);
}

void hsco_(double* k, const int* n, int* ipvt, double* rcond, double* z, const int* nl)
{
    sylvester::PackedBandStorage K(k, *n, *nl);
    K.clearFill();
    *rcond = sylvester::luFactorWithEstimate(K, ipvt, z);
}

void bkhs2_(const int* lda, const int* ldb, const int* lde, const int* mp, const int* np, const double* h,
            const double* r, const double* t, const double* s, double* f, double* work, int* ipvt, const int* job,
            int* info)
{
    const sylvester::ReducedEquation equation{lda, ldb, lde, mp, np, const_cast<double*>(h), r, const_cast<double*>(t),
                                              s, f};
    sylvester::blockSolve(equation, work, ipvt, job, info, {true, false});
}

}  // extern "C"

long sylvester::sweepWorkInSegments(int m)
{
    // The block systems, the products and column sums after them (10m), and the products of
    // a group of columns (2m times the group's width).
    return std::max({segmentedWork(m, 1), segmentedWork(m, 2), 10L * m, 64L * m});
}

void sylvester::blockSolve(const ReducedEquation& equation, double* work, int* ipvt, const int* job, int* info,
                           const BlockSolveMode& mode)
{
    const int *lda = equation.lda, *ldb = equation.ldb, *lde = equation.lde, *mp = equation.m, *np = equation.n;
    double *h = equation.h, *t = equation.t, *f = equation.f;
    const double *r = equation.r, *s = equation.s;
    bool testBlocks = mode.testBlocks;
    const bool mayTranspose = mode.mayTranspose, allInSegments = mode.allInSegments;
    double* const second = mode.second;
    const int ldSecond = mode.ldSecond;
    const int m = *mp, n = *np;
    // From this order on the rows of the band systems are built from H and T transposed for
    // the sweep: read by columns, the rows of a large H cost a cache line (and a page) per
    // entry. The transposes are undone before the routine returns.
    const bool rows = mayTranspose && m >= sweepInSegmentsFrom;
    struct Transposed {
        double *h, *t;
        int lda, m;
        bool active;
        Transposed(double* h, double* t, int lda, int m, bool active) : h(h), t(t), lda(lda), m(m), active(active)
        {
            flip();
        }
        ~Transposed() { flip(); }
        void flip()
        {
            if (!active) return;
            transposeInPlace(h, lda, m);
            transposeInPlace(t, lda, m);
        }
    } transposed(h, t, *lda, m, rows);
    const Reduced q{ColumnMajor(h, *lda), ColumnMajor(const_cast<double*>(r), *ldb), ColumnMajor(t, *lda),
                    ColumnMajor(const_cast<double*>(s), *ldb), m, *lda, rows, rows && (allInSegments || second)};
    const ColumnMajor &R = q.R, &S = q.S;
    // The right-hand sides: F (in estimation mode when asked for) and the optional second.
    const ColumnMajor sides[2] = {ColumnMajor(f, *lde), ColumnMajor(second ? second : f, second ? ldSecond : *lde)};
    const int sideCount = second ? 2 : 1;
    const bool estimate = *job % 10 == 1;
    testBlocks = testBlocks || estimate;
    double* z = nullptr;
    *info = 0;

    // The columns are solved in groups of at most `width`, never splitting a 2×2 block. A
    // solved block updates the right-hand sides of its own group at once, in the pass over
    // H and T that also sums the columns of the next block's system; the group as a whole
    // updates the columns left of it by two matrix products, through H·Y and T·Y of its
    // columns (2·m·width doubles of work, free once the group is solved).
    const int width = m + 3 < 32 ? m + 3 : 32;
    int k = n;
    while (k >= 1) {
        int first = k;
        for (int size = 0; first >= 1; first -= size) {
            size = pairEndsAt(S, first) ? 2 : 1;
            if (k - first + size > width) break;
        }
        const int j0 = first + 1, j1 = k;

        BlockSystem block(q, k);
        // The products of a solved block's columns (each side's, up to four columns) and the
        // column sums of the next system, by columns of H and T or by their rows (then
        // gathered after the products).
        auto pass = [&](const BlockSystem* next, const double* const* x, int count, double* hx, double* tx) {
            return rows ? rowPass(q, next, tx + static_cast<long>(count) * m, x, count, hx, tx)
                        : columnPass(q, next, x, count, hx, tx);
        };
        double anorm = 0.0;
        if (testBlocks && !segmented(q, block)) anorm = pass(&block, nullptr, 0, work, work);
        while (k >= j0) {
            const bool more = block.first() > j0;
            const BlockSystem next(q, more ? block.first() - 1 : k);
            const BlockSystem* nextToSum = testBlocks && !segmented(q, next) ? &next : nullptr;
            const BlockColumns columns{sides[0].column(block.first()), sides[0].column(k),
                                       second ? sides[1].column(block.first()) : nullptr,
                                       second ? sides[1].column(k) : nullptr};
            if (!solveBlock(q, block, work, z, ipvt, anorm, testBlocks, estimate, columns)) {
                *info = k;
                return;
            }
            if (more) {
                // H·Y and T·Y of the block's columns, then the updates of the group's others.
                const double* solved[4];
                int count = 0;
                for (int side = 0; side < sideCount; ++side)
                    for (int c = 0; c < block.size; ++c) solved[count++] = sides[side].column(block.first() + c);
                double* hx = work;
                double* tx = work + static_cast<long>(count) * m;
                anorm = pass(nextToSum, solved, count, hx, tx);
                for (int side = 0; side < sideCount; ++side)
                    for (int j = j0; j < block.first(); ++j) {
                        double* fj = sides[side].column(j);
                        for (int c = 0; c < block.size; ++c) {
                            const int col = block.first() + c;
                            const long at = static_cast<long>(side * block.size + c) * m;
                            if (R(j, col) != 0.0) sylvester::axpy(m, -R(j, col), hx + at, fj);
                            if (S(j, col) != 0.0) sylvester::axpy(m, -S(j, col), tx + at, fj);
                        }
                    }
            }
            k -= block.size;
            block = next;
        }

        // Each side: F(:, 1 … j0−1) −= H·Y(:, j0 … j1)·R(1 … j0−1, j0 … j1)ᵀ + T·Y(…)·S(…)ᵀ;
        // nothing when those parts of R and S are zero (R = I and a diagonal S, say).
        bool coupled = false;
        for (int j = j0; j <= j1 && !coupled; ++j)
            for (int i = 1; i < j0; ++i)
                if (R(i, j) != 0.0 || S(i, j) != 0.0) {
                    coupled = true;
                    break;
                }
        if (j0 > 1 && coupled) {
            const int cols = j1 - j0 + 1, left = j0 - 1;
            double* hy = work;
            double* ty = work + static_cast<long>(m) * cols;
            for (int side = 0; side < sideCount; ++side) {
                const ColumnMajor& F = sides[side];
                int ldf = side == 0 ? *lde : ldSecond;
                hessenbergTimes(q, F.column(j0), ldf, hy, cols);
                triangularTimes(q, F.column(j0), ldf, ty, cols);
                static const double minusOne = -1.0, unit = 1.0;
                lin_dgemm("N", "T", &m, &left, &cols, &minusOne, hy, &m, &R(1, j0), ldb, &unit, F.column(1), &ldf, 1, 1);
                lin_dgemm("N", "T", &m, &left, &cols, &minusOne, ty, &m, &S(1, j0), ldb, &unit, F.column(1), &ldf, 1, 1);
            }
        }
    }
}
