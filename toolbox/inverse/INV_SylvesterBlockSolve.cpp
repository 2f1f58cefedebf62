// Block back substitution of the reduced equation H·Y·Rᵀ + T·Y·Sᵀ = F, column by column
// from the last: a 1×1 block of S gives an m×m Hessenberg system, a 2×2 block a 2m×2m
// system with two subdiagonals. The packed band routines hsfa_, hsco_ and hssl_ hold such
// systems by columns; the block solver holds them by rows (the same factors and estimate,
// in as much storage), writes each row from H and T just before the elimination reaches it,
// and passes the solved columns on to the remaining right-hand sides a group at a time by
// matrix products.
#include "inverse/INV_Sylvester.h"
#include "inverse/INV_SylvesterKernels.h"
#include "inverse/INV_SylvesterLinpack.h"
#include "inverse/INV_SylvesterPairs.h"
#include "inverse/INV_SylvesterRowBand.h"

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

/// The reduced matrices of the equation H·Y·Rᵀ + T·Y·Sᵀ = F.
struct Reduced {
    ColumnMajor H, R, T, S;
    int m, lda;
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
    PairCoefficients(double rpp, double rpk, double rkk, double spp, double spk, double skp, double skk)
        : rpp(rpp), rpk(rpk), rkk(rkk), spp(spp), spk(spk), skp(skp), skk(skk),
          odd{{rpp, rpk}, {spp, spk}}, even{{0.0, rkk}, {skp, skk}}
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

/// Y := U·X for cols columns of X (leading dimension ldx) in Y (leading dimension m), U the
/// upper triangle of an m×m array, by one matrix product.
void upperTimes(const double* u, int ldu, int m, const double* x, int ldx, double* y, int cols)
{
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < m; ++i) y[static_cast<long>(j) * m + i] = x[static_cast<long>(j) * ldx + i];
    static const double unit = 1.0;
    dtrmm_("L", "U", "N", "N", &m, &cols, &unit, u, &ldu, y, &m, 1, 1, 1, 1);
}

/// Y := H·X, H upper Hessenberg: its triangle, then its subdiagonal.
void hessenbergTimes(const Reduced& q, const double* x, int ldx, double* y, int cols)
{
    const int m = q.m;
    upperTimes(q.H.column(1), q.lda, m, x, ldx, y, cols);
    for (int j = 0; j < cols; ++j) {
        double* yj = y + static_cast<long>(j) * m;
        const double* xj = x + static_cast<long>(j) * ldx;
        for (int i = 1; i < m; ++i) yj[i] += q.H(i + 1, i) * xj[i - 1];
    }
}

/// Y := T·X, T upper triangular.
void triangularTimes(const Reduced& q, const double* x, int ldx, double* y, int cols)
{
    upperTimes(q.T.column(1), q.lda, q.m, x, ldx, y, cols);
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
};

/// The largest column sum of |K| of a block's system: one pass over H and T. With count
/// columns x of a solved block (1 or 2, leading dimension ldx) the same pass forms
/// hx := H·X and tx := T·X (leading dimension m); without a next block it returns 0.
double columnPass(const Reduced& q, const BlockSystem* next, const double* x = nullptr, int ldx = 0, int count = 0,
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
            const double xj = x[static_cast<long>(c) * ldx + j - 1];
            sylvester::axpy(hRows, xj, h, hx + c * m);
            sylvester::axpy(j, xj, t, tx + c * m);
        }
        if (next) norm = std::fmax(norm, next->columnSum(h, t, j, m));
    }
    return norm;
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
    sylvester::blockSolve(lda, ldb, lde, mp, np, h, r, t, s, f, work, ipvt, job, info, true);
}

}  // extern "C"

