// sylg_: the generalized Sylvester equation A·X·Bᵀ + C·X·Dᵀ = E by the Hessenberg–Schur
// method. (A, C) is brought to Hessenberg–triangular form, (D, B) to generalized real Schur
// form, E is transformed to F = Qaᵀ·E·Qb, the reduced equation is solved by block back
// substitution and the solution is transformed back, X = Za·Y·Zbᵀ.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <algorithm>
#include <cmath>
#include <string>

using sylvester::ColumnMajor;

[[noreturn]] void sylvester::invalidMachineSelector(long selector)
{
    UTI_fatalExit(1, "invalid argument: INV_D1Mach(" + std::to_string(selector) + ")\n");
}

long sylgWorkLength(int m, int n, bool estimate)
{
    const long lm = m, ln = n, big = std::max(lm, ln);
    const long s = lm * lm + ln * ln + 1;
    const long q = s + big + 2 * ln;
    return std::max(q - 1 + big * big, s - 1 + lm * (2 * lm + 7) + (estimate ? lm * ln : 0));
}

namespace {

/// Largest column sum of |G(i, j)| over rows 1 … min(j + below, order) of column j.
double bandedNorm(const ColumnMajor& G, int order, int below)
{
    double norm = 0.0;
    for (int j = 1; j <= order; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= std::min(j + below, order); ++i) sum += std::fabs(G(i, j));
        norm = std::fmax(norm, sum);
    }
    return norm;
}

const double unit = 1.0, nothing = 0.0;

/// E(1:m, 1:n) := op(Q)·E for an m×m Q, a block of columns at a time through temp.
void multiplyLeft(const char* trans, const double* q, int m, int n, double* e, int lde, double* temp, long tempLength)
{
    if (m < 1 || n < 1) return;
    const int width = static_cast<int>(std::max(1L, std::min<long>(n, tempLength / m)));
    for (int j0 = 0; j0 < n; j0 += width) {
        const int w = std::min(width, n - j0);
        double* block = e + static_cast<long>(j0) * lde;
        lin_dgemm(trans, "N", &m, &w, &m, &unit, q, &m, block, &lde, &nothing, temp, &m, 1, 1);
        for (int j = 0; j < w; ++j)
            std::copy(temp + static_cast<long>(j) * m, temp + static_cast<long>(j + 1) * m, block + static_cast<long>(j) * lde);
    }
}

/// E(1:m, 1:n) := E·op(Q) for an n×n Q, a block of rows at a time through temp.
void multiplyRight(const char* trans, const double* q, int m, int n, double* e, int lde, double* temp, long tempLength)
{
    if (m < 1 || n < 1) return;
    const int height = static_cast<int>(std::max(1L, std::min<long>(m, tempLength / n)));
    for (int i0 = 0; i0 < m; i0 += height) {
        const int h = std::min(height, m - i0);
        lin_dgemm("N", trans, &h, &n, &n, &unit, e + i0, &lde, q, &n, &nothing, temp, &h, 1, 1);
        for (int j = 0; j < n; ++j)
            std::copy(temp + static_cast<long>(j) * h, temp + static_cast<long>(j + 1) * h, e + i0 + static_cast<long>(j) * lde);
    }
}

}  // namespace

