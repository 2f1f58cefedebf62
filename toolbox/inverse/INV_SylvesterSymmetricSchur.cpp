// The generalized real Schur form of a pencil (D, I) with D symmetric, such as the temporal
// operator μΔᵀΔ of the spatio-temporal estimate beside the identity: Qᵀ·D·Z = Λ diagonal and
// Qᵀ·I·Z = I with Q = Z the orthonormal eigenvectors of D. A tridiagonal D goes to LAPACK's
// divide and conquer (dstedc) directly, any other through dsytrd and dorgtr first. The QZ
// iteration of a general pencil is in INV_SylvesterQZ.cpp.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"
#include "toolbox/inverse/INV_SylvesterLapack.h"

#include <algorithm>
#include <climits>
#include <cmath>

using sylvester::ColumnMajor;

namespace {

bool symmetric(const ColumnMajor& D, int n)
{
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i)
            if (!(D(i, j) == D(j, i))) return false;
    return true;
}

bool tridiagonal(const ColumnMajor& D, int n)
{
    for (int j = 1; j <= n; ++j)
        for (int i = j + 2; i <= n; ++i)
            if (D(i, j) != 0.0) return false;
    return true;
}

int clamped(long length) { return static_cast<int>(std::min<long>(length, INT_MAX)); }

/// Doubles and integers that dstedc asks for at order n (its query).
void dstedcNeeds(int n, long& doubles, long& integers)
{
    int query = -1, info = 0, iwanted = 0;
    double wanted = 0.0, none = 0.0;
    dstedc_("I", &n, &none, &none, &none, &n, &wanted, &query, &iwanted, &query, &info, 1);
    doubles = static_cast<long>(wanted);
    integers = iwanted;
}

}  // namespace

int sylvester::symmetricSchur(const int* nm, const int* ldqz, const int* np, double* a, double* b, double* q,
                              double* z, double* alfr, double* alfi, double* beta, double* work, long lwork)
{
    const int n = *np, lda = *nm, ldq = *ldqz;
    const ColumnMajor D(a, lda), B(b, lda), Q(q, ldq), Z(z, ldq);
    if (n < 4 || !isIdentity(B, n) || !symmetric(D, n)) return -1;
    const bool band = tridiagonal(D, n);
    long doubles = 0, integers = 0;
    dstedcNeeds(n, doubles, integers);
    const long square = static_cast<long>(n) * n;
    // B's storage holds the tridiagonal form (diagonal, off-diagonal, reflector factors) and
    // the integers of dstedc; a dense D needs room for the eigenvectors of its tridiagonal
    // form and their product with the reduction's transformation beside dstedc's work.
    const long bRoom = static_cast<long>(lda) * n - 3L * n;
    if (integers > 2 * bRoom || lwork < doubles + (band ? 0 : square)) return -1;
    double* diagonal = b;
    double* offDiagonal = b + n;
    double* tau = b + 2 * n;
    double* bRest = b + 3 * n;
    int* iwork = reinterpret_cast<int*>(bRest);
    int info = 0;

    double* vectors = a;  // eigenvectors of the tridiagonal form, leading dimension ldv
    int ldv = lda;
    if (band) {
        for (int i = 1; i <= n; ++i) {
            diagonal[i - 1] = D(i, i);
            if (i < n) offDiagonal[i - 1] = D(i + 1, i);
        }
    } else {
        const int lw = clamped(bRoom);
        dsytrd_("L", &n, a, &lda, diagonal, offDiagonal, tau, bRest, &lw, &info, 1);
        dorgtr_("L", &n, a, &lda, tau, bRest, &lw, &info, 1);
        vectors = work;
        ldv = n;
    }
    const int lw = clamped(band ? lwork : lwork - square), liw = clamped(2 * bRoom);
    dstedc_("I", &n, diagonal, offDiagonal, vectors, &ldv, band ? work : work + square, &lw, iwork, &liw, &info, 1);
    if (info != 0) {
        B.setIdentity(n);
        return info;
    }
    if (!band) {
        // D's eigenvectors: the transformation of dsytrd (in a) times those of the tridiagonal
        // form, formed after dstedc's work and moved into a.
        static const double unit = 1.0, nothing = 0.0;
        double* product = work + square;
        lin_dgemm("N", "N", &n, &n, &n, &unit, a, &lda, work, &n, &nothing, product, &n, 1, 1);
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) D(i, j) = product[static_cast<long>(j - 1) * n + i - 1];
    }
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) Q(i, j) = Z(i, j) = D(i, j);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) D(i, j) = i == j ? diagonal[i - 1] : 0.0;
    B.setIdentity(n);
    static const int epsilonSelector = 4, job = 22;
    B(n, 1) = d1mach_(&epsilonSelector);
    qzvalg_(nm, ldqz, np, a, b, q, z, alfr, alfi, beta, &job);
    return 0;
}
