// Internals of the Sylvester package: 1-based column-major access, the BLAS routines it
// calls, and the machine-constant failure.
#ifndef INVERSE_INV_SYLVESTERKERNELS_H
#define INVERSE_INV_SYLVESTERKERNELS_H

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
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb, size_t, size_t, size_t,
            size_t);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, size_t, size_t);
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

/// Writes "invalid argument: INV_D1Mach(<selector>)" to standard error and ends the
/// process with status 1.
[[noreturn]] void invalidMachineSelector(long selector);

/// qzhesg_ with lwork doubles of work (none of them overlapping the arrays; lwork < 1 for
/// none): with what LAPACK's dgghd3 asks for (6·n times its block size) the reduction of A
/// runs in blocks of plane transformations.
void hessenbergTriangular(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
                          const int* ilo, const int* ihi, const int* job, double* work, long lwork);

/// The pencil (A, B) of order n to generalized real Schur form with Q and Z set up and
/// accumulated (job 22 over rows 1 … n, machine precision): qzhesg_ (with the given work),
/// qzitg_ and, when the iteration converged, qzvalg_. Returns qzitg_'s ierr.
int generalizedSchur(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
                     double* alfr, double* alfi, double* beta, double* work, long lwork);

/// bkhs2_; with testBlocks false in plain mode, the block systems are factored and solved
/// without their condition estimate and test, for systems known to pass it (the estimation
/// mode of sepg_ factored and tested the very same ones). Estimation mode always tests.
void blockSolve(const int* lda, const int* ldb, const int* lde, const int* m, const int* n, const double* h,
                const double* r, const double* t, const double* s, double* f, double* work, int* ipvt, const int* job,
                int* info, bool testBlocks);

/// Whether x is negligible against 1 in double arithmetic.
inline bool negligible(double x)
{
    volatile double sum = 1.0 + x;
    return sum == 1.0;
}

}  // namespace sylvester

#endif
