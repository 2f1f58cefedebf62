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
}

#endif
