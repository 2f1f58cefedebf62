// Block back substitution of the reduced equation H·Y·Rᵀ + T·Y·Sᵀ = F, column by column
// from the last: a 1×1 block of S gives an m×m Hessenberg system, a 2×2 block a 2m×2m
// system with two subdiagonals. Both are held in packed band storage (column j holds
// rows 1 … j + nl) and factored by LINPACK-style band routines with a condition estimate.
#include "inverse/INV_Sylvester.h"
#include "inverse/INV_SylvesterKernels.h"
#include "inverse/INV_SylvesterLinpack.h"

#include <cmath>

using sylvester::ColumnMajor;

namespace {

const int one = 1;

/// Entry (i, j) of packed storage, 1-based, i ≤ j + nl.
inline double& at(double* k, int i, int j, int nl)
{
    return k[static_cast<long>(j - 1) * nl + static_cast<long>(j - 1) * j / 2 + i - 1];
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

    // u := H·x (Hessenberg), v := T·x (triangular).
    auto hessenbergTimes = [&](const double* x, double* u) {
        for (int i = 1; i <= m; ++i) {
            double sum = 0.0;
            for (int j = i > 1 ? i - 1 : 1; j <= m; ++j) sum += H(i, j) * x[j - 1];
            u[i - 1] = sum;
        }
    };
    auto triangularTimes = [&](const double* x, double* v) {
        for (int i = 1; i <= m; ++i) {
            double sum = 0.0;
            for (int j = i; j <= m; ++j) sum += T(i, j) * x[j - 1];
            v[i - 1] = sum;
        }
    };

    int k = n;
    while (k >= 1) {
        const bool pair = k > 1 && !(S(k, k - 1) == 0.0);
        if (!pair) {
            const int nl = m > 1 ? 1 : 0;
            const double rkk = R(k, k), skk = S(k, k);
            for (int j = 1; j <= m; ++j) {
                for (int i = 1; i <= j; ++i) at(K, i, j, nl) = rkk * H(i, j) + skk * T(i, j);
                if (nl == 1) at(K, j + 1, j, nl) = j < m ? rkk * H(j + 1, j) : 0.0;
            }
            double rc = 0.0;
            hsco_(K, &m, ipvt, &rc, z, &nl);
            if (sylvester::negligible(rc)) {
                *info = k;
                return;
            }
            double* x = F.column(k);
            hssl_(K, &m, ipvt, x, &nl);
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
        for (int c = 1; c <= N; ++c)
            for (int i = 1; i <= c + nl; ++i) at(K, i, c, nl) = 0.0;
        for (int j = 1; j <= m; ++j) {
            const int last = j < m ? j + 1 : m;
            for (int i = 1; i <= last; ++i) {
                const double hij = H(i, j), tij = i <= j ? T(i, j) : 0.0;
                const int rp = 2 * i - 1, rk = 2 * i, cp = 2 * j - 1, ck = 2 * j;
                at(K, rp, cp, nl) = rpp * hij + spp * tij;
                at(K, rp, ck, nl) = rpk * hij + spk * tij;
                if (rk <= cp + nl) at(K, rk, cp, nl) = skp * tij;
                at(K, rk, ck, nl) = rkk * hij + skk * tij;
            }
        }
        double rc = 0.0;
        hsco_(K, &N, ipvt, &rc, z, &nl);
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
            hssl_(K, &N, ipvt, z, &nl);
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
            hssl_(K, &N, ipvt, z, &nl);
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
