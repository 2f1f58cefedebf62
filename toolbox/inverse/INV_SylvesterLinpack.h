// LINPACK's DGEFA, DGESL (job 0) and DGECO over a storage policy, shared by the packed band
// routines of the block solver and the full-storage routines of the one-pencil solvers.
// A storage policy offers at(i, j) (1-based, column segments contiguous), stride(j) (from
// column j to column j + 1), order(), storedRows(j) (the stored rows 1 … of column j),
// candidates(c) (the rows c … searched for a pivot and updated by the elimination) and
// lowerCount(c) (the multipliers a solve uses).
#ifndef INVERSE_INV_SYLVESTERLINPACK_H
#define INVERSE_INV_SYLVESTERLINPACK_H

#include "toolbox/inverse/INV_SylvesterKernels.h"

#include <cmath>
#include <utility>

namespace sylvester {

// Inline level-1 kernels: the band systems call them millions of times with one or two
// entries, where a library call costs more than the arithmetic.
inline void axpy(int n, double alpha, const double* x, double* y)
{
    for (int i = 0; i < n; ++i) y[i] += alpha * x[i];
}
inline double dot(int n, const double* x, const double* y)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += x[i] * y[i];
    return sum;
}
inline void scale(int n, double alpha, double* x)
{
    for (int i = 0; i < n; ++i) x[i] *= alpha;
}
inline double absSum(int n, const double* x)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += std::fabs(x[i]);
    return sum;
}
/// 1-based index of the first entry of largest magnitude (1 for n < 1).
inline int indexOfMax(int n, const double* x)
{
    int best = 1;
    for (int i = 2; i <= n; ++i)
        if (std::fabs(x[i - 1]) > std::fabs(x[best - 1])) best = i;
    return best;
}

/// LU factorization with partial pivoting; 0, or the index of the last zero pivot.
template <class Storage>
int luFactor(Storage& K, int* ipvt)
{
    const int n = K.order();
    int info = 0;
    for (int c = 1; c < n; ++c) {
        const int candidates = K.candidates(c);
        const int multipliers = candidates - 1;
        const int p = indexOfMax(candidates, &K.at(c, c)) + c - 1;
        ipvt[c - 1] = p;
        if (K.at(p, c) == 0.0) {
            info = c;
            continue;
        }
        if (p != c) std::swap(K.at(p, c), K.at(c, c));
        const double factor = -1.0 / K.at(c, c);
        scale(multipliers, factor, &K.at(c + 1, c));
        const double* multiplier = &K.at(c + 1, c);
        double* column = &K.at(1, c + 1);  // walked column by column
        for (int j = c + 1; j <= n; column += K.stride(j), ++j) {
            const double t = column[p - 1];
            if (p != c) {
                column[p - 1] = column[c - 1];
                column[c - 1] = t;
            }
            axpy(multipliers, t, multiplier, column + c);
        }
    }
    ipvt[n - 1] = n;
    if (K.at(n, n) == 0.0) info = n;
    return info;
}

/// b := L⁻¹·P·b, the row exchanges and multipliers of the elimination applied to b;
/// multiplier(c, r) is that of row c + r at step c.
template <class Multiplier>
void lowerSolve(int n, int nl, const int* ipvt, double* b, Multiplier multiplier)
{
    for (int c = 1; c < n; ++c) {
        const int p = ipvt[c - 1];
        const double t = b[p - 1];
        if (p != c) {
            b[p - 1] = b[c - 1];
            b[c - 1] = t;
        }
        const int below = nl < n - c ? nl : n - c;
        for (int r = 1; r <= below; ++r) b[c - 1 + r] += t * multiplier(c, r);
    }
}

/// Solves K·x = b with the factors of luFactor, x overwriting b; the multipliers span
/// lowerCount(1) subdiagonals.
template <class Storage>
void luSolve(Storage& K, const int* ipvt, double* b)
{
    const int n = K.order();
    lowerSolve(n, K.lowerCount(1), ipvt, b, [&](int c, int r) { return K.at(c + r, c); });
    for (int c = n; c >= 1; --c) {
        b[c - 1] /= K.at(c, c);
        const double t = -b[c - 1];
        const int count = c - 1;
        axpy(count, t, &K.at(1, c), b);
    }
}

// The condition estimate of DGECO in pieces, shared by the column storages here and the row
// storages of the block solver (which run the growing solve inside their elimination).

/// The choice at step c of Uᵀ·w = e (w in z, n entries, ukk the pivot of row c): e_c = ±ek
/// against the sign of w_c, z and ek rescaled so that |ek − w_c| stays within |ukk|; wk and
/// wkm are the two candidates for w_c (1 for a zero pivot), plus and minus the start of the
/// sums that decide between them.
struct GrowthChoice {
    double wk, wkm;
    double plus, minus;
};
inline GrowthChoice growthChoice(double* z, int n, int c, double ukk, double& ek)
{
    const double& zc = z[c - 1];
    if (zc != 0.0) ek = std::copysign(ek, -zc);
    if (std::fabs(ek - zc) > std::fabs(ukk)) {
        const double s = std::fabs(ukk) / std::fabs(ek - zc);
        scale(n, s, z);
        ek *= s;
    }
    GrowthChoice choice{ek - zc, -ek - zc, 0.0, 0.0};
    choice.plus = std::fabs(choice.wk);
    choice.minus = std::fabs(choice.wkm);
    if (ukk != 0.0) {
        choice.wk /= ukk;
        choice.wkm /= ukk;
    } else {
        choice.wk = 1.0;
        choice.wkm = 1.0;
    }
    return choice;
}

