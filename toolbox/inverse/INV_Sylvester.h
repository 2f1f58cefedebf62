// The generalized Sylvester-equation package: A·X·Bᵀ + C·X·Dᵀ = E by the Hessenberg–Schur
// method (QZ reduction of both pencils, block back substitution, transformation back).
//
// Conventions of a numerical library: every argument, scalars included, by address; 32-bit
// integers and doubles; column-major arrays with explicit leading dimensions, indexed from 1
// in the comments below; all work storage comes from the caller; nothing is allocated, no
// state is kept and failures are reported only through an integer status.
#ifndef INVERSE_INV_SYLVESTER_H
#define INVERSE_INV_SYLVESTER_H

extern "C" {

/// Solves A·X·Bᵀ + C·X·Dᵀ = E (A, C m×m; B, D n×n; E m×n) in place in e. status on entry:
/// nonzero asks for the reciprocal condition estimate rcond. On return: 0 solved, 1 the QZ
/// iteration on (D, B) failed, 2 a singular block system, 3 (estimate only) negligible rcond.
/// work: sylgWorkLength(m, n, estimate) doubles; iwork: 2m integers.
void sylg_(const int* lda, const int* ldb, const int* lde, const int* m, const int* n, double* a, double* b,
           double* c, double* d, double* e, double* work, int* iwork, int* status, double* rcond);

/// X(1:r, j) := Q(1:r, 1:k)·X(1:k, j) for j = 1 … cols, through w (r entries).
void mulb_(const int* ldq, const int* ldx, const int* r, const int* k, const int* cols, const double* q, double* x,
           double* w);
/// X(i, 1:r) := X(i, 1:k)·Q(1:k, 1:r) for i = 1 … rows, through w (r entries).
void mula_(const int* ldx, const int* ldq, const int* rows, const int* k, const int* r, double* x, const double* q,
           double* w);
/// Transposes the r×r array z in place.
void trnata_(const int* ld, const int* r, double* z);

/// QZ reduction of the pencil (A, B) of order n: Hessenberg–triangular form, QZ iteration,
/// standardisation of the 2×2 blocks. job: tens digit for Q, ones digit for Z (2: set up
/// as identity and accumulate, 0: untouched). After all three Qᵀ·A₀·Z = A, Qᵀ·B₀·Z = B.
void qzhesg_(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
             const int* ilo, const int* ihi, const int* job);
/// ierr: 0, or the last row of the block that needed more than 50 sweeps. Leaves the
/// zero tolerance EPSB of B in B(n, 1) for n > 1.
void qzitg_(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
            const int* ilo, const int* ihi, const double* eps1, const int* job, int* ierr);
/// Generalized eigenvalues (alfr + i·alfi) / beta, beta ≥ 0; 2×2 blocks remain only for
/// complex-conjugate pairs.
void qzvalg_(const int* nm, const int* ldqz, const int* n, double* a, double* b, double* q, double* z,
             double* alfr, double* alfi, double* beta, const int* job);
/// Machine constants of IEEE double arithmetic, selector 1 … 5; any other selector ends
/// the process with status 1.
double d1mach_(const int* selector);

/// Solves H·Y·Rᵀ + T·Y·Sᵀ = F in place (H Hessenberg, T and R triangular, S quasi-
/// triangular). job 0 plain, 1 estimation mode. info: 0 or the last column of the
/// numerically singular block. work: m(2m+7) doubles, ipvt: 2m integers.
void bkhs2_(const int* lda, const int* ldb, const int* lde, const int* m, const int* n, const double* h,
            const double* r, const double* t, const double* s, double* f, double* work, int* ipvt, const int* job,
            int* info);
/// LINPACK DGECO, DGEFA and DGESL (job 0) on packed band columns with nl subdiagonals.
void hsco_(double* k, const int* n, int* ipvt, double* rcond, double* z, const int* nl);
void hsfa_(double* k, const int* n, int* ipvt, int* info, const int* nl);
void hssl_(const double* k, const int* n, const int* ipvt, double* b, const int* nl);

/// Estimate of the 1-norm of the inverse of the reduced operator; 0 for a singular block.
void sepg_(const int* lda, const int* ldb, const int* ldx, const int* m, const int* n, double* h, double* r,
           double* t, double* s, double* work, double* x, int* ipvt, double* sep);
/// Reflects the r×r upper Hessenberg g in its anti-diagonal.
void ktran_(const int* ld, const int* r, double* g);
/// G(1:rows, 1:cols) := alpha·G.
void mscale_(const int* ld, const int* rows, const int* cols, const double* alpha, double* g);
/// The matrix 1-norm of G(1:rows, 1:cols); 0 for cols < 1.
double d1nrm_(const int* ld, const int* rows, const int* cols, const double* g);

/// Generalized continuous-time Lyapunov equation A·X·Cᵀ + C·X·Aᵀ = E and discrete-time
/// (Stein) equation C·X·Cᵀ − A·X·Aᵀ = E for symmetric E (m×m), X overwriting e. work:
/// 2m² + 3m doubles. status and rcond as for sylg_; a requested estimate for m < 1 gives
/// status 3 and rcond 0.
void sylgc_(const int* lda, const int* lde, const int* m, double* a, double* c, double* e, double* work, int* status,
            double* rcond);
void sylgd_(const int* lda, const int* lde, const int* m, double* a, double* c, double* e, double* work, int* status,
            double* rcond);
/// Separation estimates of the reduced one-pencil equations (x an m×m trial array).
void sepgc_(const int* lda, const int* ldx, const int* m, double* a, double* c, double* x, double* sep);
void sepgd_(const int* lda, const int* ldx, const int* m, double* a, double* c, double* x, double* sep);
/// Block solution of S·Y·Tᵀ + T·Y·Sᵀ = F (continuous) and T·Y·Tᵀ − S·Y·Sᵀ = F (discrete) for
/// symmetric F, S quasi-triangular and T triangular; job 0 plain, 1 estimation mode;
/// info 0 or the last column of the numerically singular block.
void bkcon_(const int* lda, const int* lde, const int* m, const double* a, const double* c, double* e,
            const int* job, int* info);
void bkdis_(const int* lda, const int* lde, const int* m, const double* a, const double* c, double* e,
            const int* job, int* info);
/// E := Qᵀ·E·Q for symmetric E, through w (m entries).
void mqfwo_(const int* lde, const int* ldq, const int* m, double* e, const double* q, double* w);

/// LINPACK DGECO, DGEFA and DGESL (job 0: A·x = b, nonzero: Aᵀ·x = b).
void dgeco_(double* a, const int* lda, const int* n, int* ipvt, double* rcond, double* z);
void dgefamod_(double* a, const int* lda, const int* n, int* ipvt, int* info);
void dgeslmod_(const double* a, const int* lda, const int* n, const int* ipvt, double* b, const int* job);

/// LINPACK DSVDC: x (n×p) = U·diag(s)·Vᵀ; s has min(n + 1, p) entries, e p, work n. job ab:
/// a = 0 no U, 1 all n left vectors, ≥ 2 the first min(n, p); b ≠ 0 the right vectors in V.
/// info 0, or the index of a singular value not found within 30 iterations.
void dsvdc_(double* x, const int* ldx, const int* n, const int* p, double* s, double* e, double* u, const int* ldu,
            double* v, const int* ldv, double* work, const int* job, int* info);

}  // extern "C"

/// Doubles of work that sylg_ needs for orders m (of A, C) and n (of B, D).
long sylgWorkLength(int m, int n, bool estimate);

#endif
