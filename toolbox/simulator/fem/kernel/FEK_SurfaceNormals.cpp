// Node normals of a surface mesh, the space angle of the surface seen from the origin,
// and the structure check that orients neighbouring elements alike.
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Surface.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <algorithm>
#include <cmath>

namespace fek {

namespace {

// Stride of elnodes in the normal computation: four entries per element, also for triangles.
constexpr int ldSurface = 4;


// Integer division gives 3 corners for type 302 and 4 for type 312.
int32_t cornersOf(int32_t type) { return (type - 302) / 10 + 3; }

// Integrates over element e. Node k receives the integral of its shape function times the unit
// normal, so larger elements weigh more; this is added to normals, which the caller must have
// cleared. angle receives the integral of r·n/|r|³, the space angle seen from the origin. xyz and
// normals are stored by component: entry c * ldxyz + node - 1.
void elementContribution(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
                         double* normals, int32_t e, double& angle)
{
    geo1_.dimension = 3;
    const int32_t ldxyz = fla1_.nodes;
    const int32_t n = std::min(elcount[e - 1], ldSurface), type = eltypes[e - 1];
    int32_t nodes[32] = {};
    double local[3 * 32] = {};
    for (int k = 0; k < n; ++k) {
        nodes[k] = elnodes[static_cast<int64_t>(e - 1) * ldSurface + k];
        // A zero entry is an absent node: its coordinates stay zero and its sum is dropped at the
        // end.
        if (nodes[k] == 0) continue;
        if (nodes[k] < 1 || nodes[k] > ldxyz)
            stopWithText("eleflf: node " + std::to_string(nodes[k]) + " of element " + std::to_string(e) +
                         " not in the surface");
        for (int c = 0; c < 3; ++c) local[3 * k + c] = xyz[static_cast<int64_t>(c) * ldxyz + nodes[k] - 1];
    }
    int32_t degree = tol1_.integrationDegree, npts = 0, ierr = 0;  // a copy: see elementMatrices
    itpanz_(&type, &n, &degree, &npts, &ierr);
    if (ierr != 0) stopWithText("eleflf 1");
    // Summed per element first, so a stop at any integration point leaves normals unchanged.
    double added[3 * 32] = {};
    angle = 0.0;
    for (int32_t p = 1; p <= npts; ++p) {
        double point[4], shape[32] = {}, grad[3 * 32] = {}, detj = 0.0, normal[3] = {};
        itpdat_(&type, &degree, &p, point, &ierr);
        if (ierr != 0) stopWithText("eleflf 2");
        fofagn_(&type, &point[0], &point[1], &point[2], nodes, local, shape, grad, &detj, &ierr);
        if (ierr != 0) stopWithText("eleflf 3");
        getadj_(&type, &normal[0], &normal[1], &normal[2], &ierr);
        if (ierr != 0) stopWithText("eleflf 4");
        const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        // A normal of zero length stays zero and adds nothing, which avoids a division by zero.
        if (length > 0)
            for (double& c : normal) c /= length;
        double r[3] = {};
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) r[c] += shape[k] * local[3 * k + c];
        // point[3] serves as the integration weight; times detj it is the area that the point
        // stands for.
        const double dA = point[3] * detj, distance = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        angle += (r[0] * normal[0] + r[1] * normal[1] + r[2] * normal[2]) / (distance * distance * distance) * dA;
        for (int k = 0; k < n; ++k)
            for (int c = 0; c < 3; ++c) added[3 * k + c] += shape[k] * normal[c] * dA;
    }
    for (int k = 0; k < n; ++k)
        if (nodes[k] != 0)
            for (int c = 0; c < 3; ++c) normals[static_cast<int64_t>(c) * ldxyz + nodes[k] - 1] += added[3 * k + c];
}

/// Position (0-based) of node v among the first count entries of list, or -1.
int findCorner(const int32_t* list, int count, int32_t v)
{
    for (int i = 0; i < count; ++i)
        if (list[i] == v) return i;
    return -1;
}

// Grows each connected surface in stages. order is a permutation of the elements: entries before
// placed are done, stageStart to stageEnd is the newest stage, and entries from placed on still
// wait. Each element of the stage takes in waiting neighbours across its edges and turns them to
// match itself, changing elnodes in place.
void checkStructure(int32_t nelem, int32_t ld, int32_t* elnodes, const int32_t* eltypes, int32_t* order)
{
    say(" Testing the surface structure ...");
    for (int32_t i = 0; i < nelem; ++i) order[i] = i + 1;
    int32_t structures = 0, reoriented = 0, stages = 0, placed = 0, stageStart = 0, stageEnd = 0;
    auto corners = [&](int32_t e) { return elnodes + static_cast<int64_t>(e - 1) * ld; };
    while (placed < nelem) {
        // An empty stage means that no waiting element joins the current structure. The next
        // waiting one becomes the seed of a new structure, and its given orientation sets that of
        // the others.
        if (stageStart == stageEnd) {  // a new independent structure
            ++structures;
            stageStart = placed;
            stageEnd = ++placed;
            continue;
        }
        for (int32_t s = stageStart; s < stageEnd; ++s) {
            const int32_t g = order[s], gk = std::min(cornersOf(eltypes[g - 1]), ld);
            int32_t edgeCount[4] = {};
            const int32_t* gc = corners(g);
            for (int32_t j = placed; j < nelem; ++j) {
                const int32_t u = order[j], uk = std::min(cornersOf(eltypes[u - 1]), ld);
                int32_t* uc = corners(u);
                int shared = 0;
                for (int a = 0; a < gk; ++a) shared += findCorner(uc, uk, gc[a]) >= 0;
                if (shared < 2) continue;
                // g does not place such an element. It keeps waiting until another neighbour takes
                // it or it becomes a seed.
                if (shared > 2) {
                    say("  Flaeche nicht regulaer, " + editI(shared, 12) + " (>2) gemeinsame");
                    say("  Knoten zw. den Elementen " + editI(g, 12) + editI(u, 12));
                    continue;
                }
                for (int a = 0; a < gk; ++a) {
                    const int32_t G = gc[a], H = gc[(a + 1) % gk];
                    const int pg = findCorner(uc, uk, G), ph = findCorner(uc, uk, H);
                    if (pg < 0 || ph < 0) continue;
                    // Elements oriented alike run their common edge in opposite directions. With g
                    // = 1, 2, 3, a neighbour 2, 1, 5 is kept, while 1, 2, 5 runs from 1 to 2 as g
                    // does and is reversed to 5, 2, 1. Shared corners that are not adjacent in
                    // both elements form no edge.
                    const bool opposite = (ph + 1) % uk == pg, same = (pg + 1) % uk == ph;
                    if (!opposite && !same) continue;
                    if (same) {
                        std::reverse(uc, uc + uk);
                        ++reoriented;
                    }
                    // The element that moves to position j was already tested against g in this
                    // pass, so the loop can go on without missing one.
                    std::swap(order[j], order[placed]);
                    ++placed;
                    // Counts the neighbours that g places across this edge. A second one means at
                    // least three elements share it; this is reported, but the element is placed
                    // all the same.
                    if (++edgeCount[a] > 1) {
                        say("  Kante in mehr als 2 Elementen");
                        say("  Element:" + editI(g, 12) + ", Knoten:" + editI(G, 12) + editI(H, 12));
                    }
                    break;
                }
            }
        }
        // One stage is one pass: a strip of three triangles listed from one end gives 2, since the
        // loop ends once the second pass has placed the third.
        ++stages;
        stageStart = stageEnd;
        stageEnd = placed;
    }
    say("  Number of independent Surface structures :" + editI(structures, 12));
    say("  Number of re-oriented surface elements   :" + editI(reoriented, 12));
    say("  Number of internal ordering stages       :" + editI(stages, 12));
}

}  // namespace

