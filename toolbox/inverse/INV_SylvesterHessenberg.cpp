// qzhesg_: a real pencil (A, B) to Hessenberg–triangular form with Q and Z accumulated.
// B is triangularized by Householder reflections, a panel of them at a time applied as one
// block reflector (LAPACK's dgeqr2, dlarft, dlarfb, with work of fixed size on the stack);
// A is then brought to Hessenberg form while B stays triangular by LAPACK's plane
// transformations: dgghd3 chases them in blocks when it is given the work it asks for,
// dgghrd one at a time otherwise. A B that is the identity stays the identity under the
// orthogonal similarity that brings A to Hessenberg form (LAPACK's dgehrd, Q = Z). The QZ
// iteration that follows is in INV_SylvesterQZ.cpp.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/inverse/INV_SylvesterKernels.h"
#include "toolbox/inverse/INV_SylvesterLapack.h"

#include <algorithm>
#include <climits>

using sylvester::ColumnMajor;

namespace {

constexpr int panelWidth = 32;  // reflectors per block reflector
constexpr int chunk = 256;      // rows or columns of a target matrix per dlarfb call

/// The block reflector I − V·T·Vᵀ of one panel (V unit lower trapezoidal, rows × width).
struct BlockReflector {
    const double* v;
    int ldv, rows, width;
    double t[panelWidth * panelWidth];
};

/// C(1:rows, 1:cols) := (I − V·T·Vᵀ)ᵀ·C, a chunk of columns at a time.
void applyFromLeft(const BlockReflector& h, double* c, int ldc, int cols)
{
    double work[chunk * panelWidth];
    static const int ldt = panelWidth, ldwork = chunk;
    for (int j0 = 0; j0 < cols; j0 += chunk) {
        const int w = std::min(chunk, cols - j0);
        dlarfb_("L", "T", "F", "C", &h.rows, &w, &h.width, h.v, &h.ldv, h.t, &ldt, c + static_cast<long>(j0) * ldc,
                &ldc, work, &ldwork, 1, 1, 1, 1);
    }
}

/// C(1:rows, 1:h.rows) := C·(I − V·T·Vᵀ), a chunk of rows at a time.
void applyFromRight(const BlockReflector& h, double* c, int ldc, int rows)
{
    double work[chunk * panelWidth];
    static const int ldt = panelWidth, ldwork = chunk;
    for (int i0 = 0; i0 < rows; i0 += chunk) {
        const int r = std::min(chunk, rows - i0);
        dlarfb_("R", "N", "F", "C", &r, &h.rows, &h.width, h.v, &h.ldv, h.t, &ldt, c + i0, &ldc, work, &ldwork, 1,
                1, 1, 1);
    }
}

/// A(lo:hi, lo:hi) to upper Hessenberg form by the orthogonal similarity of LAPACK's dgehrd,
/// its transformation formed in Q (which holds the identity) and copied into Z. false, with
/// nothing changed, when the work is short of the least the two routines need.
bool hessenbergBySimilarity(int n, int lo, int hi, const ColumnMajor& A, int lda, const ColumnMajor& Q,
                            const ColumnMajor& Z, int ldq, double* work, long lwork)
{
    if (lwork < 2L * n) return false;
    double* tau = work;
    double* rest = work + n;
    const int lw = static_cast<int>(std::min<long>(lwork - n, INT_MAX));
    int info = 0;
    dgehrd_(&n, &lo, &hi, A.column(1), &lda, tau, rest, &lw, &info);
    for (int j = lo; j < hi; ++j)
        for (int i = j + 2; i <= hi; ++i) {
            Q(i, j) = A(i, j);
            A(i, j) = 0.0;
        }
    dorghr_(&n, &lo, &hi, Q.column(1), &ldq, tau, rest, &lw, &info);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) Z(i, j) = Q(i, j);
    return true;
}

}  // namespace

