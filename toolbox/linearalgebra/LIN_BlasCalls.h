// The BLAS and LAPACK routines that the toolbox's dense kernels call, each run on the
// thread count of LIN_BlasThreads.h for its size. Same arguments as the Fortran routine of
// the name without the prefix (every argument by address, 32-bit integers, column-major
// matrices, one hidden length per character argument at the end); the routine's own
// errors and results are unchanged.
#ifndef LINEARALGEBRA_LIN_BLASCALLS_H
#define LINEARALGEBRA_LIN_BLASCALLS_H

#include <cstddef>

// Level 2 and 3 BLAS.
void lin_dgemm(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
               const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
               const int* ldc, std::size_t, std::size_t);
// A row-major block is seen here as its transpose. To multiply a row-major 2 x 3 matrix by x, pass
// m = 3, n = 2, lda = 3 and trans "T".
void lin_dgemv(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
               const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t);
// One triangle of c is written; a caller that needs the full matrix must mirror it. For row-major
// storage, uplo "U" means the lower triangle.
void lin_dsyrk(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
               const int* lda, const double* beta, double* c, const int* ldc, std::size_t, std::size_t);
// Here a is the symmetric factor, and side tells whether it stands left or right of b.
void lin_dsymm(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
               const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc,
               std::size_t, std::size_t);
// The triangle not named by uplo is not read, so it may hold anything.
void lin_dsymv(const char* uplo, const int* n, const double* alpha, const double* a, const int* lda, const double* x,
               const int* incx, const double* beta, double* y, const int* incy, std::size_t);
// Updates a in place, again in one triangle.
void lin_dsyr(const char* uplo, const int* n, const double* alpha, const double* x, const int* incx, double* a,
              const int* lda, std::size_t);
// The solution replaces b. A zero on the diagonal of a is not detected, so singularity must be
// ruled out beforehand.
void lin_dtrsm(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t,
               std::size_t, std::size_t, std::size_t);
// The product replaces b, so keep a copy if the factor is needed later.
void lin_dtrmm(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
               const double* alpha, const double* a, const int* lda, double* b, const int* ldb, std::size_t,
               std::size_t, std::size_t, std::size_t);

// LAPACK.
void lin_dgetrf(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Expects a and ipiv as lin_dgetrf left them, and only after it reported info = 0. Its pivots
// count from 1, unlike those of Ludcmp.
void lin_dgetri(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
// The inverse replaces the triangle it was computed from.
void lin_dtrtri(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info, std::size_t,
                std::size_t);
// Eigenvalues come in ascending order, the opposite of the singular values from lin_dgesvd.
void lin_dsyev(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
               const int* lwork, int* info, std::size_t, std::size_t);
// Both a and b are overwritten, and b must be positive definite.
void lin_dsygv(const int* itype, const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* b,
               const int* ldb, double* w, double* work, const int* lwork, int* info, std::size_t, std::size_t);
// The contents of a are destroyed. With job "N" the vector arrays are not used, but their leading
// dimensions must still be at least 1, as svd_lapack passes them.
void lin_dgesvd(const char* jobu, const char* jobvt, const int* m, const int* n, double* a, const int* lda, double* s,
                double* u, const int* ldu, double* vt, const int* ldvt, double* work, const int* lwork, int* info,
                std::size_t, std::size_t);
// A non-zero result moves the eigenvalue wr + i*wi to the top left of the Schur form.
typedef int (*lin_dgees_select_t)(const double* wr, const double* wi);
// With sort "N" the select function is not called.
void lin_dgees(const char* jobvs, const char* sort, lin_dgees_select_t select, const int* n, double* a, const int* lda,
               int* sdim, double* wr, double* wi, double* vs, const int* ldvs, double* work, const int* lwork,
               int* bwork, int* info, std::size_t, std::size_t);

#endif