void sylvester::blockSolve(const int* lda, const int* ldb, const int* lde, const int* mp, const int* np,
                           const double* h, const double* r, const double* t, const double* s, double* f,
                           double* work, int* ipvt, const int* job, int* info, bool testBlocks)
{
    const int m = *mp, n = *np;
    const Reduced q{ColumnMajor(const_cast<double*>(h), *lda), ColumnMajor(const_cast<double*>(r), *ldb),
                    ColumnMajor(const_cast<double*>(t), *lda), ColumnMajor(const_cast<double*>(s), *ldb), m, *lda};
    const ColumnMajor &R = q.R, &S = q.S;
    const ColumnMajor F(f, *lde);
    const bool estimate = *job % 10 == 1;
    testBlocks = testBlocks || estimate;
    double* K = work;
    double* z = work + static_cast<long>(m) * (2 * m + 5);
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
        double anorm = testBlocks ? columnPass(q, &block) : 0.0;
        while (k >= j0) {
            const bool more = block.first() > j0;
            const BlockSystem next(q, more ? block.first() - 1 : k);
            const BlockSystem* nextToSum = testBlocks ? &next : nullptr;
            if (block.size == 1) {
                const int nl = m > 1 ? 1 : 0;
                RowBandStorage band(K, m, nl);
                auto buildRows = [&](int built) { return buildSingleRows(band, q, block.r, block.s, built); };
                double* x = F.column(k);
                if (testBlocks) {
                    // The solution is formed beside z and reaches column k once the
                    // estimate has passed.
                    double* solution = z + m;
                    std::copy(x, x + m, solution);
                    const double rc = sylvester::rowBandFactorWithEstimate(band, ipvt, z, anorm, buildRows, solution);
                    if (sylvester::negligible(rc)) {
                        *info = k;
                        return;
                    }
                    std::copy(solution, solution + m, x);
                } else {
                    sylvester::rowBandFactor(band, ipvt, buildRows);
                    sylvester::rowBandSolve(band, ipvt, x);
                }
                if (estimate) {
                    const double sigma = growthSign(m, z, x);
                    daxpy_(&m, &sigma, z, &one, x, &one);
                }
                if (more) {
                    double* u = work;
                    double* v = work + m;
                    anorm = columnPass(q, nextToSum, x, m, 1, u, v);
                    for (int j = j0; j < k; ++j) {
                        double* fj = F.column(j);
                        sylvester::axpy(m, -R(j, k), u, fj);
                        sylvester::axpy(m, -S(j, k), v, fj);
                    }
                }
            } else {
                // Columns p = k-1 and k jointly; unknowns and equations interleaved.
                const int p = k - 1, N = 2 * m, nl = m > 1 ? 2 : 1;
                RowBandStorage band(K, N, nl);
                auto buildRows = [&](int built) { return buildPairRows(band, q, block.c, built); };
                if (testBlocks) {
                    const double rc = sylvester::rowBandFactorWithEstimate(band, ipvt, z, anorm, buildRows);
                    if (sylvester::negligible(rc)) {
                        *info = k;
                        return;
                    }
                } else {
                    sylvester::rowBandFactor(band, ipvt, buildRows);
                }
                double* xp = F.column(p);
                double* xk = F.column(k);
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
                    for (int i = 0; i < m; ++i) {
                        z[2 * i] = xp[i];
                        z[2 * i + 1] = xk[i];
                    }
                    sylvester::rowBandSolve(band, ipvt, z);
                    for (int i = 0; i < m; ++i) {
                        xp[i] = z[2 * i];
                        xk[i] = z[2 * i + 1];
                    }
                }
                if (more) {
                    double* hx = work;          // H·Y(:, p), H·Y(:, k)
                    double* tx = work + 2 * m;  // T·Y(:, p), T·Y(:, k)
                    anorm = columnPass(q, nextToSum, xp, *lde, 2, hx, tx);
                    for (int j = j0; j < p; ++j) {
                        double* fj = F.column(j);
                        sylvester::axpy(m, -R(j, p), hx, fj);
                        sylvester::axpy(m, -S(j, p), tx, fj);
                        sylvester::axpy(m, -R(j, k), hx + m, fj);
                        sylvester::axpy(m, -S(j, k), tx + m, fj);
                    }
                }
            }
            k -= block.size;
            block = next;
        }

        // F(:, 1 … j0−1) −= H·Y(:, j0 … j1)·R(1 … j0−1, j0 … j1)ᵀ + T·Y(…)·S(…)ᵀ.
        if (j0 > 1) {
            const int cols = j1 - j0 + 1, left = j0 - 1;
            double* hy = work;
            double* ty = work + static_cast<long>(m) * cols;
            hessenbergTimes(q, F.column(j0), *lde, hy, cols);
            triangularTimes(q, F.column(j0), *lde, ty, cols);
            static const double minusOne = -1.0, unit = 1.0;
            dgemm_("N", "T", &m, &left, &cols, &minusOne, hy, &m, &R(1, j0), ldb, &unit, f, lde, 1, 1);
            dgemm_("N", "T", &m, &left, &cols, &minusOne, ty, &m, &S(1, j0), ldb, &unit, f, lde, 1, 1);
        }
    }
}
