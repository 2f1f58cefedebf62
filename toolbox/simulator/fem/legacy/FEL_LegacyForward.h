// Numerical routines of the older FEM program beside the kernel: dipole potentials and
// surface integrals, surface and boundary-term matrices, skull conductivity tensors and
// coil loops, forward solutions and influence matrices, analytic comparisons, the
// annealing source search and the source simulation.
//
// Calling convention as in FEL_Legacy.h: arguments by address, column-major 1-based
// arrays, sizes from the shared records; a routine that cannot go on ends the process
// through the kernel's stop.
#ifndef FEM_LEGACY_FEL_LEGACYFORWARD_H
#define FEM_LEGACY_FEL_LEGACYFORWARD_H

#include <cstdint>

extern "C" {

// Dipole potential and surface-node routines. Surface elements: kn(4, nsurf), nkn, ktyp.
void feynma_(const double* pos, const double* x, double* phi, const double* mom, double* poleP, double* poleM,
             double* d, const int32_t* isrc);
void eleobf_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* x, const int32_t* ie,
             const double* poleP, const double* poleM, const double* d, double* result);
void avefey_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* x, const double* pos,
             const double* mom, double* phi, double* avg, const int32_t* isrc);
void knodef_(const int32_t* kn, const int32_t* nkn, int32_t* flag);
void radcor_(const int32_t* kn, const int32_t* nkn, double* x);
void rangko_(const void* unused, const int32_t* list, const int32_t* flag, const double* src, double* dst);

// Surface mass matrix of one element (coordinates xs: fla1_ word 1 x fla1_ word 3) and
// the boundary-term matrix and vector; their assembly. calsur_ takes the surface
// coordinates as its last argument, as calmat_ does.
void surele_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* xs, double* em,
             const int32_t* ie);
void alfele_(const int32_t* kb, const int32_t* ktyp, const int32_t* nkn, const double* x, const double* alpha,
             const double* outer, double* em, double* ev, const int32_t* ie);
void calsur_(const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const int32_t* ia, const int32_t* ja,
             double* S, const double* xs);
void calmat_(const int32_t* knot, const int32_t* itype, const int32_t* nanz, const int32_t* ia, const int32_t* ja,
             double* K, double* V, const double* xyz, const double* cond, const int32_t* ksurf, const int32_t* tsurf,
             const int32_t* nsurf, const int32_t* iasurf, const int32_t* jasurf, double* S, double* R,
             const int32_t* kbnd, const int32_t* tbnd, const int32_t* nbnd, double* B, const double* alpha,
             const double* outer, double* load, const double* xs);

// Skull tensor file (asks for the sphere centre, the conductivities and the threshold on
// the terminal: only for interactive use) and one loop of an MEG coil.
void genani_(const int32_t* knot, const double* xyz, const double* cond, const int32_t* nanz, const char* name,
             int32_t nameLength);
void geoana_(const double* coil, const int32_t* elements, const double* channels, const double* weights,
             double* centre, double* direction, double* weight, const int32_t* p, const int32_t* q,
             const int32_t* channel, const int32_t* weightNumber);

// Forward solution (48 arguments), unit loads, the influence matrix (52), its check for
// random loads (54) and the right-hand side of the sources' unbounded potential (16).
// The MEG coil arrays are handed on to the kernel's MEG routines untouched.
void forwrd_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju, double* au,
             const int32_t* kenn, const int32_t* sflags, const int32_t* nearest, const void* meg10, const void* meg11,
             const void* meg12, const int32_t* marker, const int32_t* kn, const int32_t* ktyp, const int32_t* nkn,
             const double* xyz, double* D, double* P, double* y, double* M, double* b, double* mom, double* u0,
             double* A, const double* dirichlet, double* x, double* g, double* p, double* w, double* s, double* L,
             double* z, const double* Vm, const double* loadA, double* dw, const double* Pm, const double* E,
             const double* loadB, const double* eload, const double* pos, const double* eig, const double* eigw,
             const double* C, const void* meg45, double* flux, const double* secflux, int32_t* selector);
void inflod_(int32_t* sflags, double* mom, double* loadA, double* loadB, const double* orient, const int32_t* k,
             const int32_t* d, const int32_t* mode);
void infmat_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju,
             const int32_t* kenn, const int32_t* loadNumbers, const int32_t* eegNodes, const int32_t* nearest,
             const void* meg10, const void* meg11, const void* meg12, const int32_t* marker, const int32_t* kn,
             const int32_t* ktyp, const int32_t* nkn, const double* xyz, double* D, double* P, double* y, double* M,
             double* b, int32_t* sflags, double* mom, const double* A, const double* dirichlet, double* x, double* g,
             double* p, double* w, double* s, double* L, double* z, double* infl, const double* Vm, double* loadA,
             double* dw, const double* Pm, const double* E, double* loadB, const double* eload, const double* orient,
             double* ref, double* Awork, const double* pos, const double* eig, const double* eigw, const void* meg45,
             double* flux, const double* secflux, double* u0, const double* C);
