// Electrode insertion: every electrode becomes a new node at its position, tied to the
// nearest surface node by a bar (the grid generators' mode), or the nearest node is moved
// onto it, or a tetrahedron closes the gap to the nearest surface triangle.
#ifndef FEM_KERNEL_FEK_ELECTRODES_H
#define FEM_KERNEL_FEK_ELECTRODES_H

#include <cstdint>

extern "C" {

/// The mesh arrays are enlarged by the caller by ne nodes and ne elements; electrode i
/// gets node nknot + i and element nele + i. Surface node numbers outside 1..nknot and a
/// surface without nodes end the run.
void newelement_(const int32_t* snodes, const int32_t* snanz, int32_t* itype, int32_t* nanz, int32_t* knot,
                 double* xyz, double* cond, int32_t* count, const int32_t* move, const int32_t* tetra,
                 const int32_t* nele, const int32_t* nknot, const int32_t* nsurf, const int32_t* ld,
                 const double* epos, const int32_t* ne, const int32_t* ncond, const double* sigma);
void flawrt_(const double* p1, const double* p2, const double* p3, const double* x, double* l1, double* l2,
             double* l3, double* dist);
void crosp_(const double* a, const double* b, double* c);
double scalp_(const double* a, const double* b);
}

namespace fek {

/// newelement_ for C++ callers: its failures throw KernelFailure.
void insertElectrodes(const int32_t* snodes, const int32_t* snanz, int32_t* itype, int32_t* nanz, int32_t* knot,
                      double* xyz, double* cond, int32_t& count, bool move, bool tetra, int32_t nele, int32_t nknot,
                      int32_t nsurf, int32_t ld, const double* epos, int32_t ne, int32_t ncond, double sigma);

}  // namespace fek

#endif
