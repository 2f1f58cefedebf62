// LINPACK DSVDC: singular value decomposition x = U·diag(s)·Vᵀ of an n×p matrix by
// Householder bidiagonalisation and the shifted QR iteration on the bidiagonal matrix.
// job ab: a = 0 no U, 1 all n left vectors, ≥ 2 the first min(n, p); b ≠ 0 gives V.
// info: 0, or the index of a singular value not found within 30 iterations (the values
// after it are correct). Not the Golub–Reinsch routine of LIN_Auxil (LIN_AuxilSVD.cpp):
// that one neither sorts, nor gives all n left vectors, nor reports non-convergence.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"

#include <algorithm>
#include <cmath>

using sylvester::ColumnMajor;

extern "C" {

// Reflections from the left and right alternately reduce x to bidiagonal form; their vectors are
// kept in U and V and later expanded there into orthogonal matrices. The iteration then works on s
// and e alone and repeats each rotation on the columns of U and V. x is overwritten. s must hold
// min(n + 1, p) values, e must hold p because it also carries the current row, and work must hold
// n.
void dsvdc_(double* xp, const int* ldx, const int* np, const int* pp, double* sp, double* ep, double* up,
            const int* ldu, double* vp, const int* ldv, double* workp, const int* job, int* info)
{
    static const int one = 1;
    const int n = *np, p = *pp, maxit = 30;
    const ColumnMajor X(xp, *ldx), U(up, *ldu), V(vp, *ldv);
    auto s = [&](int i) -> double& { return sp[i - 1]; };
    auto e = [&](int i) -> double& { return ep[i - 1]; };
    auto work = [&](int i) -> double& { return workp[i - 1]; };
    auto rot = [&](int count, double* a, double* b, double c, double sn) { drot_(&count, a, &one, b, &one, &c, &sn); };

    // For job = 21 this gives jobu = 2, so ncu = min(n, p) columns of U are formed, and the units
    // digit 1 asks for V.
    const int jobu = (*job % 100) / 10;
    const int ncu = jobu > 1 ? std::min(n, p) : n;
    const bool wantu = jobu != 0, wantv = *job % 10 != 0;
    *info = 0;

    // Bidiagonalisation: diagonal in s, superdiagonal in e.
    const int nct = std::min(n - 1, p), nrt = std::max(0, std::min(p - 2, n)), lu = std::max(nct, nrt);
    for (int l = 1; l <= lu; ++l) {
        const int lp1 = l + 1;
        if (l <= nct) {
            int count = n - l + 1;
            s(l) = dnrm2_(&count, &X(l, l), &one);
            if (s(l) != 0.0) {
                // Taking the sign of the diagonal entry makes the scaled pivot non-negative, so
                // adding 1 cannot cancel. A column (3, 4) gives s = 5, the vector (1.6, 0.8) and,
                // after the sign change below, s = -5.
                if (X(l, l) != 0.0) s(l) = std::copysign(s(l), X(l, l));
                const double r = 1.0 / s(l);
                dscal_(&count, &r, &X(l, l), &one);
                X(l, l) += 1.0;
            }
            s(l) = -s(l);
        }
        for (int j = lp1; j <= p; ++j) {
            if (l <= nct && s(l) != 0.0) {
                const int count = n - l + 1;
                // Dividing by the pivot alone suffices because the vector's squared length is
                // twice its first entry: 2.56 + 0.64 = 2 · 1.6.
                const double t = -ddot_(&count, &X(l, l), &one, &X(l, j), &one) / X(l, l);
                daxpy_(&count, &t, &X(l, l), &one, &X(l, j), &one);
            }
            // Row l is copied only after the left reflection has updated it; the right reflection
            // is built from this copy in e.
            e(j) = X(l, j);
        }
        if (wantu && l <= nct)
            for (int i = l; i <= n; ++i) U(i, l) = X(i, l);
        if (l <= nrt) {
            const int count = p - l;
            e(l) = dnrm2_(&count, &e(lp1), &one);
            if (e(l) != 0.0) {
                if (e(lp1) != 0.0) e(l) = std::copysign(e(l), e(lp1));
                const double r = 1.0 / e(l);
                dscal_(&count, &r, &e(lp1), &one);
                e(lp1) += 1.0;
            }
            e(l) = -e(l);
            // work collects the trailing rows of X times the row vector, then each column receives
            // its multiple of that sum. When l = n there are no rows below to update.
            if (lp1 <= n && e(l) != 0.0) {
                const int rows = n - l;
                for (int i = lp1; i <= n; ++i) work(i) = 0.0;
                for (int j = lp1; j <= p; ++j) daxpy_(&rows, &e(j), &X(lp1, j), &one, &work(lp1), &one);
                for (int j = lp1; j <= p; ++j) {
                    const double t = -e(j) / e(lp1);
                    daxpy_(&rows, &t, &work(lp1), &one, &X(lp1, j), &one);
                }
            }
            // The vector must be saved now, since the next pass overwrites e with its own row.
            if (wantv)
                for (int i = lp1; i <= p; ++i) V(i, l) = e(i);
        }
    }

    // The final bidiagonal matrix of order m.
    int m = std::min(p, n + 1);
    const int nctp1 = nct + 1, nrtp1 = nrt + 1;
    if (nct < p) s(nctp1) = X(nctp1, nctp1);
    // With fewer rows than columns the bidiagonal matrix has order n + 1 and its last diagonal
    // entry is zero. For n = 3, p = 5 the order is 4.
    if (n < m) s(m) = 0.0;
    if (nrtp1 < m) e(nrtp1) = X(nrtp1, m);
    e(m) = 0.0;

    if (wantu) {
        for (int j = nctp1; j <= ncu; ++j) {
            for (int i = 1; i <= n; ++i) U(i, j) = 0.0;
            U(j, j) = 1.0;
        }
        // Going backwards, reflection l meets only columns l and beyond, because the earlier ones
        // have not been formed yet.
        for (int l = nct; l >= 1; --l) {
            if (s(l) != 0.0) {
                const int count = n - l + 1;
                for (int j = l + 1; j <= ncu; ++j) {
                    const double t = -ddot_(&count, &U(l, l), &one, &U(l, j), &one) / U(l, l);
                    daxpy_(&count, &t, &U(l, l), &one, &U(l, j), &one);
                }
                const double minus = -1.0;
                // Column l of the reflection is the unit vector minus the stored vector, hence the
                // negation and the added 1: (1.6, 0.8) becomes (-0.6, -0.8).
                dscal_(&count, &minus, &U(l, l), &one);
                U(l, l) += 1.0;
                for (int i = 1; i < l; ++i) U(i, l) = 0.0;
            } else {
                for (int i = 1; i <= n; ++i) U(i, l) = 0.0;
                U(l, l) = 1.0;
            }
        }
    }
    if (wantv) {
        for (int l = p; l >= 1; --l) {
            const int lp1 = l + 1;
            if (l <= nrt && e(l) != 0.0) {
                const int count = p - l;
                for (int j = lp1; j <= p; ++j) {
                    const double t = -ddot_(&count, &V(lp1, l), &one, &V(lp1, j), &one) / V(lp1, l);
                    daxpy_(&count, &t, &V(lp1, l), &one, &V(lp1, j), &one);
                }
            }
            // The stored vector is cleared only after it has been applied to the columns to its
            // right.
            for (int i = 1; i <= p; ++i) V(i, l) = 0.0;
            V(l, l) = 1.0;
        }
    }

    // QR iteration on the bidiagonal matrix.
    const int mm = m;
    int iter = 0;
    while (m > 0) {
        // iter counts QR steps since the last value converged. On this exit the values up to index
        // m are neither final nor sorted.
        if (iter >= maxit) {
            *info = m;
            return;
        }
        // kase 1: s(m) and e(l-1) negligible, l < m; 2: s(l) negligible, l < m;
        // 3: e(l-1) negligible, l < m, no s negligible (QR step); 4: e(m-1) negligible.
        int l = m - 1;
        for (; l >= 1; --l) {
            const double test = std::fabs(s(l)) + std::fabs(s(l + 1));
            // An entry counts as negligible when adding it to its neighbours' magnitudes leaves
            // the sum unchanged in floating point. If no entry passes, l ends at 0.
            if (test + std::fabs(e(l)) == test) {
                e(l) = 0.0;
                break;
            }
        }
        int kase;
        if (l == m - 1) {
            kase = 4;
        } else {
            int ls = m;
            // The search runs from the bottom of the block and skips the e entries outside it; ls
            // == l afterwards means that no s was negligible.
            for (; ls > l; --ls) {
                double test = 0.0;
                if (ls != m) test += std::fabs(e(ls));
                if (ls != l + 1) test += std::fabs(e(ls - 1));
                if (test + std::fabs(s(ls)) == test) {
                    s(ls) = 0.0;
                    break;
                }
            }
            if (ls == l) kase = 3;
            else if (ls == m) kase = 1;
            else {
                kase = 2;
                l = ls;
            }
        }
        // l now starts the block to be worked on. With m = 4 and e(1) negligible, the QR step
        // covers 2 to 4; in kase 2 it is the index after the zero s.
        ++l;

        switch (kase) {
        case 1: {  // deflate a negligible s(m)
            double f = e(m - 1);
            e(m - 1) = 0.0;
            // Right rotations against column m carry the stray entry upwards until it leaves the
            // block. With e(m - 1) zero, the next pass takes kase 4.
            for (int k = m - 1; k >= l; --k) {
                double t1 = s(k), cs = 0.0, sn = 0.0;
                drotg_(&t1, &f, &cs, &sn);
                s(k) = t1;
                if (k != l) {
                    f = -sn * e(k - 1);
                    e(k - 1) = cs * e(k - 1);
                }
                if (wantv) rot(p, V.column(k), V.column(m), cs, sn);
            }
            break;
        }
        case 2: {  // split at a negligible s(l)
            double f = e(l - 1);
            e(l - 1) = 0.0;
            // Left rotations against row l - 1 carry the stray entry to the right. It vanishes at
            // k = m because e(m) is kept zero.
            for (int k = l; k <= m; ++k) {
                double t1 = s(k), cs = 0.0, sn = 0.0;
                drotg_(&t1, &f, &cs, &sn);
                s(k) = t1;
                f = -sn * e(k);
                e(k) = cs * e(k);
                if (wantu) rot(n, U.column(k), U.column(l - 1), cs, sn);
            }
            break;
        }
        case 3: {  // one QR step with the shift from the trailing 2×2
            // Dividing by the largest magnitude keeps the squares and products below from
            // overflowing.
            const double scale = std::max({std::fabs(s(m)), std::fabs(s(m - 1)), std::fabs(e(m - 1)),
                                           std::fabs(s(l)), std::fabs(e(l))});
            const double sm = s(m) / scale, smm1 = s(m - 1) / scale, emm1 = e(m - 1) / scale, sl = s(l) / scale,
                         el = e(l) / scale;
            const double b = ((smm1 + sm) * (smm1 - sm) + emm1 * emm1) / 2.0;
            const double c = (sm * emm1) * (sm * emm1);
            double shift = 0.0;
            if (b != 0.0 || c != 0.0) {
                shift = std::sqrt(b * b + c);
                // Matching the sign of b avoids cancellation and selects the eigenvalue nearer
                // sm². With smm1 = sm = emm1 = 1, b = 0.5 and c = 1 give a shift of 0.618, that is
                // 1 minus the eigenvalue 0.382.
                if (b < 0.0) shift = -shift;
                shift = c / (b + shift);
            }
            double f = (sl + sm) * (sl - sm) + shift, g = sl * el;
            // The right rotation leaves an entry below the diagonal, and the left rotation moves
            // it to the right of the superdiagonal. g carries it from one to the next until it
            // drops off the end.
            for (int k = l; k <= m - 1; ++k) {
                double cs = 0.0, sn = 0.0;
                drotg_(&f, &g, &cs, &sn);
                if (k != l) e(k - 1) = f;
                f = cs * s(k) + sn * e(k);
                e(k) = cs * e(k) - sn * s(k);
                g = sn * s(k + 1);
                s(k + 1) = cs * s(k + 1);
                if (wantv) rot(p, V.column(k), V.column(k + 1), cs, sn);
                drotg_(&f, &g, &cs, &sn);
                s(k) = f;
                f = cs * e(k) + sn * s(k + 1);
                s(k + 1) = -sn * e(k) + cs * s(k + 1);
                g = sn * e(k + 1);
                e(k + 1) = cs * e(k + 1);
                // When m = n + 1, U has no column k + 1 for k = n, so that rotation is not applied
                // to U.
                if (wantu && k < n) rot(n, U.column(k), U.column(k + 1), cs, sn);
            }
            e(m - 1) = f;
            ++iter;
            break;
        }
        default: {  // convergence: make s(l) positive and move it into order
            if (s(l) < 0.0) {
                s(l) = -s(l);
                const double minus = -1.0;
                if (wantv) dscal_(&p, &minus, V.column(l), &one);
            }
            // The values after l are already in descending order, so one insertion suffices: 2
            // before (5, 1) gives 5, 2, 1. The vectors move along, as far as their columns exist.
            while (l != mm && s(l) < s(l + 1)) {
                std::swap(s(l), s(l + 1));
                if (wantv && l < p) dswap_(&p, V.column(l), &one, V.column(l + 1), &one);
                if (wantu && l < n) dswap_(&n, U.column(l), &one, U.column(l + 1), &one);
                ++l;
            }
            // Each singular value gets its own allowance of maxit steps.
            iter = 0;
            --m;
            break;
        }
        }
    }
}

}  // extern "C"
