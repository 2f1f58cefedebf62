// Internals of the Sylvester package: 1-based column-major access, the vector BLAS routines
// it calls (its matrix products go through LIN_BlasCalls.h), and the machine-constant failure.
#ifndef INVERSE_INV_SYLVESTERKERNELS_H
#define INVERSE_INV_SYLVESTERKERNELS_H

#include "toolbox/linearalgebra/LIN_BlasCalls.h"

#include <cstddef>

extern "C" {
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
double dasum_(const int* n, const double* x, const int* incx);
int idamax_(const int* n, const double* x, const int* incx);
double dnrm2_(const int* n, const double* x, const int* incx);
void drot_(const int* n, double* x, const int* incx, double* y, const int* incy, const double* c, const double* s);
void drotg_(double* a, double* b, double* c, double* s);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
void dtrmv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a, const int* lda,
            double* x, const int* incx, size_t, size_t, size_t);
}

namespace sylvester {

/// A column-major array with leading dimension ld, addressed (i, j) from 1.
class ColumnMajor {
public:
    ColumnMajor(double* data, int ld) : m_data(data), m_ld(ld) {}
    double& operator()(int i, int j) const
    {
        return m_data[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * m_ld];
    }
    double* column(int j) const { return &(*this)(1, j); }
    void setIdentity(int n) const
    {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) (*this)(i, j) = i == j ? 1.0 : 0.0;
    }

private:
    double* m_data;
    int m_ld;
};

/// Whether G(1:n, 1:n) is exactly the identity.
inline bool isIdentity(const ColumnMajor& G, int n)
{
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i)
            if (G(i, j) != (i == j ? 1.0 : 0.0)) return false;
    return true;
}

/// Writes "invalid argument: INV_D1Mach(<selector>)" to standard error and ends the
/// process with status 1.
[[noreturn]] void invalidMachineSelector(long selector);

/// qzhesg_ with lwork doubles of work (none of them overlapping the arrays; lwork < 1 for
/// none): with what LAPACK's dgghd3 asks for (6·n times its block size) the reduction of A
/// runs in blocks of plane transformations; a B that is the identity keeps it, and Q = Z
/// (with 2n doubles of work at least).
void hessenbergTriangular(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
                          const int* ilo, const int* ihi, const int* job, double* work, long lwork);

/// The pencil (A, B) of order n to generalized real Schur form with Q and Z set up and
/// accumulated (job 22 over rows 1 … n): qzhesg_ with the given work, the QZ iteration and,
/// when it converged, qzvalg_. The iteration is LAPACK's when the work holds at least n
/// doubles (dlaqz0 with what it asks for, dhgeqz otherwise, dhseqr for B = I), else qzitg_'s
/// with machine precision; EPSB is left in B(n, 1) as qzitg_ leaves it. Returns 0, or
/// nonzero when the iteration did not converge.
int generalizedSchur(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
                     double* alfr, double* alfi, double* beta, double* work, long lwork);

/// The pencil (D, I) with D exactly symmetric (order n ≥ 4) to the form (Λ, I), Λ diagonal,
/// with Q = Z the eigenvectors of D (LAPACK's dstedc, after dsytrd for a D that is not
/// tridiagonal); B(n, 1) holds EPSB, and alfr, alfi, beta are filled, as after
/// generalizedSchur. The work may hold q, z and the eigenvalue parts: they are written last.
/// Returns 0; a positive value when the iteration failed (D is lost); -1, with nothing
/// changed, when the pencil lacks the form or the work is shorter than the decomposition
/// needs (about n² doubles for a tridiagonal D, 2n² for another).
int symmetricSchur(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
                   double* alfr, double* alfi, double* beta, double* work, long lwork);

/// The reduced equation H·Y·Rᵀ + T·Y·Sᵀ = F of bkhs2_ that blockSolve solves in place:
/// H (upper Hessenberg) and T (upper triangular) of order m, leading dimension lda; R and S
/// of order n, leading dimension ldb; F (m x n, leading dimension lde) becomes Y. Column-
/// major, 1-based. None of it is owned; h and t may be transposed in place during the
/// sweep (see BlockSolveMode) and are restored.
struct ReducedEquation {
    const int* lda;
    const int* ldb;
    const int* lde;
    const int* m;
    const int* n;
    double* h;
    const double* r;
    double* t;
    const double* s;
    double* f;
};

/// How blockSolve works. With testBlocks false in plain mode, the block systems are factored
/// and solved without their condition estimate and test, for systems known to pass it (the
/// estimation mode of sepg_ factored and tested the very same ones); estimation mode always
/// tests. With mayTranspose, h and t may be transposed in place during the sweep; from order
/// sweepInSegmentsFrom on the sweep then builds the band systems from rows, and with
/// allInSegments it solves every one of them in segments, in sweepWorkInSegments(m) doubles
/// of work. With second (leading dimension ldSecond, not owned), a second right-hand side is
/// solved in plain mode in the same sweep with the same factors; this needs mayTranspose,
/// m ≥ sweepInSegmentsFrom and implies allInSegments.
struct BlockSolveMode {
    bool testBlocks;
    bool mayTranspose;
    double* second = nullptr;
    int ldSecond = 0;
    bool allInSegments = false;
};

/// bkhs2_ (work, ipvt, job and info as there) in the given mode.
void blockSolve(const ReducedEquation& equation, double* work, int* ipvt, const int* job, int* info,
                const BlockSolveMode& mode);
constexpr int sweepInSegmentsFrom = 48;
long sweepWorkInSegments(int m);

/// sepg_, its first solve solving the reduced equation for y as well (F on entry, leading
/// dimension ldy; blockSolve's second right-hand side, with its needs) when y is given; both
/// solves then work in sweepWorkInSegments(m) doubles. Returns 0, or the block solver's info
/// when that first solve met a singular system (sep is then 0 and y partly solved).
int separationWithSolve(const int* lda, const int* ldb, const int* ldx, const int* m, const int* n, double* h,
                        double* r, double* t, double* s, double* work, double* x, int* ipvt, double* sep, double* y,
                        int ldy);

/// Whether x is negligible against 1 in double arithmetic.
inline bool negligible(double x)
{
    volatile double sum = 1.0 + x;
    return sum == 1.0;
}

}  // namespace sylvester

#endif
