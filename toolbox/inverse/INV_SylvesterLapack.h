// The LAPACK routines of the Sylvester package's reductions: Householder panels, the
// Hessenberg–triangular and Hessenberg reductions, the QZ and QR iterations, and the
// symmetric tridiagonal eigen-decomposition for pencils whose second matrix is the identity.
#ifndef INVERSE_INV_SYLVESTERLAPACK_H
#define INVERSE_INV_SYLVESTERLAPACK_H

#include <cstddef>

extern "C" {
// Binds C++ callers to Fortran symbols, so scalars go by pointer, matrices are column-major with a
// leading dimension, and each character argument has a matching size_t length at the end of the
// list. The compiler cannot check these signatures against the library, so a wrong order or a
// dropped length only shows at run time. The routines chain through their arrays: one leaves
// reflectors or a reduced form in place, and the next reads them.
void dgeqr2_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, int* info);
void dlarft_(const char* direct, const char* storev, const int* n, const int* k, const double* v, const int* ldv,
             const double* tau, double* t, const int* ldt, size_t, size_t);
// Takes the same direct, storev, V and k that dlarft_ used to build T; a mismatch applies a
// different transformation.
void dlarfb_(const char* side, const char* trans, const char* direct, const char* storev, const int* m,
             const int* n, const int* k, const double* v, const int* ldv, const double* t, const int* ldt, double* c,
             const int* ldc, double* work, const int* ldwork, size_t, size_t, size_t, size_t);
// B must already be upper triangular, so its QR factorization, also applied to A, comes first.
void dgghrd_(const char* compq, const char* compz, const int* n, const int* ilo, const int* ihi, double* a,
             const int* lda, double* b, const int* ldb, double* q, const int* ldq, double* z, const int* ldz, int* info,
             size_t, size_t);
void dgghd3_(const char* compq, const char* compz, const int* n, const int* ilo, const int* ihi, double* a,
             const int* lda, double* b, const int* ldb, double* q, const int* ldq, double* z, const int* ldz,
             double* work, const int* lwork, int* info, size_t, size_t);
// rec is the recursion depth of the aggressive deflation, 0 for an outside call.
void dlaqz0_(const char* wants, const char* wantq, const char* wantz, const int* n, const int* ilo, const int* ihi,
             double* a, const int* lda, double* b, const int* ldb, double* alphar, double* alphai, double* beta,
             double* q, const int* ldq, double* z, const int* ldz, double* work, const int* lwork, const int* rec,
             int* info, size_t, size_t, size_t);
void dhgeqz_(const char* job, const char* compq, const char* compz, const int* n, const int* ilo, const int* ihi,
             double* h, const int* ldh, double* t, const int* ldt, double* alphar, double* alphai, double* beta,
             double* q, const int* ldq, double* z, const int* ldz, double* work, const int* lwork, int* info, size_t,
             size_t, size_t);
void dgehrd_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
// Overwrites the reflectors dgehrd_ left in a with Q, so the Hessenberg matrix must be copied out
// first.
void dorghr_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda, const double* tau,
             double* work, const int* lwork, int* info);
// With compz 'V', z must hold that Q on entry to receive the Schur vectors of the unreduced
// matrix.
void dhseqr_(const char* job, const char* compz, const int* n, const int* ilo, const int* ihi, double* h,
             const int* ldh, double* wr, double* wi, double* z, const int* ldz, double* work, const int* lwork,
             int* info, size_t, size_t);
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info, size_t);
void dorgtr_(const char* uplo, const int* n, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info, size_t);
// With compz 'V', z enters holding dorgtr_'s Q; e is destroyed.
void dstedc_(const char* compz, const int* n, double* d, double* e, double* z, const int* ldz, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, size_t);
}

#endif
