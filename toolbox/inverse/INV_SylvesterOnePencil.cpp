// One-pencil variants of the Sylvester package for symmetric right-hand sides: the
// generalized Lyapunov equation A·X·Cᵀ + C·X·Aᵀ = E and the generalized Stein equation
// C·X·Cᵀ − A·X·Aᵀ = E. (A, C) is reduced to generalized real Schur form (S, T) = Qᵀ(A, C)Z,
// the symmetric reduced equation is solved block by block from the last diagonal block
// upward, and X = Z·Y·Zᵀ. Also LINPACK DGECO, DGEFA and DGESL in full storage.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"
#include "toolbox/inverse/INV_SylvesterLinpack.h"

#include <algorithm>
#include <cmath>
#include <utility>

using sylvester::ColumnMajor;

namespace {

enum class Kind { Continuous, Discrete };

/// Coefficient of Y(k, l) in entry (i, j) of the reduced operator.
double coefficient(Kind kind, const ColumnMajor& S, const ColumnMajor& T, int i, int j, int k, int l)
{
    auto s = [&](int r, int c) { return c >= r - 1 ? S(r, c) : 0.0; };
    auto t = [&](int r, int c) { return c >= r ? T(r, c) : 0.0; };
    if (kind == Kind::Continuous) return s(i, k) * t(j, l) + t(i, k) * s(j, l);
    return t(i, k) * t(j, l) - s(i, k) * s(j, l);
}

/// Solves the reduced symmetric equation in place in F (columns of diagonal blocks from
/// the last one upward; the upper blocks are solved and mirrored). Returns 0 or the last
/// column of the block whose small system is numerically singular.
int solveReducedSymmetric(Kind kind, int m, const ColumnMajor& S, const ColumnMajor& T, const ColumnMajor& F,
                          bool estimate)
{
    if (m < 1) return 0;
    // The diagonal block that ends in row `last` (a nonzero subdiagonal entry marks a 2×2).
    auto blockStartEndingAt = [&](int last) { return last > 1 && S(last, last - 1) != 0.0 ? last - 1 : last; };

    for (int jEnd = m; jEnd >= 1;) {
        const int jStart = blockStartEndingAt(jEnd), q = jEnd - jStart + 1;
        for (int iEnd = jEnd; iEnd >= 1;) {
            const int iStart = blockStartEndingAt(iEnd), p = iEnd - iStart + 1;
            const bool diagonal = iStart == jStart;

            // Right-hand side: F minus every already known block's contribution; the
            // current block is set to zero while the sum runs.
            double rhsFull[2][2];
            for (int a = 0; a < p; ++a)
                for (int b = 0; b < q; ++b) {
                    rhsFull[a][b] = F(iStart + a, jStart + b);
                    F(iStart + a, jStart + b) = 0.0;
                    if (!diagonal) F(jStart + b, iStart + a) = 0.0;
                }
            double rhs[4];
            int unknownsRow[4], unknownsCol[4];
            int nu = 0;
            for (int a = 0; a < p; ++a)
                for (int b = 0; b < q; ++b) {
                    if (diagonal && b > a) continue;  // the symmetric block keeps its lower half
                    const int i = iStart + a, j = jStart + b;
                    double sum = 0.0;
                    for (int k = std::max(iStart, i - 1); k <= m; ++k)
                        for (int l = std::max(jStart, j - 1); l <= m; ++l) {
                            const double y = F(k, l);
                            if (y != 0.0) sum += coefficient(kind, S, T, i, j, k, l) * y;
                        }
                    rhs[nu] = rhsFull[a][b] - sum;
                    unknownsRow[nu] = i;
                    unknownsCol[nu] = j;
                    ++nu;
                }

            // The small system on the block's unknowns (for a symmetric 2×2 block the
            // off-diagonal unknown stands for both of its entries).
            double M[16];
            ColumnMajor Mc(M, 4);
            for (int e = 0; e < nu; ++e)
                for (int u = 0; u < nu; ++u) {
                    const int i = unknownsRow[e], j = unknownsCol[e], k = unknownsRow[u], l = unknownsCol[u];
                    double c = coefficient(kind, S, T, i, j, k, l);
                    if (diagonal && k != l) c += coefficient(kind, S, T, i, j, l, k);
                    Mc(e + 1, u + 1) = c;
                }
            int ipvt[4];
            double z[4];
            double rcond = 0.0;
            static const int ld = 4, plain = 0, one = 1;
            dgeco_(M, &ld, &nu, ipvt, &rcond, z);
            if (sylvester::negligible(rcond)) return jEnd;
            dgeslmod_(M, &ld, &nu, ipvt, rhs, &plain);
            if (estimate) {
                const double sigma = std::copysign(1.0, ddot_(&nu, z, &one, rhs, &one));
                daxpy_(&nu, &sigma, z, &one, rhs, &one);
            }
            for (int u = 0; u < nu; ++u) {
                F(unknownsRow[u], unknownsCol[u]) = rhs[u];
                F(unknownsCol[u], unknownsRow[u]) = rhs[u];
            }
            iEnd = iStart - 1;
        }
        jEnd = jStart - 1;
    }
    return 0;
}

void separation(Kind kind, const int* lda, const int* ldx, const int* mp, double* a, double* c, double* x,
                double* sep)
{
    const int m = *mp;
    const ColumnMajor X(x, *ldx);
    for (int j = 1; j <= m; ++j)
        for (int i = 1; i <= m; ++i) X(i, j) = 0.0;
    const ColumnMajor S(a, *lda), T(c, *lda);
    if (solveReducedSymmetric(kind, m, S, T, X, true) != 0) {
        *sep = 0.0;
        return;
    }
    const double scale = 1.0 / d1nrm_(ldx, mp, mp, x);
    mscale_(ldx, mp, mp, &scale, x);
    ktran_(lda, mp, a);
    ktran_(lda, mp, c);
    const long count = static_cast<long>(m) * m;
    for (long k = 0; k < count / 2; ++k) {
        const long other = count - 1 - k;
        std::swap(X(static_cast<int>(k % m) + 1, static_cast<int>(k / m) + 1),
                  X(static_cast<int>(other % m) + 1, static_cast<int>(other / m) + 1));
    }
    const int info = solveReducedSymmetric(kind, m, S, T, X, false);
    ktran_(lda, mp, a);
    ktran_(lda, mp, c);
    *sep = info != 0 ? 0.0 : d1nrm_(ldx, mp, mp, x);
}

void solveOnePencil(Kind kind, const int* lda, const int* lde, const int* mp, double* a, double* c, double* e,
                    double* work, int* status, double* rcond)
{
    const int m = *mp;
    const bool wantEstimate = *status != 0;
    *status = 0;
    const long mm = static_cast<long>(m) * m;
    double* Z = work;
    double* scratch = work + mm;
    double* Q = work + mm + 3L * m;
    if (m >= 1) {
        // The eigenvalue parts fill the scratch: the reduction runs without work.
        if (sylvester::generalizedSchur(lda, mp, mp, a, c, Q, Z, scratch, scratch + m, scratch + 2 * m, nullptr, 0) !=
            0) {
            *status = 1;
            return;
        }
        mqfwo_(lde, mp, mp, e, Q, scratch);
    }

    if (wantEstimate) {
        if (m < 1) {
            *rcond = 0.0;
            *status = 3;
            return;
        }
        double sep = 0.0;
        (kind == Kind::Continuous ? sepgc_ : sepgd_)(lda, mp, mp, a, c, scratch, &sep);
        const ColumnMajor S(a, *lda), T(c, *lda);
        double nA = 0.0, nC = 0.0;
        for (int j = 1; j <= m; ++j) {
            double sa = 0.0, sc = 0.0;
            for (int i = 1; i <= std::min(j + 1, m); ++i) sa += std::fabs(S(i, j));
            for (int i = 1; i <= j; ++i) sc += std::fabs(T(i, j));
            nA = std::fmax(nA, sa);
            nC = std::fmax(nC, sc);
        }
        const double t = kind == Kind::Continuous ? 2.0 * nA * nC : nA * nA + nC * nC;
        *rcond = t;
        if (t == 0.0) {
            *status = 3;
            return;
        }
        *rcond = 1.0 / (sep * t);
        if (sylvester::negligible(*rcond)) {
            *status = 3;
            return;
        }
    }
    if (m < 1) return;

    static const int plain = 0;
    int info = 0;
    (kind == Kind::Continuous ? bkcon_ : bkdis_)(lda, lde, mp, a, c, e, &plain, &info);
    if (info != 0) {
        *status = 2;
        return;
    }
    trnata_(mp, mp, Z);
    mqfwo_(lde, mp, mp, e, Z, scratch);
}

}  // namespace

