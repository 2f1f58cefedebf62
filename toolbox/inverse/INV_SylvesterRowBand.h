// The band systems of the block solver stored by rows. A matrix of order n with nl
// subdiagonals keeps in row i the columns i − nl … n (slots before column 1 unused), in as
// many doubles as the packed column form. LINPACK's elimination, the transposed solve of
// its condition estimate and the back substitutions then walk rows, which lie contiguous
// in memory, where the column form jumps from column to column.
#ifndef INVERSE_INV_SYLVESTERROWBAND_H
#define INVERSE_INV_SYLVESTERROWBAND_H

#include "inverse/INV_SylvesterLinpack.h"
#include "inverse/INV_SylvesterPairs.h"

namespace sylvester {

class RowBandStorage {
public:
    RowBandStorage(double* k, int n, int nl) : m_k(k), m_n(n), m_nl(nl) {}
    /// Entry (i, i) of row i; entry (i, j), i − nl ≤ j ≤ n, is diagonal(i)[j − i].
    double* diagonal(int i)
    {
        const long row = i - 1;
        return m_k + row * (m_n + 1 + m_nl) - row * i / 2 + m_nl;
    }
    /// Entry (i, j), 1-based, i − nl ≤ j ≤ n.
    double& at(int i, int j) { return diagonal(i)[j - i]; }
    int order() const { return m_n; }
    int subdiagonals() const { return m_nl; }
    /// Doubles the storage of order n with nl subdiagonals takes.
    static long length(int n, int nl) { return static_cast<long>(n) * (n + 1) / 2 + static_cast<long>(n) * nl; }
    /// The largest column sum of |K| over the stored entries, rows taken in increasing order.
    double norm1(double* sums)
    {
        for (int j = 0; j < m_n; ++j) sums[j] = 0.0;
        for (int i = 1; i <= m_n; ++i)
            for (int j = i - m_nl > 1 ? i - m_nl : 1; j <= m_n; ++j) sums[j - 1] += std::fabs(at(i, j));
        double norm = 0.0;
        for (int j = 0; j < m_n; ++j) norm = std::fmax(norm, sums[j]);
        return norm;
    }

private:
    double* m_k;
    int m_n, m_nl;
};

/// Step c (< n) of the elimination: the pivot among rows c … c + nl of column c, the row
/// exchange, the multipliers and the row operations. Row c is final afterwards. info
/// becomes c for a zero pivot (the step then changes nothing).
inline void rowBandEliminationStep(RowBandStorage& K, int c, int* ipvt, int& info)
{
    const int n = K.order(), nl = K.subdiagonals();
    const int below = nl < n - c ? nl : n - c;
    int p = c;
    for (int r = 1; r <= below; ++r)
        if (std::fabs(K.at(c + r, c)) > std::fabs(K.at(p, c))) p = c + r;
    ipvt[c - 1] = p;
    if (K.at(p, c) == 0.0) {
        info = c;
        return;
    }
    const int length = n - c + 1;
    if (p != c) {
        const int inc = 1;
        dswap_(&length, &K.at(p, c), &inc, &K.at(c, c), &inc);
    }
    const double factor = -1.0 / K.at(c, c);
    const double* pivotRow = &K.at(c, c + 1);
    for (int r = 1; r <= below; ++r) {
        K.at(c + r, c) *= factor;
        const int count = length - 1, inc = 1;
        daxpy_(&count, &K.at(c + r, c), pivotRow, &inc, &K.at(c + r, c + 1), &inc);
    }
}

/// x := U⁻¹·x by rows, U the upper triangle of the factors. With ynorm, LINPACK's
/// rescaling of the condition estimate: x and ynorm are scaled so that no entry outgrows
/// its pivot, and a zero pivot gives 1. With other, other := U⁻¹·other (no rescaling) in
/// the same sweep over the rows of U.
inline void rowBandUpperSolve(RowBandStorage& K, double* x, double* ynorm, double* other = nullptr)
{
    const int n = K.order(), inc = 1;
    for (int c = n; c >= 1; --c) {
        const double* row = K.diagonal(c);
        const int count = n - c;
        if (count > 0) {
            x[c - 1] -= ddot_(&count, row + 1, &inc, &x[c], &inc);
            if (other) other[c - 1] -= ddot_(&count, row + 1, &inc, &other[c], &inc);
        }
        const double ukk = row[0];
        if (other) other[c - 1] /= ukk;
        if (!ynorm) {
            x[c - 1] /= ukk;
            continue;
        }
        if (std::fabs(x[c - 1]) > std::fabs(ukk)) {
            const double r = std::fabs(ukk) / std::fabs(x[c - 1]);
            scale(n, r, x);
            *ynorm *= r;
        }
        x[c - 1] = ukk != 0.0 ? x[c - 1] / ukk : 1.0;
    }
}

/// b := L⁻¹·P·b, the row exchanges and multipliers of the elimination applied to b.
inline void rowBandLowerSolve(RowBandStorage& K, const int* ipvt, double* b)
{
    const int n = K.order(), nl = K.subdiagonals();
    for (int c = 1; c < n; ++c) {
        const int p = ipvt[c - 1];
        const double t = b[p - 1];
        if (p != c) {
            b[p - 1] = b[c - 1];
            b[c - 1] = t;
        }
        const int below = nl < n - c ? nl : n - c;
        for (int r = 1; r <= below; ++r) b[c - 1 + r] += t * K.at(c + r, c);
    }
}

/// LU factorization with partial pivoting, the rows of K written by buildRows(built) as for
/// rowBandFactorWithEstimate (which gives the same factors and pivots, and the estimate).
template <class BuildRows>
void rowBandFactor(RowBandStorage& K, int* ipvt, BuildRows buildRows)
{
    const int n = K.order(), nl = K.subdiagonals();
    int built = 0, info = 0;
    for (int c = 1; c < n; ++c) {
        const int needed = c + nl < n ? c + nl : n;
        while (built < needed) built = buildRows(built);
        rowBandEliminationStep(K, c, ipvt, info);
    }
    while (built < n) built = buildRows(built);
    ipvt[n - 1] = n;
}

/// Solves K·x = b with the factors of rowBandFactorWithEstimate, x overwriting b.
inline void rowBandSolve(RowBandStorage& K, const int* ipvt, double* b)
{
    rowBandLowerSolve(K, ipvt, b);
    rowBandUpperSolve(K, b, nullptr);
}

/// Factors K and estimates its reciprocal 1-norm condition number as luFactorWithEstimate
/// does (its sums taken in another order); z becomes a unit 1-norm vector along which K is
/// nearly singular. anorm is the largest column sum of |K|. The rows of K are written by
/// buildRows(built), which fills the rows after the first built ones (at least one) and
/// returns how many are built then; the elimination asks for each row just before it
/// needs it, so that rows are written, eliminated and estimated while they are in cache.
/// With b, K·x = b is solved as well, x overwriting b, its back substitution in the sweep
/// over U of the estimate's (x is then computed before the estimate is known).
template <class BuildRows>
double rowBandFactorWithEstimate(RowBandStorage& K, int* ipvt, double* z, double anorm, BuildRows buildRows,
                                 double* b = nullptr)
{
    const int n = K.order(), nl = K.subdiagonals();
    auto Z = [&](int i) -> double& { return z[i - 1]; };
    auto scaleZ = [&](double s) { scale(n, s, z); };
    int built = 0;

    // Uᵀ·w = e, the entries of e = ±1 chosen step by step to make w grow. Row c of U is
    // final after elimination step c, so each step of this solve follows its elimination
    // step while the row is still in cache.
    double ek = 1.0;
    int info = 0;
    for (int j = 1; j <= n; ++j) Z(j) = 0.0;
    for (int c = 1; c <= n; ++c) {
        const int needed = c + nl < n ? c + nl : n;
        while (built < needed) built = buildRows(built);
        if (c < n) rowBandEliminationStep(K, c, ipvt, info);
        else ipvt[n - 1] = n;
        const double ukk = K.at(c, c);
        if (Z(c) != 0.0) ek = std::copysign(ek, -Z(c));
        if (std::fabs(ek - Z(c)) > std::fabs(ukk)) {
            const double s = std::fabs(ukk) / std::fabs(ek - Z(c));
            scaleZ(s);
            ek *= s;
        }
        double wk = ek - Z(c), wkm = -ek - Z(c);
        double s = std::fabs(wk), sm = std::fabs(wkm);
        if (ukk != 0.0) {
            wk /= ukk;
            wkm /= ukk;
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        const int rest = n - c;
        const double* row = rest > 0 ? &K.at(c, c + 1) : nullptr;
        double* zr = z + c;
        // The two growth sums in two partial sums each (even and odd entries, the two lanes
        // of a Pair), so that the additions overlap.
        Pair sums = {s, 0.0}, sumsMinus = {sm, 0.0};
        const Pair pwk = both(wk), pwkm = both(wkm);
        int j = 0;
        for (; j + 2 <= rest; j += 2) {
            const Pair r = load(row + j);
            Pair zj = load(zr + j);
            sumsMinus += magnitude(zj + pwkm * r);
            zj += pwk * r;
            store(zr + j, zj);
            sums += magnitude(zj);
        }
        s = sums[0];
        sm = sumsMinus[0];
        for (; j < rest; ++j) {
            sm += std::fabs(zr[j] + wkm * row[j]);
            zr[j] += wk * row[j];
            s += std::fabs(zr[j]);
        }
        s += sums[1];
        sm += sumsMinus[1];
        if (s < sm) {
            const double t = wkm - wk;
            wk = wkm;
            axpy(rest, t, row, zr);
        }
        Z(c) = wk;
    }
    scaleZ(1.0 / absSum(n, z));

    // Lᵀ·y = w.
    for (int c = n; c >= 1; --c) {
        if (c < n) {
            const int below = nl < n - c ? nl : n - c;
            double sum = 0.0;
            for (int r = 1; r <= below; ++r) sum += K.at(c + r, c) * Z(c + r);
            Z(c) += sum;
        }
        if (std::fabs(Z(c)) > 1.0) scaleZ(1.0 / std::fabs(Z(c)));
        std::swap(Z(ipvt[c - 1]), Z(c));
    }
    scaleZ(1.0 / absSum(n, z));
    double ynorm = 1.0;

    // L·v = y.
    for (int c = 1; c <= n; ++c) {
        const int p = ipvt[c - 1];
        const double t = Z(p);
        Z(p) = Z(c);
        Z(c) = t;
        const int below = nl < n - c ? nl : n - c;
        for (int r = 1; r <= below; ++r) Z(c + r) += t * K.at(c + r, c);
        if (std::fabs(Z(c)) > 1.0) {
            const double s = 1.0 / std::fabs(Z(c));
            scaleZ(s);
            ynorm *= s;
        }
    }
    double s = 1.0 / absSum(n, z);
    scaleZ(s);
    ynorm *= s;

    // U·z = v.
    if (b) rowBandLowerSolve(K, ipvt, b);
    rowBandUpperSolve(K, z, &ynorm, b);
    s = 1.0 / absSum(n, z);
    scaleZ(s);
    ynorm *= s;
    return anorm != 0.0 ? ynorm / anorm : 0.0;
}

/// The same for a K whose rows are all written.
inline double rowBandFactorWithEstimate(RowBandStorage& K, int* ipvt, double* z)
{
    const double anorm = K.norm1(z);
    return rowBandFactorWithEstimate(K, ipvt, z, anorm, [&](int) { return K.order(); });
}

}  // namespace sylvester

#endif
