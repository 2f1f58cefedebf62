// Routines of the older FEM program that sit beside the FEM kernel: keyword searches over
// 80-column setting lines, work-array pointers and small list helpers, the two random
// generators and small numerics, direct-access files of the QORVEN unit table and the
// readers of the Morvak file list, input file and tolerance file.
//
// Calling convention as in the kernel (FEK_SharedRecords.h): every argument by address,
// INTEGER int32_t, REAL*8 double, logical int32_t, text arguments blank-padded with their
// lengths after the explicit arguments. A routine that cannot go on ends the process
// through the kernel's stop (status 1, 2 for a malformed number).
#ifndef FEM_LEGACY_FEL_LEGACY_H
#define FEM_LEGACY_FEL_LEGACY_H

#include <cstdint>

extern "C" {

// Keyword searches: the keyword (its first keylen characters) anywhere in columns
// col..80 of the line; the value in columns 1..col-1.
int32_t lsuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, int32_t* value,
               int32_t lineLength, int32_t keyLength);
int32_t chsuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, char* text,
                int32_t* length, int32_t lineLength, int32_t keyLength, int32_t textLength);
int32_t isuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, int32_t* value,
               int32_t lineLength, int32_t keyLength);
int32_t dsuch_(const char* line, const char* key, const int32_t* keylen, const int32_t* col, double* value,
               int32_t lineLength, int32_t keyLength);
void textae_(const char* text, int32_t* first, int32_t* last, int32_t* length, int32_t textLength);
void cmpvek_(const int32_t* a, const int32_t* b, const int32_t* n, int32_t* flag);

// Work-array pointers and list helpers.
int32_t memint_(const int32_t* n, int32_t* pos);
int32_t memdbl_(const int32_t* n, int32_t* pos);
int32_t meminn_(const char* name, char* names, int32_t* ptrs, const int32_t* maxpoi, const int32_t* n,
                int32_t* pos, int32_t nameLength, int32_t namesLength);
int32_t memdbn_(const char* name, char* names, int32_t* ptrs, const int32_t* maxpoi, const int32_t* n,
                int32_t* pos, int32_t nameLength, int32_t namesLength);
void umspeich_(double* out, const double* src, const int32_t* n, const int32_t* idx);
void elidop_(int32_t* list, int32_t* n);
void elmnul_(int32_t* list, int32_t* n);
void iasorf_(const int32_t* keys, int32_t* perm, const int32_t* n);
int32_t maxnum_(const int32_t* list, const int32_t* n);
void modnum_(const int32_t* list, int32_t* inv, const int32_t* n, const int32_t* unused);
void setmeg_(int32_t* list, const int32_t* n);
void crossp_(const double* a, const double* b, double* c, const int32_t* ndim);
void xyzdif_(const double* p, const double* q, double* d, const int32_t* n, const int32_t* stride);

// Random numbers, sorting and small numerics.
float ran2_(int32_t* seed);
double ranknu_(int32_t* seed);
void iswap_(int32_t* a, int32_t* b);
void averag_(const int32_t* n, double* buffer, const double* x, double* mean, double* movingMean,
             const int32_t* k);
double valint_(const double* yb, const double* ya, const double* xb, const double* xa, const double* x);
void difquo_(double* a, const double* b, const double* h, const int32_t* n);
void mat4x4_(const double* a, const double* b, double* p, const int32_t* n);
void indexx_(const int32_t* n, const double* arr, int32_t* indx);
double detang_(const double* y, const double* x);
void busort_(const double* key, int32_t* idx, const int32_t* lo, const int32_t* hi);
void gnsort_(const double* x, const double* y, int32_t* idx, const int32_t* n, const double* tol);

// Compact row storage built from the element list (kn(mxkn, nelem), nkn(nelem)).
void comsto_(int32_t* ia, int32_t* ja, const int32_t* nkn, const int32_t* kn, int32_t* work, const int32_t* nnode,
             const int32_t* nelem, const int32_t* mxkn, int32_t* nent, const int32_t* extra, const int32_t* space);
void comasy_(int32_t* ia, int32_t* ja, const int32_t* nkn, const int32_t* kn, int32_t* work, const int32_t* nnode,
             const int32_t* nelem, const int32_t* mxkn, int32_t* nent, const int32_t* extra, const int32_t* space);