void sylvester::hessenbergTriangular(const int* nm, const int* ldqz, const int* np, double* a, double* b, double* q,
                                     double* z, const int* ilo, const int* ihi, const int* job, double* work,
                                     long lwork)
{
    const int n = *np, lo = *ilo, hi = *ihi, lda = *nm, ldq = *ldqz;
    const ColumnMajor A(a, lda), B(b, lda), Q(q, ldq), Z(z, ldq);
    const bool wantQ = (*job / 10) % 10 == 2, wantZ = *job % 10 == 2;
    if (wantQ) Q.setIdentity(n);
    if (wantZ) Z.setIdentity(n);
    if (lo >= hi) return;
    const bool identityB = isIdentity(B, n);

    // B(lo:hi, lo:hi) to upper triangular form; the reflections reach the columns of B right
    // of each panel, all columns of A in rows lo … hi, and Q from the right.
    for (int l0 = lo; l0 < hi && !identityB; l0 += panelWidth) {
        BlockReflector h;
        h.v = &B(l0, l0);
        h.ldv = lda;
        h.rows = hi - l0 + 1;
        h.width = std::min(panelWidth, hi - l0);
        double tau[panelWidth], panelWork[panelWidth];
        int info = 0;
        dgeqr2_(&h.rows, &h.width, &B(l0, l0), &lda, tau, panelWork, &info);
        // Columns already zero below the diagonal need no reflection (dgeqr2 gives them
        // τ = 0): a panel of them is skipped, as B = I is skipped whole.
        if (std::all_of(tau, tau + h.width, [](double x) { return x == 0.0; })) continue;
        static const int ldt = panelWidth;
        dlarft_("F", "C", &h.rows, &h.width, h.v, &h.ldv, tau, h.t, &ldt, 1, 1);
        applyFromLeft(h, &B(l0, l0 + h.width), lda, n - (l0 + h.width) + 1);
        applyFromLeft(h, &A(l0, 1), lda, n);
        if (wantQ) applyFromRight(h, &Q(1, l0), ldq, n);
        for (int j = l0; j < l0 + h.width; ++j)
            for (int i = j + 1; i <= hi; ++i) B(i, j) = 0.0;
    }

    // A to upper Hessenberg form, B kept triangular: in blocks when the work holds what
    // dgghd3 asks for (with less it may write past it), else one transformation at a time.
    // An A that has the form already (a tridiagonal temporal operator, say) is left as it
    // is: LAPACK would chase a plane rotation through full rows for every zero.
    bool hessenberg = true;
    for (int j = lo; j <= hi - 2 && hessenberg; ++j)
        for (int i = j + 2; i <= hi; ++i)
            if (A(i, j) != 0.0) {
                hessenberg = false;
                break;
            }
    if (hessenberg) return;
    if (identityB && wantQ && wantZ && hessenbergBySimilarity(n, lo, hi, A, lda, Q, Z, ldq, work, lwork)) return;
    const char* compq = wantQ ? "V" : "N";
    const char* compz = wantZ ? "V" : "N";
    int info = 0, query = -1;
    double wanted = 0.0;
    dgghd3_(compq, compz, np, ilo, ihi, a, &lda, b, &lda, q, &ldq, z, &ldq, &wanted, &query, &info, 1, 1);
    if (lwork >= wanted && wanted <= INT_MAX) {
        const int lw = static_cast<int>(std::min<long>(lwork, INT_MAX));
        dgghd3_(compq, compz, np, ilo, ihi, a, &lda, b, &lda, q, &ldq, z, &ldq, work, &lw, &info, 1, 1);
    } else {
        dgghrd_(compq, compz, np, ilo, ihi, a, &lda, b, &lda, q, &ldq, z, &ldq, &info, 1, 1);
    }
}

extern "C" void qzhesg_(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
                        const int* ilo, const int* ihi, const int* job)
{
    sylvester::hessenbergTriangular(nm, ldqz, n, a, b, q, z, ilo, ihi, job, nullptr, 0);
}
