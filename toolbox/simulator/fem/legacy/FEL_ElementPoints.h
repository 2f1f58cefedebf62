// The integration points of one element of the kernel's element library, with the
// shape values, the Jacobian determinant, the mapped point and (surface elements) the
// normal of the element mapping, whose length is the area element.
//
// Units: points in the mesh's length unit (mm), Jacobian determinants in its cube (mm³, or
// mm² on surface elements).
#ifndef FEM_LEGACY_FEL_ELEMENTPOINTS_H
#define FEM_LEGACY_FEL_ELEMENTPOINTS_H

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"

#include <cstdint>

namespace fel {

struct ElementPoint {
    double weight = 0;
    double detj = 0;
    double shape[32] = {};
    double y[3] = {};       // sum of N_k x_k
    double normal[3] = {};  // filled when the element has one (getadj_)
};

struct ElementStops {
    const char* points;  // number of integration points not available
    const char* point;   // one point not available
    const char* shape;   // shape functions failed
    const char* normal;  // normal not available; nullptr: not asked for
};

/// Calls visit(point) for every integration point of the element of type itype with the
/// n nodes `nodes` (node numbers, 0 absent) at the coordinates local(3, n), at the
/// integration degree of tol1_ word 2. A failure stops with the matching text.
template <class Visit>
void forEachElementPoint(int32_t itype, const int32_t* nodes, int32_t n, const double* local,
                         const ElementStops& stops, Visit&& visit)
{
    int32_t degree = tol1_.integrationDegree, count = 0, ierr = 0;
    itpanz_(&itype, &n, &degree, &count, &ierr);
    if (ierr != 0) fek::stopWithText(stops.points);
    for (int32_t p = 1; p <= count; ++p) {
        double at[4];
        itpdat_(&itype, &degree, &p, at, &ierr);
        if (ierr != 0) fek::stopWithText(stops.point);
        ElementPoint point;
        double grad[3 * 32] = {};
        fofagn_(&itype, &at[0], &at[1], &at[2], nodes, local, point.shape, grad, &point.detj, &ierr);
        if (ierr != 0) fek::stopWithText(stops.shape);
        point.weight = at[3];
        for (int32_t k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) point.y[c] += point.shape[k] * local[3 * k + c];
        if (stops.normal) {
            getadj_(&itype, &point.normal[0], &point.normal[1], &point.normal[2], &ierr);
            if (ierr != 0) fek::stopWithText(stops.normal);
        }
        visit(point);
    }
}

/// Gathers the nodes kn(1..n, e) of element e (1-based; kn of leading dimension ld) and
/// their coordinates from xyz(ldxyz, dims) into local(3, n). Returns n.
int32_t gatherElement(const int32_t* kn, int32_t ld, const int32_t* counts, int32_t e, const double* xyz,
                      int32_t ldxyz, int32_t dims, int32_t* nodes, double* local);

}  // namespace fel

#endif
