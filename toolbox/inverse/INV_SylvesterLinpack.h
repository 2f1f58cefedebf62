// LINPACK's DGEFA, DGESL (job 0) and DGECO over a storage policy, shared by the packed band
// routines of the block solver and the full-storage routines of the one-pencil solvers.
// A storage policy offers at(i, j) (1-based, column segments contiguous), order(),
// storedRows(j) (the stored rows 1 … of column j), candidates(c) (the rows c … searched for
// a pivot and updated by the elimination) and lowerCount(c) (the multipliers a solve uses).
#ifndef INVERSE_INV_SYLVESTERLINPACK_H
#define INVERSE_INV_SYLVESTERLINPACK_H

#include "inverse/INV_SylvesterKernels.h"

#include <cmath>
#include <utility>

namespace sylvester {

/// LU factorization with partial pivoting; 0, or the index of the last zero pivot.
template <class Storage>
int luFactor(Storage& K, int* ipvt)
{
    static const int one = 1;
    const int n = K.order();
    int info = 0;
    for (int c = 1; c < n; ++c) {
        const int candidates = K.candidates(c);
        const int multipliers = candidates - 1;
        const int p = idamax_(&candidates, &K.at(c, c), &one) + c - 1;
        ipvt[c - 1] = p;
        if (K.at(p, c) == 0.0) {
            info = c;
            continue;
        }
        if (p != c) std::swap(K.at(p, c), K.at(c, c));
        const double scale = -1.0 / K.at(c, c);
        dscal_(&multipliers, &scale, &K.at(c + 1, c), &one);
        for (int j = c + 1; j <= n; ++j) {
            const double t = K.at(p, j);
            if (p != c) {
                K.at(p, j) = K.at(c, j);
                K.at(c, j) = t;
            }
            daxpy_(&multipliers, &t, &K.at(c + 1, c), &one, &K.at(c + 1, j), &one);
        }
    }
    ipvt[n - 1] = n;
    if (K.at(n, n) == 0.0) info = n;
    return info;
}

/// Solves K·x = b with the factors of luFactor, x overwriting b.
template <class Storage>
void luSolve(Storage& K, const int* ipvt, double* b)
{
    static const int one = 1;
    const int n = K.order();
    for (int c = 1; c < n; ++c) {
        const int p = ipvt[c - 1];
        const double t = b[p - 1];
        if (p != c) {
            b[p - 1] = b[c - 1];
            b[c - 1] = t;
        }
        const int count = K.lowerCount(c);
        daxpy_(&count, &t, &K.at(c + 1, c), &one, &b[c], &one);
    }
    for (int c = n; c >= 1; --c) {
        b[c - 1] /= K.at(c, c);
        const double t = -b[c - 1];
        const int count = c - 1;
        daxpy_(&count, &t, &K.at(1, c), &one, b, &one);
    }
}

/// Factors K and estimates its reciprocal 1-norm condition number; z becomes a unit
/// 1-norm vector along which K is nearly singular.
template <class Storage>
double luFactorWithEstimate(Storage& K, int* ipvt, double* z)
{
    static const int one = 1;
    const int n = K.order();
    double anorm = 0.0;
    for (int j = 1; j <= n; ++j) {
        const int rows = K.storedRows(j);
        anorm = std::fmax(anorm, dasum_(&rows, &K.at(1, j), &one));
    }
    luFactor(K, ipvt);
    auto Z = [&](int i) -> double& { return z[i - 1]; };
    auto scaleZ = [&](double s) { dscal_(&n, &s, z, &one); };

    // Uᵀ·w = e, the entries of e = ±1 chosen step by step to make w grow.
    double ek = 1.0;
    for (int j = 1; j <= n; ++j) Z(j) = 0.0;
    for (int c = 1; c <= n; ++c) {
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
        for (int j = c + 1; j <= n; ++j) {
            sm += std::fabs(Z(j) + wkm * K.at(c, j));
            Z(j) += wk * K.at(c, j);
            s += std::fabs(Z(j));
        }
        if (s < sm) {
            const double t = wkm - wk;
            wk = wkm;
            for (int j = c + 1; j <= n; ++j) Z(j) += t * K.at(c, j);
        }
        Z(c) = wk;
    }
    scaleZ(1.0 / dasum_(&n, z, &one));

    // Lᵀ·y = w.
    for (int c = n; c >= 1; --c) {
        if (c < n) {
            const int count = K.lowerCount(c);
            Z(c) += ddot_(&count, &K.at(c + 1, c), &one, &Z(c + 1), &one);
        }
        if (std::fabs(Z(c)) > 1.0) scaleZ(1.0 / std::fabs(Z(c)));
        std::swap(Z(ipvt[c - 1]), Z(c));
    }
    scaleZ(1.0 / dasum_(&n, z, &one));
    double ynorm = 1.0;

    // L·v = y.
    for (int c = 1; c <= n; ++c) {
        const int p = ipvt[c - 1];
        const double t = Z(p);
        Z(p) = Z(c);
        Z(c) = t;
        if (c < n) {
            const int count = K.lowerCount(c);
            daxpy_(&count, &t, &K.at(c + 1, c), &one, &Z(c + 1), &one);
        }
        if (std::fabs(Z(c)) > 1.0) {
            const double s = 1.0 / std::fabs(Z(c));
            scaleZ(s);
            ynorm *= s;
        }
    }
    double s = 1.0 / dasum_(&n, z, &one);
    scaleZ(s);
    ynorm *= s;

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
        daxpy_(&count, &t, &K.at(1, c), &one, z, &one);
    }
    s = 1.0 / dasum_(&n, z, &one);
    scaleZ(s);
    ynorm *= s;
    return anorm != 0.0 ? ynorm / anorm : 0.0;
}

/// Full column-major storage of order n, leading dimension ld.
class FullStorage {
public:
    FullStorage(double* a, int ld, int n) : m_a(a, ld), m_n(n) {}
    double& at(int i, int j) { return m_a(i, j); }
    int order() const { return m_n; }
    int storedRows(int) const { return m_n; }
    int candidates(int c) const { return m_n - c + 1; }
    int lowerCount(int c) const { return m_n - c; }

private:
    ColumnMajor m_a;
    int m_n;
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
