// Surface services: node normals of a surface mesh with its space-angle report and the
// structure check that orients its elements consistently; the boundary faces of a volume
// mesh; the nearest volume node of every source position.
//
// Units: positions in the mesh's length unit (mm on the FEM path); normals are unit vectors.
#ifndef FEM_KERNEL_FEK_SURFACE_H
#define FEM_KERNEL_FEK_SURFACE_H

#include <cstdint>

extern "C" {

void detnrm_(int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, int32_t* order, const double* xyz,
             double* normals);
void norchk_(const int32_t* nelem, const int32_t* ld, int32_t* elnodes, const int32_t* eltypes, int32_t* order);
void eleflf_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             double* normals, const int32_t* e, double* angle);
/// On an early return (message written) nfaces is -1: the face arrays must not be used.
void findobfl_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, int32_t* facenodes,
               int32_t* facetypes, int32_t* facecounts, int32_t* flags, int32_t* link1, int32_t* link2,
               int32_t* chain, int32_t* head, int32_t* size, int32_t* marker, const int32_t* keepshared,
               const int32_t* nelem, const int32_t* nnodes, int32_t* nfaces, const int32_t* capacity,
               const int32_t* ld);
void sameplane_(const int32_t* nodes1, const int32_t* type1, const int32_t* count1, const int32_t* nodes2,
                const int32_t* type2, const int32_t* count2, int32_t* marker, const int32_t* k, const int32_t* kmax,
                int32_t* same);
void nodadj_(int32_t* map, const double* srcxyz, const double* volxyz);
}

namespace fek {

/// detnrm_ for C++ callers: its failures throw KernelFailure.
void surfaceNodeNormals(int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, int32_t* order,
                        const double* xyz, double* normals);

/// The nearest-node search's run flag back to its start (tests).
void resetSurfaceState();

}  // namespace fek

#endif