extern "C" {

void mulb_(const int* ldq, const int* ldx, const int* r, const int* k, const int* cols, const double* q, double* x,
           double* w)
{
    const ColumnMajor Q(const_cast<double*>(q), *ldq), X(x, *ldx);
    for (int j = 1; j <= *cols; ++j) {
        for (int i = 1; i <= *r; ++i) w[i - 1] = 0.0;
        for (int l = 1; l <= *k; ++l) {
            const double xl = X(l, j);
            for (int i = 1; i <= *r; ++i) w[i - 1] += Q(i, l) * xl;
        }
        for (int i = 1; i <= *r; ++i) X(i, j) = w[i - 1];
    }
}

void mula_(const int* ldx, const int* ldq, const int* rows, const int* k, const int* r, double* x, const double* q,
           double* w)
{
    const ColumnMajor X(x, *ldx), Q(const_cast<double*>(q), *ldq);
    for (int i = 1; i <= *rows; ++i) {
        for (int j = 1; j <= *r; ++j) {
            double sum = 0.0;
            for (int l = 1; l <= *k; ++l) sum += X(i, l) * Q(l, j);
            w[j - 1] = sum;
        }
        for (int j = 1; j <= *r; ++j) X(i, j) = w[j - 1];
    }
}

void trnata_(const int* ld, const int* r, double* z)
{
    const ColumnMajor Z(z, *ld);
    for (int j = 2; j <= *r; ++j)
        for (int i = 1; i < j; ++i) std::swap(Z(i, j), Z(j, i));
}

void sylg_(const int* lda, const int* ldb, const int* lde, const int* mp, const int* np, double* a, double* b,
           double* c, double* d, double* e, double* work, int* iwork, int* status, double* rcond)
{
    const int m = *mp, n = *np;
    const bool wantEstimate = *status != 0;
    *status = 0;
    const long s = static_cast<long>(m) * m + static_cast<long>(n) * n + 1;
    const long q = s + std::max(m, n) + 2L * n;
    double* Za = work;
    double* Zb = work + static_cast<long>(m) * m;
    double* scratch = work + (s - 1);
    double* Qwork = work + (q - 1);
    static const int job = 22, first = 1, plain = 0;

    const long big = std::max(m, n), workLength = sylgWorkLength(m, n, wantEstimate);
    const long mm = static_cast<long>(m) * m, nn = static_cast<long>(n) * n;
    const long afterQa = workLength - (q - 1 + mm), afterQb = workLength - (q - 1 + nn);

    // (A, C) to Hessenberg–triangular form, its blocked steps in the larger free part of the
    // work array (the scratch, or what follows Qa); E := Qaᵀ·E through the same part.
    auto reduceLeft = [&] {
        double* free = afterQa >= big + 2L * n ? Qwork + mm : scratch;
        const long length = std::max(afterQa, big + 2L * n);
        sylvester::hessenbergTriangular(lda, mp, mp, a, c, Qwork, Za, &first, mp, &job, free, length);
        multiplyLeft("T", Qwork, m, n, e, *lde, free, length);
    };

    // (D, B) to generalized real Schur form first, while Za's area is free to serve as work:
    // the symmetric form (D, I) may use the whole array (Qb and Zb are written last), the QZ
    // reduction the larger of Za's area and what follows Qb. A failed iteration returns with
    // (A, C) reduced and E := Qaᵀ·E all the same, as when (A, C) came first.
    int ierr = sylvester::symmetricSchur(ldb, np, np, d, b, Qwork, Zb, scratch, scratch + n, scratch + 2 * n, work,
                                         workLength);
    if (ierr < 0) {
        double* free = afterQb >= mm ? Qwork + nn : work;
        ierr = sylvester::generalizedSchur(ldb, np, np, d, b, Qwork, Zb, scratch, scratch + n, scratch + 2 * n, free,
                                           std::max(afterQb, mm));
    }
    if (ierr != 0) {
        reduceLeft();
        *status = 1;
        return;
    }
    // E := E·Qb through the largest of Za's area, the scratch (it holds a row of E) and what
    // follows Qb.
    {
        double* free = scratch;
        long length = big + 2L * n;
        if (mm > length) {
            free = work;
            length = mm;
        }
        if (afterQb > length) {
            free = Qwork + nn;
            length = afterQb;
        }
        multiplyRight("N", Qwork, m, n, e, *lde, free, length);
    }
    reduceLeft();

    double sep = 0.0;
    if (wantEstimate) {
        const double nA = bandedNorm(ColumnMajor(a, *lda), m, 1);
        const double nC = bandedNorm(ColumnMajor(c, *lda), m, 0);
        const double nB = bandedNorm(ColumnMajor(b, *ldb), n, 0);
        const double nD = bandedNorm(ColumnMajor(d, *ldb), n, 1);
        const double t = nA * nB + nC * nD;
        *rcond = t;
        if (t == 0.0) {
            *status = 3;
            return;
        }
        // The estimate's first solve and the solve of the equation share each block's
        // factors when the work holds the equation's solution Y beside the estimate's trial
        // array (F stays in e until the estimate has passed).
        const long mn = static_cast<long>(m) * n, need = sylvester::sweepWorkInSegments(m);
        if (m >= sylvester::sweepInSegmentsFrom && need + 2 * mn <= workLength - (s - 1)) {
            double* trial = scratch + need;
            double* y = trial + mn;
            for (int j = 0; j < n; ++j) {
                const double* column = e + static_cast<long>(j) * *lde;
                std::copy(column, column + m, y + static_cast<long>(j) * m);
            }
            const int info = sylvester::separationWithSolve(lda, ldb, mp, mp, np, a, b, c, d, scratch, trial, iwork,
                                                            &sep, y, m);
            *rcond = 1.0 / (sep * t);
            if (info != 0) {
                *status = 2;
                return;
            }
            if (sylvester::negligible(*rcond)) {
                *status = 3;
                return;
            }
            // X = Za·(Y·Zbᵀ).
            static const double unit = 1.0, nothing = 0.0;
            lin_dgemm("N", "T", mp, np, np, &unit, y, mp, Zb, np, &nothing, e, lde, 1, 1);
            multiplyLeft("N", Za, m, n, e, *lde, scratch, workLength - (s - 1));
            return;
        }
        double* trial = scratch + static_cast<long>(m) * (2 * m + 7);
        sepg_(lda, ldb, mp, mp, np, a, b, c, d, scratch, trial, iwork, &sep);
        *rcond = 1.0 / (sep * t);
        if (sylvester::negligible(*rcond)) {
            *status = 3;
            return;
        }
    }

    // A positive sep means that sepg_ factored and tested every block system of the reduced
    // equation, unchanged since, in its estimation-mode solve: the solve need not test them
    // again (each test would pass as it did there).
    int info = 0;
    sylvester::blockSolve({lda, ldb, lde, mp, np, a, b, c, d, e}, scratch, iwork, &plain, &info,
                          {!(wantEstimate && sep > 0.0), true});
    if (info != 0) {
        *status = 2;
        return;
    }
    // X = Za·Y·Zbᵀ.
    multiplyLeft("N", Za, m, n, e, *lde, scratch, workLength - (s - 1));
    multiplyRight("T", Zb, m, n, e, *lde, scratch, workLength - (s - 1));
}

}  // extern "C"