extern "C" {

void mqfwo_(const int* lde, const int* ldq, const int* mp, double* e, const double* q, double* w)
{
    const int m = *mp;
    mula_(lde, ldq, mp, mp, mp, e, q, w);
    const ColumnMajor E(e, *lde), Q(const_cast<double*>(q), *ldq);
    // Lower triangle of Qᵀ·(E·Q) column by column, then mirrored.
    for (int j = 1; j <= m; ++j) {
        for (int i = j; i <= m; ++i) {
            double sum = 0.0;
            for (int k = 1; k <= m; ++k) sum += Q(k, i) * E(k, j);
            w[i - 1] = sum;
        }
        for (int i = j; i <= m; ++i) E(i, j) = w[i - 1];
    }
    for (int j = 1; j <= m; ++j)
        for (int i = j + 1; i <= m; ++i) E(j, i) = E(i, j);
}

void bkcon_(const int* lda, const int* lde, const int* m, const double* a, const double* c, double* e,
            const int* job, int* info)
{
    *info = solveReducedSymmetric(Kind::Continuous, *m, ColumnMajor(const_cast<double*>(a), *lda),
                                  ColumnMajor(const_cast<double*>(c), *lda), ColumnMajor(e, *lde), *job % 10 == 1);
}

void bkdis_(const int* lda, const int* lde, const int* m, const double* a, const double* c, double* e,
            const int* job, int* info)
{
    *info = solveReducedSymmetric(Kind::Discrete, *m, ColumnMajor(const_cast<double*>(a), *lda),
                                  ColumnMajor(const_cast<double*>(c), *lda), ColumnMajor(e, *lde), *job % 10 == 1);
}

void sepgc_(const int* lda, const int* ldx, const int* m, double* a, double* c, double* x, double* sep)
{
    separation(Kind::Continuous, lda, ldx, m, a, c, x, sep);
}

void sepgd_(const int* lda, const int* ldx, const int* m, double* a, double* c, double* x, double* sep)
{
    separation(Kind::Discrete, lda, ldx, m, a, c, x, sep);
}

void sylgc_(const int* lda, const int* lde, const int* m, double* a, double* c, double* e, double* work, int* status,
            double* rcond)
{
    solveOnePencil(Kind::Continuous, lda, lde, m, a, c, e, work, status, rcond);
}

void sylgd_(const int* lda, const int* lde, const int* m, double* a, double* c, double* e, double* work, int* status,
            double* rcond)
{
    solveOnePencil(Kind::Discrete, lda, lde, m, a, c, e, work, status, rcond);
}

void dgefamod_(double* a, const int* lda, const int* n, int* ipvt, int* info)
{
    sylvester::FullStorage A(a, *lda, *n);
    *info = sylvester::luFactor(A, ipvt);
}

void dgeco_(double* a, const int* lda, const int* n, int* ipvt, double* rcond, double* z)
{
    sylvester::FullStorage A(a, *lda, *n);
    *rcond = sylvester::luFactorWithEstimate(A, ipvt, z);
}

void dgeslmod_(const double* a, const int* lda, const int* np, const int* ipvt, double* b, const int* job)
{
    sylvester::FullStorage A(const_cast<double*>(a), *lda, *np);
    if (*job == 0) {
        sylvester::luSolve(A, ipvt, b);
        return;
    }
    // Aᵀ·x = b: first Uᵀ·y = b, then Lᵀ·x = y.
    static const int one = 1;
    const int n = *np;
    for (int k = 1; k <= n; ++k) {
        const int count = k - 1;
        const double t = ddot_(&count, &A.at(1, k), &one, b, &one);
        b[k - 1] = (b[k - 1] - t) / A.at(k, k);
    }
    for (int k = n - 1; k >= 1; --k) {
        const int count = n - k;
        b[k - 1] += ddot_(&count, &A.at(k + 1, k), &one, &b[k], &one);
        const int l = ipvt[k - 1];
        if (l != k) std::swap(b[l - 1], b[k - 1]);
    }
}

}  // extern "C"