void comsca_(const int32_t* kn, int32_t* head, int32_t* col, int32_t* next, const int32_t* nkn, const int32_t* nnode,
             const int32_t* nelem, const int32_t* mxkn, int32_t* nent, const int32_t* used, const int32_t* space);
void cstosv_(const int32_t* kn, const int32_t* ndof, const int32_t* eqstart, int32_t* head, int32_t* col, int32_t* next,
             const int32_t* unused, const int32_t* nelem, const int32_t* mxkn, const int32_t* neq, int32_t* nent,
             const int32_t* cap1, const int32_t* cap2, int32_t* ierr);
void cstouv_(const int32_t* kn, const int32_t* ndof, const int32_t* eqstart, int32_t* head, int32_t* col, int32_t* next,
             const int32_t* unused, const int32_t* nelem, const int32_t* mxkn, const int32_t* neq, int32_t* nent,
             const int32_t* cap1, const int32_t* cap2, int32_t* ierr);
/// Fixed values (kfix(i) > 0) into the packed lower triangle a and rhs.
void bndpak_(const int32_t* kfix, double* a, double* rhs, const double* value, const int32_t* n);
/// Repairs a reversed node order of one element; swapped = 1 when nodes were exchanged.
void elchck_(int32_t* kn, const double* xk, const int32_t* type, const int32_t* mxkn, int32_t* swapped);

// LINPACK routines (column-major, leading dimension lda; band storage as LINPACK's).
void dgefa_(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, int32_t* info);
void dgesl_(const double* a, const int32_t* lda, const int32_t* n, const int32_t* ipvt, double* b, const int32_t* job);
void dgedi_(double* a, const int32_t* lda, const int32_t* n, const int32_t* ipvt, double* det, double* work,
            const int32_t* job);
void dgec0_(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, double* rcond, double* z);
void dgbfa_(double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu, int32_t* ipvt,
            int32_t* info);
void dgbsl_(const double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu,
            const int32_t* ipvt, double* b, const int32_t* job);
void dgbdi_(const double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu,
            const int32_t* ipvt, double* det);
void dgbc0_(double* abd, const int32_t* lda, const int32_t* n, const int32_t* ml, const int32_t* mu, int32_t* ipvt,
            double* rcond, double* z);
void dpbfa_(double* abd, const int32_t* lda, const int32_t* n, const int32_t* m, int32_t* info);
void dpbsl_(const double* abd, const int32_t* lda, const int32_t* n, const int32_t* m, double* b);
/// Packed Cholesky factorisation (kernel dppfa_) and reciprocal 1-norm condition estimate.
void dppco_(double* ap, const int32_t* n, double* rcond, double* z, int32_t* info);
void dppdi_(double* ap, const int32_t* n, double* det, const int32_t* job);
void dptsl_(const int32_t* n, double* d, double* e, double* b);

// QORVEN direct-access files.
int32_t qfrecl_(const int32_t* nint, const int32_t* ndouble, const int32_t* nchar);
void qfsize_(const int32_t* size);
/// status -1: no such file; 1: open on some unit of this program (kept); 0: deleted.
void qfdel_(const char* name, int32_t* status, int32_t nameLength);
void qfopdi_(const int32_t* unit, const char* name, const char* status, const char* form, const int32_t* reclen,
             int32_t* ierr, int32_t nameLength, int32_t statusLength, int32_t formLength);
void qfcrdi_(const int32_t* unit, const char* name, const char* form, const int32_t* reclen, int32_t* ierr,
             int32_t nameLength, int32_t formLength);
/// Writes nbytes of buffer as record irec (the next record when irec = 0).
void qfwrdi_(const int32_t* unit, const int32_t* irec, const void* buffer, const int32_t* nbytes, int32_t* ierr);
}

namespace fel {

/// The generators back to the state of a new process (tests).
void resetRandomGenerators();
/// The named pointer counters of meminn_ and memdbn_ back to 0 (tests).
void resetPointerCounters();
/// Forgets the direct-access units (tests; after fek::resetQorven()).
void resetDirectAccess();
/// elchck_ that throws fek::KernelFailure instead of ending the process.
void checkElementOrientation(int32_t* kn, const double* xk, const int32_t* type, const int32_t* mxkn, int32_t* swapped);

}  // namespace fel

#endif
