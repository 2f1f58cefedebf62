// Estimate of ‖L⁻¹‖₁ for the reduced operator L(Y) = H·Y·Rᵀ + T·Y·Sᵀ: one solve with L whose
// right-hand side grows the solution, one with the adjoint on the normalised result. The
// adjoint is solved by the same block solver after reflecting all four matrices in their
// anti-diagonals (which keeps their forms) and reversing the trial matrix both ways.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"

#include <algorithm>
#include <cmath>
#include <utility>

using sylvester::ColumnMajor;

extern "C" {

void ktran_(const int* ld, const int* rp, double* g)
{
    const int r = *rp;
    const ColumnMajor G(g, *ld);
    // Entries with i + j < r + 1 on or above the first subdiagonal swap with their images.
    for (int j = 1; j <= r; ++j)
        for (int i = 1; i <= j + 1 && i + j < r + 1; ++i) std::swap(G(i, j), G(r + 1 - j, r + 1 - i));
}

void mscale_(const int* ld, const int* rows, const int* cols, const double* alpha, double* g)
{
    const ColumnMajor G(g, *ld);
    for (int j = 1; j <= *cols; ++j)
        for (int i = 1; i <= *rows; ++i) G(i, j) *= *alpha;
}

double d1nrm_(const int* ld, const int* rows, const int* cols, const double* g)
{
    const ColumnMajor G(const_cast<double*>(g), *ld);
    double norm = 0.0;
    for (int j = 1; j <= *cols; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= *rows; ++i) sum += std::fabs(G(i, j));
        norm = std::fmax(norm, sum);
    }
    return norm;
}

void sepg_(const int* lda, const int* ldb, const int* ldx, const int* mp, const int* np, double* h, double* r,
           double* t, double* s, double* work, double* x, int* ipvt, double* sep)
{
    sylvester::separationWithSolve(lda, ldb, ldx, mp, np, h, r, t, s, work, x, ipvt, sep, nullptr, 0);
}

}  // extern "C"

int sylvester::separationWithSolve(const int* lda, const int* ldb, const int* ldx, const int* mp, const int* np,
                                   double* h, double* r, double* t, double* s, double* work, double* x, int* ipvt,
                                   double* sep, double* y, int ldy)
{
    const int m = *mp, n = *np;
    const ColumnMajor X(x, *ldx);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= m; ++i) X(i, j) = 0.0;

    static const int estimation = 1, plain = 0;
    int info = 0;
    const sylvester::ReducedEquation equation{lda, ldb, ldx, mp, np, h, r, t, s, x};
    sylvester::blockSolve(equation, work, ipvt, &estimation, &info, {true, true, y, ldy});
    if (info != 0) {
        *sep = 0.0;
        return info;
    }
    const double scale = 1.0 / d1nrm_(ldx, mp, np, x);
    mscale_(ldx, mp, np, &scale, x);

    auto pertransposeAll = [&] {
        ktran_(lda, mp, h);
        ktran_(lda, mp, t);
        ktran_(ldb, np, r);
        ktran_(ldb, np, s);
    };
    pertransposeAll();
    // Reverse X in both directions: X(i, j) and X(m + 1 − i, n + 1 − j) exchange places.
    for (int j = 1; j <= n / 2; ++j) {
        double* left = X.column(j);
        double* right = X.column(n + 1 - j);
        for (int i = 0; i < m; ++i) std::swap(left[i], right[m - 1 - i]);
    }
    if (n % 2 == 1) std::reverse(X.column(n / 2 + 1), X.column(n / 2 + 1) + m);
    sylvester::blockSolve(equation, work, ipvt, &plain, &info, {true, true, nullptr, 0, y != nullptr});
    pertransposeAll();
    *sep = info != 0 ? 0.0 : d1nrm_(ldx, mp, np, x);
    return 0;
}