/// The estimate between Uᵀ·w = e and the solve with U (DGECO): w normalised, Lᵀ·y = w and
/// L·v = y with LINPACK's rescaling, v normalised. Returns ynorm so far.
template <class Multiplier>
double lowerEstimate(int n, int nl, const int* ipvt, double* z, Multiplier multiplier)
{
    auto Z = [&](int i) -> double& { return z[i - 1]; };
    auto scaleZ = [&](double s) { scale(n, s, z); };
    scaleZ(1.0 / absSum(n, z));
    // Lᵀ·y = w.
    for (int c = n; c >= 1; --c) {
        if (c < n) {
            const int below = nl < n - c ? nl : n - c;
            double sum = 0.0;
            for (int r = 1; r <= below; ++r) sum += multiplier(c, r) * Z(c + r);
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
        for (int r = 1; r <= below; ++r) Z(c + r) += t * multiplier(c, r);
        if (std::fabs(Z(c)) > 1.0) {
            const double s = 1.0 / std::fabs(Z(c));
            scaleZ(s);
            ynorm *= s;
        }
    }
    const double s = 1.0 / absSum(n, z);
    scaleZ(s);
    return ynorm * s;
}

/// The end of the estimate after the solve with U: z normalised; returns rcond.
inline double finishEstimate(int n, double* z, double ynorm, double anorm)
{
    const double s = 1.0 / absSum(n, z);
    scale(n, s, z);
    ynorm *= s;
    return anorm != 0.0 ? ynorm / anorm : 0.0;
}

/// Factors K and estimates its reciprocal 1-norm condition number; z becomes a unit
/// 1-norm vector along which K is nearly singular.
template <class Storage>
double luFactorWithEstimate(Storage& K, int* ipvt, double* z)
{
    const int n = K.order();
    double anorm = 0.0;
    for (int j = 1; j <= n; ++j) {
        const int rows = K.storedRows(j);
        anorm = std::fmax(anorm, absSum(rows, &K.at(1, j)));
    }
    luFactor(K, ipvt);
    auto Z = [&](int i) -> double& { return z[i - 1]; };
    auto scaleZ = [&](double s) { scale(n, s, z); };

    // Uᵀ·w = e, the entries of e = ±1 chosen step by step to make w grow.
    double ek = 1.0;
    for (int j = 1; j <= n; ++j) Z(j) = 0.0;
    for (int c = 1; c <= n; ++c) {
        const GrowthChoice choice = growthChoice(z, n, c, K.at(c, c), ek);
        double wk = choice.wk, wkm = choice.wkm;
        double s = choice.plus, sm = choice.minus;
        double* rowStart = c < n ? &K.at(c, c + 1) : nullptr;  // row c, walked column by column
        const double* entry = rowStart;
        for (int j = c + 1; j <= n; entry += K.stride(j), ++j) {
            sm += std::fabs(Z(j) + wkm * *entry);
            Z(j) += wk * *entry;
            s += std::fabs(Z(j));
        }
        if (s < sm) {
            const double t = wkm - wk;
            wk = wkm;
            entry = rowStart;
            for (int j = c + 1; j <= n; entry += K.stride(j), ++j) Z(j) += t * *entry;
        }
        Z(c) = wk;
    }

    // Lᵀ·y = w and L·v = y; the multipliers span lowerCount(1) subdiagonals.
    double ynorm = lowerEstimate(n, K.lowerCount(1), ipvt, z, [&](int c, int r) { return K.at(c + r, c); });

    // U·z = v.
    for (int c = n; c >= 1; --c) {
        const double ukk = K.at(c, c);
        if (std::fabs(Z(c)) > std::fabs(ukk)) {
            const double r = std::fabs(ukk) / std::fabs(Z(c));
            scaleZ(r);
            ynorm *= r;
        }
        Z(c) = ukk != 0.0 ? Z(c) / ukk : 1.0;
        const double t = -Z(c);
        const int count = c - 1;
        axpy(count, t, &K.at(1, c), z);
    }
    return finishEstimate(n, z, ynorm, anorm);
}

/// Full column-major storage of order n, leading dimension ld.
class FullStorage {
public:
    FullStorage(double* a, int ld, int n) : m_a(a, ld), m_ld(ld), m_n(n) {}
    double& at(int i, int j) { return m_a(i, j); }
    int order() const { return m_n; }
    int storedRows(int) const { return m_n; }
    /// Distance from column j to column j + 1.
    long stride(int) const { return m_ld; }
    int candidates(int c) const { return m_n - c + 1; }
    int lowerCount(int c) const { return m_n - c; }

private:
    ColumnMajor m_a;
    int m_ld, m_n;
};

/// Packed band storage: column j holds rows 1 … j + nl (rows beyond the order are fill
/// slots, zero), so column j begins at slot (j−1)·nl + (j−1)·j/2.
class PackedBandStorage {
public:
    PackedBandStorage(double* k, int n, int nl) : m_k(k), m_n(n), m_nl(nl) {}
    double& at(int i, int j)
    {
        return m_k[static_cast<long>(j - 1) * m_nl + static_cast<long>(j - 1) * j / 2 + i - 1];
    }
    int order() const { return m_n; }
    int storedRows(int j) const { return j + m_nl; }
    /// Distance from column j to column j + 1.
    long stride(int j) const { return j + m_nl; }
    int candidates(int) const { return m_nl + 1; }
    int lowerCount(int c) const { return m_nl < m_n - c ? m_nl : m_n - c; }
    /// Zeroes the fill slots (rows beyond the order) of the last nl columns.
    void clearFill()
    {
        for (int j = m_n - m_nl + 1; j <= m_n; ++j)
            for (int i = m_n + 1; j >= 1 && i <= j + m_nl; ++i) at(i, j) = 0.0;
    }

private:
    double* m_k;
    int m_n, m_nl;
};

}  // namespace sylvester

#endif
