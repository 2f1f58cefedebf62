// The element library: shape functions of six element families with variable edge
// nodes, their global derivatives and Jacobians (fofagn_), and the integration points
// of every family (itpanz_, itpdat_).
//
// Element-type code: the last three decimal digits S F D are the space dimension S, the
// family F within the element dimension D: line (D 1, F 0), triangle (2, 0),
// quadrilateral (2, 1), tetrahedron (3, 0), pentahedron (3, 1), hexahedron (3, 2).
// Node list: local node k is present when entry k is not 0. Corners come first, then
// the first extra node of every edge, then the second (see FEK_ShapeFunctions.cpp).
//
// Units: coordinates in the mesh's length unit (mm on the FEM path); Jacobians and derivatives
// in that unit and its inverse.
#ifndef FEM_KERNEL_FEK_SHAPE_H
#define FEM_KERNEL_FEK_SHAPE_H

#include <cstdint>

/// The library's own record: the last evaluation and the degree-reduction switches.
struct FekFofuco {
    int32_t firstNodePresent[12];   // q of each edge, last evaluation
    int32_t secondNodePresent[12];  // c of each edge
    double jacobian[9];             // J(i, j) = dx_j/dxi_i at (j - 1) * 3 + i - 1
    double inverseJacobian[9];      // same layout, last full-dimensional evaluation
    double normal[3];
    int32_t switch1;  // 1 at start
    int32_t switch2;  // 0 at start
};

extern "C" {
extern FekFofuco fofuco_;

void fofini_(const int32_t* switch1, const int32_t* switch2);
/// Shape values, global derivatives grad(3, n) and Jacobian determinant at (xi, eta,
/// zeta); ierr 0, 1 unsupported type, 2 determinant <= 0 (detj still returned).
void fofagn_(const int32_t* itype, const double* xi, const double* eta, const double* zeta,
             const int32_t* nodes, const double* xyz, double* shape, double* grad, double* detj,
             int32_t* ierr);
void getjac_(double* ajac);
void getadj_(const int32_t* itype, double* a1, double* a2, double* a3, int32_t* ierr);
/// Number of integration points for the degree ideg (which the degree reduction may lower
/// in place); ierr 0, 1 unsupported type, 2 degree not available.
void itpanz_(const int32_t* itype, const int32_t* nnodes, int32_t* ideg, int32_t* nip, int32_t* ierr);
/// Point ipt (1-based) of the rule: point(1..3) reference coordinates, point(4) weight.
void itpdat_(const int32_t* itype, const int32_t* ideg, const int32_t* ipt, double* point, int32_t* ierr);

void fofu01_(const int32_t* ival, const int32_t* ider, const double* xi, const int32_t* nodes,
             double* shape, double* dshape);
void fofu02_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta,
             const int32_t* nodes, double* shape, double* dshape);
void fofu12_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta,
             const int32_t* nodes, double* shape, double* dshape);
void fofu03_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta,
             const double* zeta, const int32_t* nodes, double* shape, double* dshape);
void fofu13_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta,
             const double* zeta, const int32_t* nodes, double* shape, double* dshape);
void fofu23_(const int32_t* ival, const int32_t* ider, const double* xi, const double* eta,
             const double* zeta, const int32_t* nodes, double* shape, double* dshape);
}

namespace fek {

enum class ElementFamily { Line, Triangle, Quadrilateral, Tetrahedron, Pentahedron, Hexahedron };

struct ElementCode {
    int space = 0;      // S
    int dimension = 0;  // D
    ElementFamily family = ElementFamily::Line;
};

/// Decodes a type code; false for codes that name no family (and for negative codes or
/// codes of more than five digits, and for S above 3).
bool decodeElementType(int32_t itype, ElementCode& code);

/// A family's corners (reference coordinates) and directed edges (0-based corners).
/// Edge e's first extra node is local node corners + e + 1, its second corners + edges
/// + e + 1. The first sits at the edge midpoint, or one third along from the edge's first
/// corner when the second is present; the second sits one third along from its second.
struct FamilyTopology {
    int dimension;
    int corners;
    int edges;
    int fullQuadratic;  // corners + edges
    int maximum;        // corners + 2 edges
    double corner[8][3];
    int edge[12][2];
};
const FamilyTopology& familyTopology(ElementFamily family);

/// Values (shape(n)) and local derivatives (dshape(3, n)) of the family at x; returns n,
/// the position of the last present node. Renews the presence flags of fofuco_. Complete
/// node sets take closed forms unless closedForms is false (tests compare the two).
int evaluateFamily(ElementFamily family, const double* x, const int32_t* nodes, bool values, bool derivatives,
                   double* shape, double* dshape, bool closedForms = true);

/// fofuco_ back to its start values (tests).
void resetShapeLibrary();

}  // namespace fek

#endif
