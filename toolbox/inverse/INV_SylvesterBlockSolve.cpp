// Block back substitution of the reduced equation H·Y·Rᵀ + T·Y·Sᵀ = F, column by column
// from the last: a 1×1 block of S gives an m×m Hessenberg system, a 2×2 block a 2m×2m
// system with two subdiagonals. The packed band routines hsfa_, hsco_ and hssl_ hold such
// systems by columns; the block solver holds them by rows (the same factors and estimate,
// in as much storage), which keeps its elimination and solves on contiguous memory.
#include "inverse/INV_Sylvester.h"
#include "inverse/INV_SylvesterKernels.h"
#include "inverse/INV_SylvesterLinpack.h"
#include "inverse/INV_SylvesterRowBand.h"

#include <cmath>

using sylvester::ColumnMajor;

namespace {

const int one = 1;

/// Calls set(i, j) for every entry of an m×m upper Hessenberg pattern (i ≤ j + 1) in
/// square tiles, so that writing a row-stored system from column-stored H and T touches
/// few cache lines at a time.
template <class Set>
void forHessenbergEntries(int m, Set set)
{
    constexpr int tile = 32;
    for (int j0 = 1; j0 <= m; j0 += tile) {
        const int j1 = j0 + tile - 1 < m ? j0 + tile - 1 : m;
        const int lastRow = j1 + 1 < m ? j1 + 1 : m;
        for (int i0 = 1; i0 <= lastRow; i0 += tile) {
            const int i1 = i0 + tile - 1 < lastRow ? i0 + tile - 1 : lastRow;
            for (int j = j0; j <= j1; ++j)
                for (int i = i0; i <= i1 && i <= j + 1; ++i) set(i, j);
        }
    }
}

/// Sign of the dot product z·x as ±1 (+1 for zero), for the growth step of the estimate.
double growthSign(int count, const double* z, const double* x)
{
    return std::copysign(1.0, ddot_(&count, z, &one, x, &one));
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
    const int m = *mp, n = *np;
    const ColumnMajor H(const_cast<double*>(h), *lda), T(const_cast<double*>(t), *lda);
    const ColumnMajor R(const_cast<double*>(r), *ldb), S(const_cast<double*>(s), *ldb);
    const ColumnMajor F(f, *lde);
    const bool estimate = *job % 10 == 1;
    double* K = work;
    double* z = work + static_cast<long>(m) * (2 * m + 5);
    *info = 0;

    // u := H·x (Hessenberg), v := T·x (triangular), column by column.
    auto hessenbergTimes = [&](const double* x, double* u) {
        for (int i = 0; i < m; ++i) u[i] = 0.0;
        for (int j = 1; j <= m; ++j) sylvester::axpy(j < m ? j + 1 : m, x[j - 1], H.column(j), u);
    };
    auto triangularTimes = [&](const double* x, double* v) {
        for (int i = 0; i < m; ++i) v[i] = 0.0;
        for (int j = 1; j <= m; ++j) sylvester::axpy(j, x[j - 1], T.column(j), v);
    };

    int k = n;
    while (k >= 1) {
        const bool pair = k > 1 && !(S(k, k - 1) == 0.0);
        if (!pair) {
            const int nl = m > 1 ? 1 : 0;
            const double rkk = R(k, k), skk = S(k, k);
            sylvester::RowBandStorage band(K, m, nl);
            forHessenbergEntries(m, [&](int i, int j) {
                band.at(i, j) = i <= j ? rkk * H(i, j) + skk * T(i, j) : rkk * H(i, j);
            });
            const double rc = sylvester::rowBandFactorWithEstimate(band, ipvt, z);
            if (sylvester::negligible(rc)) {
                *info = k;
                return;
            }
            double* x = F.column(k);
            sylvester::rowBandSolve(band, ipvt, x);
            if (estimate) {
                const double sigma = growthSign(m, z, x);
                daxpy_(&m, &sigma, z, &one, x, &one);
            }
            double* u = work;
            double* v = work + m;
            hessenbergTimes(x, u);
            triangularTimes(x, v);
            for (int j = 1; j < k; ++j) {
                const double cr = -R(j, k), cs = -S(j, k);
                daxpy_(&m, &cr, u, &one, F.column(j), &one);
                daxpy_(&m, &cs, v, &one, F.column(j), &one);
            }
            k -= 1;
            continue;
        }

        // Columns p = k-1 and k jointly; unknowns and equations interleaved.
        const int p = k - 1, N = 2 * m, nl = m > 1 ? 2 : 1;
        const double rpp = R(p, p), rpk = R(p, k), rkk = R(k, k);
        const double spp = S(p, p), spk = S(p, k), skp = S(k, p), skk = S(k, k);
        // Every stored entry of the band lies in the pattern of H, so all are written.
        sylvester::RowBandStorage band(K, N, nl);
        forHessenbergEntries(m, [&](int i, int j) {
            const double hij = H(i, j), tij = i <= j ? T(i, j) : 0.0;
            const int rp = 2 * i - 1, rk = 2 * i, cp = 2 * j - 1, ck = 2 * j;
            band.at(rp, cp) = rpp * hij + spp * tij;
            band.at(rp, ck) = rpk * hij + spk * tij;
            if (rk <= cp + nl) band.at(rk, cp) = skp * tij;
            band.at(rk, ck) = rkk * hij + skk * tij;
        });
        const double rc = sylvester::rowBandFactorWithEstimate(band, ipvt, z);
        if (sylvester::negligible(rc)) {
            *info = k;
            return;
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
        double* hp = work;
        double* tp = work + m;
        double* hk = work + 2 * m;
        double* tk = work + 3 * m;
        hessenbergTimes(xp, hp);
        triangularTimes(xp, tp);
        hessenbergTimes(xk, hk);
        triangularTimes(xk, tk);
        for (int j = 1; j < p; ++j) {
            const double c1 = -R(j, p), c2 = -S(j, p), c3 = -R(j, k), c4 = -S(j, k);
            double* fj = F.column(j);
            daxpy_(&m, &c1, hp, &one, fj, &one);
            daxpy_(&m, &c2, tp, &one, fj, &one);
            daxpy_(&m, &c3, hk, &one, fj, &one);
            daxpy_(&m, &c4, tk, &one, fj, &one);
        }
        k -= 2;
    }
}

}  // extern "C"
