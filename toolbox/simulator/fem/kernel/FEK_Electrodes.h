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

/// The surface the electrodes attach to: nsurf faces, face s (from 1) with snanz[s - 1] node
/// numbers (from 1) in the ld slots from snodes + (s - 1) * ld. ld is also the count of node
/// slots per element of the mesh's knot. Not owned.
struct ElectrodeSurface {
    const int32_t* snodes;
    const int32_t* snanz;
    int32_t nsurf;
    int32_t ld;
};

/// The mesh arrays, enlarged by the caller by ne nodes and ne elements beyond the nele
/// elements and nknot nodes they hold: per element its type code (itype), node count
/// (nanz), ld node slots (knot) and ncond conductivities (cond, leading dimension nele + ne,
/// in the mesh's conductivity unit); node positions component-major (xyz, leading dimension
/// nknot + ne, in the mesh's length unit: mm on the FEM path). Not owned.
struct ElectrodeMesh {
    int32_t* itype;
    int32_t* nanz;
    int32_t* knot;
    double* xyz;
    double* cond;
    int32_t nele;
    int32_t nknot;
    int32_t ncond;
};

/// The electrodes to insert: ne positions (x, y, z of each, in the mesh's length unit), the
/// mode (move the nearest node onto the electrode, or close the gap by a tetrahedron, else a
/// bar) and the conductivity of the new elements (in the mesh's conductivity unit).
struct ElectrodeInsertion {
    const double* epos;
    int32_t ne;
    bool move;
    bool tetra;
    double sigma;
};

/// newelement_ for C++ callers; count becomes ne. Its failures throw KernelFailure.
void insertElectrodes(const ElectrodeSurface& surface, const ElectrodeMesh& mesh, const ElectrodeInsertion& electrodes,
                      int32_t& count);

}  // namespace fek

#endif
