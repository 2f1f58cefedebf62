// Each wrapper estimates the floating-point operations of its call from the sizes (the
// leading terms of the usual counts), runs the routine on the thread count the rule gives
// for that many, and puts the previous count back.
#include "toolbox/linearalgebra/LIN_BlasCalls.h"

#include "toolbox/linearalgebra/LIN_BlasThreads.h"
#include "toolbox/linearalgebra/LIN_LapackEntry.h"

namespace {

// Fortran accepts either case for its option letters and looks at the first character, so the
// estimates do the same.
bool leftSide(const char* side) { return *side == 'L' || *side == 'l'; }
// Fits the routines whose job letter is V or N; dgesvd uses other letters and is tested separately
// below.
bool withVectors(const char* job) { return *job == 'V' || *job == 'v'; }

}  // namespace

void lin_dgemm(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
               const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
               const int* ldc, std::size_t la, std::size_t lb)
{
    // The scope must be a named object: it lives until the function returns, so the count is
    // restored after the routine has finished. An unnamed temporary would end at its own
    // semicolon, before the call.
    const LIN_BlasThreadScope threads(lin_gemm_flops(*m, *n, *k));
    dgemm_(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, la, lb);
}

void lin_dgemv(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
               const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t lt)
{
    // One multiplication and one addition per matrix element. The leading 2.0 also makes the whole
    // product double, so large sizes cannot overflow an int.
    const LIN_BlasThreadScope threads(2.0 * *m * *n);
    dgemv_(trans, m, n, alpha, a, lda, x, incx, beta, y, incy, lt);
}

void lin_dsyrk(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
               const int* lda, const double* beta, double* c, const int* ldc, std::size_t lu, std::size_t lt)
{
    // Half the cost of a general product of the same sizes, because one triangle of c is computed.
    // The cast comes first: 2000 * 2000 * 2000 is 8e9, beyond a 32-bit int.
    const LIN_BlasThreadScope threads(double(*n) * *n * *k);
    dsyrk_(uplo, trans, n, k, alpha, a, lda, beta, c, ldc, lu, lt);
}

void lin_dsymm(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
               const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc,
               std::size_t ls, std::size_t lu)
{
    // The symmetric matrix has order m on the left and n on the right, and that order is the inner
    // dimension of the product. With m = 100 and n = 10, side L counts as 100 x 10 x 100, side R
    // as 100 x 10 x 10.
    const LIN_BlasThreadScope threads(lin_gemm_flops(*m, *n, leftSide(side) ? *m : *n));
    dsymm_(side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc, ls, lu);
}

void lin_dsymv(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda, const double* x,
               const int* incx, const double* beta, double* y, const int* incy, std::size_t lu)
{
    // Although one triangle is stored, each off-diagonal element is used twice, so the count is
    // that of a full n x n product.
    const LIN_BlasThreadScope threads(2.0 * *n * *n);
    dsymv_(uplo, n, alpha, a, lda, x, incx, beta, y, incy, lu);
}

void lin_dsyr(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, double* a,
              const int* lda, std::size_t lu)
{
    // About n * n / 2 elements of one triangle are updated, with two operations each.
    const LIN_BlasThreadScope threads(double(*n) * *n);
    dsyr_(uplo, n, alpha, x, incx, a, lda, lu);
}

void lin_dtrsm(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t ls,
               std::size_t lu, std::size_t lt, std::size_t ld)
{
    // The triangle's order is m on the left and n on the right. For m = 100 and n = 10 that gives
    // 1e5 operations on the left but 1e4 on the right.
    const LIN_BlasThreadScope threads(double(*m) * *n * (leftSide(side) ? *m : *n));
    dtrsm_(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb, ls, lu, lt, ld);
}

void lin_dtrmm(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t ls,
               std::size_t lu, std::size_t lt, std::size_t ld)
{
    // Multiplying by a triangle costs as much as solving with it, hence the same estimate as for
    // lin_dtrsm.
    const LIN_BlasThreadScope threads(double(*m) * *n * (leftSide(side) ? *m : *n));
    dtrmm_(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb, ls, lu, lt, ld);
}

