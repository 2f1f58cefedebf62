// Compact sparse storage of the node-coupling matrix, element integration and assembly,
// Dirichlet values, and the conjugate-gradient solvers on that storage.
//
// Symmetric storage (lower triangle): row i holds positions ia(i-1)+1 .. ia(i) (ia(0) = 0),
// columns ascending, ending with the diagonal at ia(i). Unsymmetric storage: row i holds
// iu(i) .. iu(i+1)-1, the diagonal first, then the other columns ascending.
//
// The C entry points end the process on a failure (status 1); the C++ forms in namespace
// fek throw KernelFailure after the same messages on standard output.
//
// Units: node coordinates (xyz) in the mesh's unit, mm on the FEM path; conductivities
// (cond) in S/mm. The stiffness entries ∫ σ ∇φᵢ·∇φⱼ dV are then in S, the mass entries
// ∫ φᵢ φⱼ dV (V) in mm³, and R, the stiffness of σ - σ0 (σ0 of inpu_), in S.
#ifndef FEM_KERNEL_FEK_SPARSE_H
#define FEM_KERNEL_FEK_SPARSE_H

#include <cstdint>

extern "C" {

void cstoss_(const int32_t* knot, int32_t* ia, int32_t* ja, int32_t* work, const int32_t* nknot,
             const int32_t* nele, const int32_t* maxkn, int32_t* nnz, const int32_t* lenja,
             const int32_t* lenwork, int32_t* ierr);
/// As cstoss_ for the unsymmetric storage. A node in no element gives a row that holds
/// only its diagonal.
void cstous_(const int32_t* knot, int32_t* iu, int32_t* ju, int32_t* work, const int32_t* nknot,
             const int32_t* nele, const int32_t* maxkn, int32_t* nnzu, const int32_t* lenja,
             const int32_t* lenwork, int32_t* ierr);
int32_t neichk_(const int32_t* iu, const int32_t* n);
void iasort_(int32_t* list, const int32_t* n);
int32_t ipoj_(const int32_t* j, const int32_t* list, const int32_t* n);
int32_t nzero_(const int32_t* j, const int32_t* list, const int32_t* n, int32_t* pos);

void volele_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const double* xyz,
             const double* cond, double* S, double* V, double* R, const int32_t* ldcond,
             const int32_t* ldxyz, const int32_t* k);
void calsti_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia,
             const int32_t* ja, double* K, double* V, const double* xyz, const double* cond, double* R);
void calvol_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia,
             const int32_t* ja, double* V, const double* xyz, const double* cond, double* R);
void bndcon_(const int32_t* ia, const int32_t* ja, const int32_t* kenn, double* a, double* b,
             const double* u, const int32_t* n);
void stouma_(const int32_t* ia, const int32_t* ja, const double* a, const int32_t* iu,
             const int32_t* ju, double* au);
void krysav_(const char* name, const int32_t* iu, const int32_t* ju, const double* au, const double* b,
             const double* x, int32_t nameLength);

void solver_(const int32_t* ia, const int32_t* ja, double* a, double* b, double* x, double* g, double* p,
             double* w, double* s, double* L, double* z, const int32_t* n, const int32_t* nnz,
             const double* tol, int32_t* method, double* resnorm);
void scalen_(double* a, double* x, double* b, const int32_t* ia, const int32_t* ja, double* s,
             const int32_t* nnz, const int32_t* n);
void unscal_(double* a, double* x, double* b, const int32_t* ia, const int32_t* ja, const double* s,
             const int32_t* nnz, const int32_t* n);
void matpro_(const double* a, const double* x, double* y, const int32_t* ia, const int32_t* ja,
             const int32_t* nnz, const int32_t* n);
void kograd_(const double* a, double* x, const double* b, const int32_t* ia, const int32_t* ja,
             const int32_t* nnz, const int32_t* n, double* w, double* g, double* p, double* res,
             const double* tol, int32_t* steps, int32_t* ierr);
void partch_(const double* a, const int32_t* ia, const int32_t* ja, const int32_t* nnz, const int32_t* n,
             double* L, int32_t* ierr);
void solchs_(const double* L, double* x, const double* r, const int32_t* ia, const int32_t* ja,
             const int32_t* nnz, const int32_t* n);
void pccgsy_(const double* a, double* x, const double* b, const int32_t* ia, const int32_t* ja,
             const int32_t* nnz, const int32_t* n, double* w, double* g, double* p, double* res,
             const double* tol, const int32_t* maxit, int32_t* ierr, const double* L, double* z);
void dppfa_(double* ap, const int32_t* n, int32_t* info);
void dppsl_(const double* ap, const int32_t* n, double* v);
}

namespace fek {

/// Pattern builds; the result is ierr (0, 1 work too small, 2 ja too small).
int32_t buildSymmetricStorage(const int32_t* knot, int32_t* ia, int32_t* ja, int32_t* work, int32_t nknot,
                              int32_t nele, int32_t maxkn, int32_t& nnz, int32_t lenja, int32_t lenwork);
int32_t buildUnsymmetricStorage(const int32_t* knot, int32_t* iu, int32_t* ju, int32_t* work, int32_t nknot,
                                int32_t nele, int32_t maxkn, int32_t& nnzu, int32_t lenja, int32_t lenwork);
/// 0-based offset of j within list(1..n); stops when j is absent.
int32_t offsetInRow(int32_t j, const int32_t* list, int32_t n);
void elementMatrices(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const double* xyz,
                     const double* cond, double* S, double* V, double* R, int32_t ldcond, int32_t ldxyz,
                     int32_t k);
/// Assembles K (when given), V, and R when the rng switch is on.
void assemble(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia,
              const int32_t* ja, double* K, double* V, const double* xyz, const double* cond, double* R);
void symmetricToFull(const int32_t* ia, const int32_t* ja, const double* a, const int32_t* iu,
                     const int32_t* ju, double* au, int32_t n);
void solve(const int32_t* ia, const int32_t* ja, double* a, double* b, double* x, double* g, double* p,
           double* w, double* s, double* L, double* z, int32_t n, int32_t nnz, double tol, int32_t& method,
           double& resnorm);
/// The driver's count of calls back to 0 (tests).
void resetSolverCalls();

}  // namespace fek

#endif