void dpinck_(const int32_t* ia, const int32_t* ja, int32_t* nb, const int32_t* iu, const int32_t* ju,
             const int32_t* kenn, const void*, const void*, const int32_t* eegNodes, const int32_t* loadNumbers,
             const int32_t* nearest, const void* meg10, const void* meg11, const void* meg12, const int32_t* marker,
             const int32_t* kn, const int32_t* ktyp, const int32_t* nkn, const double* xyz, double* D, double* P,
             double* y, double* M, double* b, int32_t* sflags, double* mom, const double* A, const double* dirichlet,
             double* x, double* g, double* p, double* w, double* s, double* L, double* z, const double* infl,
             const double* Vm, double* loadA, double* dw, double* predicted, const double* refvals, double* Awork,
             const double* Pm, const double* E, double* loadB, const double* eload, const double* orient,
             const double* pos, const double* eig, const double* eigw, const void* meg45, double* flux,
             const double* secflux, double* u0);
void rhsrng_(const int32_t* ia, const int32_t* ja, const int32_t* sflags, const void*, const int32_t* kn,
             const int32_t* ktyp, const int32_t* nkn, const double* xyz, double* b, double* mom, double* u0,
             const void*, double*, const double* pos, const double* matrix, int32_t* selector);
}

// Analytic comparisons: the Sarvas field of a current dipole, MEG fluxes (needs the
// kernel's mapmeg_) and sphere potentials.
extern "C" {
void fluana_(const double* q, const double* r0, const double* r, double* b);
void megana_(const double* nodes, double* mapped, const double* channels, const int32_t* elements,
             const int32_t* types, const int32_t* table, const double* mom, const int32_t* flags, const double* pos,
             double* analytic, const double* numeric, const double* factors);
void dipana_(const int32_t* flags, const int32_t* ia, const int32_t* ja, const void* unused4, const int32_t* marker,
             const double* mom, const double* xyz, double* ua, const double* ufe, double* diff, const void* unused11,
             double* work, const double* Vm, const void* unused14, const double* pos);
}

// Source simulation and measurement model.
extern "C" {
void namgen_(char* name, const int32_t* step, int32_t nameLength);
void simsrc_(const int32_t* mflags, int32_t* rflags, const int32_t* candidates, const double* pos, const void* unused,
             const double* mmom, double* rmom, const double* orient);
void simtim_(const int32_t* mflags, int32_t* rflags, const int32_t* sequence, const double* amp, double* rmom,
             const double* orient, const double* increments);
void selsrc_(int32_t* flags, const double* mom, const double* ratio, const int32_t* s, const int32_t* m);
void sellod_(const int32_t* iu, const int32_t* ju, int32_t* nb, const int32_t* nearest, int32_t* marks,
             const double* pos, const double* xyz);
void srcint_(const int32_t* ia, const int32_t* ja, const int32_t* flags, const double* matrix, double* work,
             const double* src, double* result);
void mesmod_(const int32_t* eegNodes, const double* measured, double* data, const double* reference,
             double* inverseVariance, const double* noise, const double* megFlux, const double* megNoise);
void messin_(const int32_t* list, int32_t* flags, double* values);
double gasdev_(int32_t* seed, const double* limit, const int32_t* mode);
/// Writes "mes-inv.gnu" in the working folder.
void mesmrk_(const int32_t* eegNodes, const double* first, const double* second, const double* xyz);
}

// Annealing source search over an influence matrix. The control files
// "stop_anneal_now" and "continue_anneal_now" are looked for in the working folder.
extern "C" {
void select_(int32_t* current, int32_t* trial, int32_t* counts, const int32_t* step);
int32_t lmetro_(const double* fnew, const double* fold);
void funcnl_(const int32_t* selection, const double* x3, const double* L, const double* d, double* p, const double* w,
             const double* x, double* f);
void anlsys_(const int32_t* selection, const double* L, const double* d, double* A, double* B, const double* w);
void cutsvd_(double* A, double* VT, double* s, const double* d, double* x, double* work, const double* w);
void rectim_(const double* x3, const double* x, double* T);
void restar_(int32_t* step, double* ev, double* ratio, double* evo, const double* factor, int32_t* selection,
             int32_t* current, const int32_t* nodes, int32_t* flag);
void anneal_(const int32_t* nodes, int32_t* sflags, int32_t* current, int32_t* trial, int32_t* best, int32_t* counts,
             const int32_t* rowNodes, int32_t* pivots, const double* L, const double* d, double* p, double* A,
             double* B, double* mom, const double* orient, double* work, const void* unused17, double* courses,
             double* VT, double* s, const double* w, double* scan, const double* reference);
}

#include <functional>

namespace fel {

/// Maps the coil nodes by the transformation of a channel (1-based), as mapmeg_ does.
using CoilMapping = std::function<void(const double* channels, const double* xyz, double* out, int32_t channel)>;
/// megana_ with the coil mapping handed in.
void compareMegFluxes(const double* nodes, double* mapped, const double* channels, const int32_t* elements,
                      const int32_t* types, const int32_t* table, const double* mom, const int32_t* flags,
                      const double* pos, double* analytic, const double* numeric, const double* factors,
                      const CoilMapping& map);

/// The once-per-run message of the truncated SVD is due again (tests).
void resetAnnealing();

}  // namespace fel

#endif
