// Helpers shared by the integration routines of the subtraction model.
//
// Units: those of SUB_Subtraction.h: node coordinates in mm (the mesh's), conductivity
// tensors and their differences in S/mm, shape-function derivatives per mm; face normals
// as the surface grid stores them (unit vectors in the mesh's frame).
#ifndef FEM_SUBTRACTION_SUB_INTERNAL_H
#define FEM_SUBTRACTION_SUB_INTERNAL_H

#include "dorvane_toolbox/grid/Grid_c.h"

/// out = T g for a symmetric tensor T = [xx, yy, zz, xy, yz, xz].
void symmetricTimesVector(const double* t, const double* g, double* out);

/// D = sigmaInf - sigma(e); true when some |D_k| exceeds 1e-8 (the element contributes).
bool conductivityDifference(Grid_c& grid, long element, const double* sigmaInf, double* D);

/// Coordinates of node number (1-based) into p.
void nodeCoordinates(Grid_c& grid, int number, double* p);

/// Normal (nx, ny, nz) of face f of the surface grid.
void faceNormal(Grid_c& surfaceGrid, long f, double* normal);

/// Derivatives of the four linear shape functions of a tetrahedron (node-major x, y, z)
/// from the kernel, at the local point (0.25, 0.25, 0.25); nodes are 1-based numbers.
/// False for an element the kernel cannot evaluate (unknown type, or not in its positive
/// orientation): its derivatives are then zero, and a contributing element must not be
/// integrated with them (its share would silently be lost).
bool tetrahedronDerivatives(int type, const int* nodes, const double* corners, double* derivatives);

/// The stop for a contributing element without derivatives.
constexpr const char* shapeFunctionCondition = "shape-function status == 0";

#endif