void surfaceNodeNormals(int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, int32_t* order,
                        const double* xyz, double* normals)
{
    geo1_.dimension = 3;
    // Both counts come from the shared record fla1_, which must describe this mesh before the
    // call.
    const int32_t n = fla1_.nodes, nel = fla1_.elements;
    for (int64_t i = 0; i < 3 * int64_t(n); ++i) normals[i] = 0.0;
    // The check comes before the integration because reversing an element flips its normal. With
    // the switch off, order is not written and elnodes stays as given.
    if (log1(21) != 0) {
        const int32_t timer = 4, start = 0, read = 1;
        int32_t ierr = 0;
        qscput_(&timer, &start, &ierr);
        const int32_t ld = ldSurface;
        checkStructure(nel, ld, elnodes, eltypes, order);
        say(" CPU-Time for surface structure check " + editG(qscput_(&timer, &read, &ierr), 12, 5));
    }
    double total = 0.0;
    for (int32_t e = 1; e <= nel; ++e) {
        double angle = 0.0;
        elementContribution(elnodes, eltypes, elcount, xyz, normals, e, angle);
        total += angle;
    }
    // A surface around the origin sums to 4π, which this factor turns into the 720 of the report.
    const double degrees = total * 180.0 / std::acos(-1.0);
    say(" Space angle for the origin <--> surface " + editG(degrees, 12, 5));
    say(" NOTE: If the surface is closed, the space angle");
    say("    should have the following values: ");
    say("    --> " + editG(720.0, 12, 5) + " if the origin is  inside the surface");
    say("    --> " + editG(360.0, 12, 5) + " if the origin is      on the surface");
    say("    --> " + editG(0.0, 12, 5) + " if the origin is outside the surface");
    // A node comes up once for each element that has it; after the first time its length is 1, so
    // dividing again changes nothing beyond rounding. Nodes in no element keep a zero normal.
    for (int32_t e = 0; e < nel; ++e)
        for (int k = 0; k < std::min(elcount[e], ldSurface); ++k) {
            const int32_t v = elnodes[static_cast<int64_t>(e) * ldSurface + k];
            if (v < 1 || v > n) continue;
            double length = 0.0;
            for (int c = 0; c < 3; ++c) length += normals[c * int64_t(n) + v - 1] * normals[c * int64_t(n) + v - 1];
            length = std::sqrt(length);
            if (length > 0)
                for (int c = 0; c < 3; ++c) normals[c * int64_t(n) + v - 1] /= length;
        }
}

}  // namespace fek

using namespace fek;

extern "C" {

// Adds one element's share to normals without clearing them, and sets angle to the value of that
// element alone.
void eleflf_(const int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, const double* xyz,
             double* normals, const int32_t* e, double* angle)
{
    runKernelRoutine([&] { elementContribution(elnodes, eltypes, elcount, xyz, normals, *e, *angle); });
}

void norchk_(const int32_t* nelem, const int32_t* ld, int32_t* elnodes, const int32_t* eltypes, int32_t* order)
{
    checkStructure(*nelem, *ld, elnodes, eltypes, order);
}

void detnrm_(int32_t* elnodes, const int32_t* eltypes, const int32_t* elcount, int32_t* order, const double* xyz,
             double* normals)
{
    runKernelRoutine([&] { surfaceNodeNormals(elnodes, eltypes, elcount, order, xyz, normals); });
}

}  // extern "C"