void lin_dgetrf(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info)
{
    // The estimate takes both dimensions, since the factored matrix may be rectangular.
    const LIN_BlasThreadScope threads(lin_getrf_flops(*m, *n));
    dgetrf_(m, n, a, lda, ipiv, info);
}

void lin_dgetri(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info)
{
    // A workspace query does no arithmetic.
    const LIN_BlasThreadScope threads(*lwork == -1 ? 0.0 : 4.0 / 3.0 * *n * *n * *n);
    dgetri_(n, a, lda, ipiv, work, lwork, info);
}

void lin_dtrtri(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info, std::size_t lu,
                std::size_t ld)
{
    // A triangular inverse costs a quarter of what lin_dgetri is charged for the same n.
    const LIN_BlasThreadScope threads(double(*n) * *n * *n / 3.0);
    dtrtri_(uplo, diag, n, a, lda, info, lu, ld);
}

void lin_dsyev(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
               const int* lwork, int* info, std::size_t lj, std::size_t lu)
{
    const double cube = double(*n) * *n * *n;
    // Eigenvectors dominate the cost: for n = 1000 the estimate is 9e9 operations with them and
    // about 1.3e9 without. A workspace query, lwork of -1, counts as zero whatever n is.
    const LIN_BlasThreadScope threads(*lwork == -1 ? 0.0 : (withVectors(jobz) ? 9.0 : 4.0 / 3.0) * cube);
    dsyev_(jobz, uplo, n, a, lda, w, work, lwork, info, lj, lu);
}

void lin_dsygv(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* b,
               const int* ldb, double* w, double* work, const int* lwork, int* info, std::size_t lj, std::size_t lu)
{
    // Cholesky factor of B, reduction to standard form, symmetric eigenproblem.
    const double cube = double(*n) * *n * *n;
    // Both factors exceed those of lin_dsyev, because the factorization and the reduction come on
    // top of the eigenproblem.
    const LIN_BlasThreadScope threads(*lwork == -1 ? 0.0 : (withVectors(jobz) ? 11.0 : 3.0) * cube);
    dsygv_(itype, jobz, uplo, n, a, lda, b, ldb, w, work, lwork, info, lj, lu);
}

void lin_dgesvd(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
                double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info,
                std::size_t lu, std::size_t lv)
{
    // Bidiagonalisation, 4 m n^2 for m >= n, and about as much again when vectors are formed.
    const double tall = *m > *n ? *m : *n, wide = *m > *n ? *n : *m;
    // Every letter but N asks for vectors here, whether all of them, the leading ones or those
    // written over a.
    const bool vectors = *jobu != 'N' && *jobu != 'n';
    const bool vectorsT = *jobvt != 'N' && *jobvt != 'n';
    // Sorting the dimensions first gives a matrix and its transpose the same estimate, which
    // matters as svd_lapack passes the transpose. A 300 x 100 matrix counts 1.2e7 operations, or
    // 2.4e7 with vectors on either side.
    const double flops = 4.0 * tall * wide * wide * (1.0 + (vectors || vectorsT ? 1.0 : 0.0));
    const LIN_BlasThreadScope threads(*lwork == -1 ? 0.0 : flops);
    dgesvd_(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info, lu, lv);
}

void lin_dgees(const char* jobvs, const char* sort, lin_dgees_select_t select, const int* n, double* a, const int* lda,
               int* sdim, double* wr, double* wi, double* vs, const int* ldvs, double* work, const int* lwork,
               int* bwork, int* info, std::size_t lj, std::size_t ls)
{
    // Hessenberg reduction and QR iteration: about 10 n^3, 25 n^3 with the Schur vectors.
    const double cube = double(*n) * *n * *n;
    // The iteration count depends on the matrix, so these factors are typical values; they affect
    // the thread count and not the result.
    const LIN_BlasThreadScope threads(*lwork == -1 ? 0.0 : (withVectors(jobvs) ? 25.0 : 10.0) * cube);
    dgees_(jobvs, sort, select, n, a, lda, sdim, wr, wi, vs, ldvs, work, lwork, bwork, info, lj, ls);
}
