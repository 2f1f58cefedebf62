// Electrode insertion into the mesh and the small vector helpers it uses.
#include "toolbox/simulator/fem/kernel/FEK_Electrodes.h"

#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"

#include <cmath>
#include <cstdio>

namespace fek {

namespace {

// No separator goes between the three fields, so w has to leave room for a blank and a sign.
std::string fixed3(const double* v, int w, int d)
{
    return editF(v[0], w, d) + editF(v[1], w, d) + editF(v[2], w, d);
}

// Node numbers start at 1, so node 0 stands for "none found"; squared means something only when
// node is not 0.
struct Nearest {
    int32_t node = 0;
    double squared = 0.0;
};

// Plain scan of every face slot, comparing squared distances so that the root is taken only once,
// by the caller. Nodes shared by several faces are simply measured again. Positions are read as
// they are now, so a node moved for an earlier electrode counts at its new place.
Nearest nearestSurfaceNode(const int32_t* snodes, const int32_t* snanz, const double* xyz, int64_t ldxyz,
                           int32_t nknot, int32_t nsurf, int32_t ld, const double* e)
{
    Nearest best;
    for (int32_t s = 0; s < nsurf; ++s) {
        // The clamp keeps the scan inside the face's own ld slots, even when its node count is
        // larger.
        const int32_t count = std::min(snanz[s], ld);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t v = snodes[static_cast<int64_t>(s) * ld + k];
            // A 0 is an empty slot; it is skipped and does not end the list, so nodes behind it
            // still count.
            if (v == 0) continue;
            if (v < 0 || v > nknot)
                stopWithText("newelement: surface node " + std::to_string(v) + " of element " + std::to_string(s + 1) +
                             " not in the mesh");
            double squared = 0.0;
            for (int c = 0; c < 3; ++c) {
                // Positions are stored by component: with ldxyz = 102, y of node 5 is at 1 * 102 +
                // 5 - 1 = 106.
                const double delta = xyz[c * ldxyz + v - 1] - e[c];
                squared += delta * delta;
            }
            // The strict comparison keeps the first node met when two are equally near, so the
            // result depends on the face order.
            if (best.node == 0 || squared < best.squared) {
                best.node = v;
                best.squared = squared;
                if (squared == 0.0) return best;
            }
        }
    }
    return best;
}

// Writes the whole record of one element, whose number counts from 1: type, node count, node slots
// and conductivities.
void setElement(int32_t* itype, int32_t* nanz, int32_t* knot, double* cond, int64_t ldcond, int32_t ld, int32_t ncond,
                int32_t element, int32_t type, std::initializer_list<int32_t> nodes, double sigma)
{
    itype[element - 1] = type;
    nanz[element - 1] = static_cast<int32_t>(nodes.size());
    int32_t* list = knot + static_cast<int64_t>(element - 1) * ld;
    // All ld slots are cleared first, so those behind the last node read 0, the mark for an empty
    // slot.
    for (int32_t k = 0; k < ld; ++k) list[k] = 0;
    int32_t k = 0;
    for (int32_t v : nodes) list[k++] = v;
    for (int32_t c = 0; c < ncond; ++c) cond[c * ldcond + element - 1] = sigma;
}

}  // namespace

// Each electrode first looks up its nearest surface node, then takes one of three ways: move that
// node, add a tetrahedron, or add a bar. move wins when tetra is set as well. The surface lists
// are never changed, so nodes added here cannot become the nearest node of a later electrode.
void insertElectrodes(const ElectrodeSurface& surface, const ElectrodeMesh& mesh, const ElectrodeInsertion& electrodes,
                      int32_t& count)
{
    const int32_t *snodes = surface.snodes, *snanz = surface.snanz;
    const int32_t nsurf = surface.nsurf, ld = surface.ld;
    int32_t *itype = mesh.itype, *nanz = mesh.nanz, *knot = mesh.knot;
    double *xyz = mesh.xyz, *cond = mesh.cond;
    const int32_t nele = mesh.nele, nknot = mesh.nknot, ncond = mesh.ncond;
    const double* epos = electrodes.epos;
    const int32_t ne = electrodes.ne;
    const bool move = electrodes.move, tetra = electrodes.tetra;
    const double sigma = electrodes.sigma;
    say(move ? " moving the nodes next to the electrodes" : " searching the nodes next to the electrodes");
    // The strides count the ne reserved places in move mode too, although nothing is appended
    // there; the arrays must be laid out this way in every mode.
    const int64_t ldxyz = int64_t(nknot) + ne, ldcond = int64_t(nele) + ne;
    double sum = 0.0, low[3] = {8.88e87, 8.88e87, 8.88e87}, high[3] = {-8.88e87, -8.88e87, -8.88e87};
    for (int32_t i = 1; i <= ne; ++i) {
        // A local copy, so the small shift in the bar case below leaves the caller's epos as it
        // was.
        double e[3] = {epos[3 * (i - 1)], epos[3 * (i - 1) + 1], epos[3 * (i - 1) + 2]};
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min(low[c], e[c]);
            high[c] = std::max(high[c], e[c]);
        }
        const Nearest nearest = nearestSurfaceNode(snodes, snanz, xyz, ldxyz, nknot, nsurf, ld, e);
        if (nearest.node == 0) {
            if (tetra && !move) {
                std::fflush(stdout);
                std::fputs(" Error at making tetrahedrons.\n", stderr);
                plainStop();
            }
            stopWithText("newelement: the surface has no nodes");
        }
        const double distance = std::sqrt(nearest.squared);
        sum += distance;
        // Copied before the move branch overwrites the node, so the report shows where it was.
        const double node[3] = {xyz[nearest.node - 1], xyz[ldxyz + nearest.node - 1],
                                xyz[2 * ldxyz + nearest.node - 1]};
        say(" electrode" + editI(i, 4) + " : Position  X Y Z:" + fixed3(e, 10, 3));
        say("clos. node / pos / distance " + editI(nearest.node, 6) + fixed3(node, 10, 3) + editF(distance, 10, 5));
        if (move) {
            // Only the position changes; the elements at this node follow it, since they refer to
            // it by number. A second electrode with the same nearest node would move it again.
            for (int c = 0; c < 3; ++c) xyz[c * ldxyz + nearest.node - 1] = e[c];
            continue;
        }
        // With nknot = 100 and nele = 500, the second electrode gets node 102 and element 502.
        const int32_t newNode = nknot + i, newElement = nele + i;
        if (tetra) {
            for (int c = 0; c < 3; ++c) xyz[c * ldxyz + newNode - 1] = e[c];
            int32_t inside = 0, outside = 0;
            double insideMu = 0, outsideMu = 0, insideDist = 0, outsideDist = 0;
            // Only faces holding the nearest node compete. mu, the smallest triangle coordinate of
            // the electrode's foot point, is positive when the foot lies inside the face. Among
            // such faces the smallest mu wins; without one, the largest mu, so the foot least far
            // outside. Values 0.2, 0.05 and -0.3 choose 0.05; -0.3 and -0.1 choose -0.1.
            for (int32_t s = 1; s <= nsurf; ++s) {
                const int32_t* list = snodes + static_cast<int64_t>(s - 1) * ld;
                bool holds = false;
                for (int32_t k = 0; k < std::min(snanz[s - 1], ld); ++k) holds |= list[k] == nearest.node;
                if (!holds) continue;
                double p[3][3];
                // The first three slots are taken as the corners, whatever the face's node count,
                // so an empty one among them ends the run.
                for (int k = 0; k < 3; ++k) {
                    if (list[k] < 1 || list[k] > nknot) stopWithText("newelement: surface element " +
                                                                     std::to_string(s) + " has no three corners");
                    for (int c = 0; c < 3; ++c) p[k][c] = xyz[c * ldxyz + list[k] - 1];
                }
                double l1, l2, l3, dist;
                flawrt_(p[0], p[1], p[2], e, &l1, &l2, &l3, &dist);
                const double mu = std::min(l1, std::min(l2, l3));
                if (mu > 0) {
                    if (inside == 0 || mu < insideMu) inside = s, insideMu = mu, insideDist = dist;
                } else if (outside == 0 || mu > outsideMu) {
                    outside = s, outsideMu = mu, outsideDist = dist;
                }
            }
            // A face with the foot inside is preferred whatever the distances are; they are only
            // reported.
            const int32_t chosen = inside != 0 ? inside : outside;
            if (chosen == 0) {
                std::fflush(stdout);
                std::fputs(" Error at making tetrahedrons.\n", stderr);
                plainStop();
            }
            say(std::string(inside != 0 ? " next (POS.) surface element / dist." : " next (NEG.) surface element / dist.") +
                editI(chosen, 5) + editF(inside != 0 ? insideDist : outsideDist, 7, 3));
            const int32_t* t = snodes + static_cast<int64_t>(chosen - 1) * ld;
            say(" surface nodes " + editI(t[0], 6) + editI(t[1], 6) + editI(t[2], 6));
            // 303 reads as space 3, family 0, dimension 3: a tetrahedron. Exchanging t[1] and t[2]
            // reverses the winding of the base against the surface's, and with it the sign of the
            // Jacobian determinant, which fofagn_ accepts only when positive.
            setElement(itype, nanz, knot, cond, ldcond, ld, ncond, newElement, 303, {t[0], t[2], t[1], newNode}, sigma);
            continue;
        }
        // An electrode on its node would give a bar of length zero, whose determinant fofagn_
        // rejects. The shift is about 5.2e-8 long, more than the largest gap let in here, so it
        // cannot cancel that gap.
        if (distance < 3.0e-8) {
            for (double& c : e) c += 3.0e-8;
            // Nine decimals, because the shift would not show in the three used above.
            say(" new electrode pos " + fixed3(e, 15, 9));
        }
        for (int c = 0; c < 3; ++c) xyz[c * ldxyz + newNode - 1] = e[c];
        // 301 is a line element in three-dimensional space.
        setElement(itype, nanz, knot, cond, ldcond, ld, ncond, newElement, 301, {nearest.node, newNode}, sigma);
        say(" new element / permeability " + editI(newElement, 6) + editF(sigma, 10, 3));
    }
    // Also ne in move mode, where no node or element was added.
    count = ne;
    say(" sum of all distances: " + editF(sum, 8, 3));
    say(" range of electrodes positions");
    const char* axis[3] = {" < x < ", " < y < ", " < z < "};
    for (int c = 0; c < 3; ++c) say(" " + editF(low[c], 6, 2) + axis[c] + editF(high[c], 6, 2));
}

}  // namespace fek

using namespace fek;

extern "C" {

// Fortran-style entry: all scalars come by pointer, and any nonzero move or tetra counts as true.
void newelement_(const int32_t* snodes, const int32_t* snanz, int32_t* itype, int32_t* nanz, int32_t* knot,
                 double* xyz, double* cond, int32_t* count, const int32_t* move, const int32_t* tetra,
                 const int32_t* nele, const int32_t* nknot, const int32_t* nsurf, const int32_t* ld,
                 const double* epos, const int32_t* ne, const int32_t* ncond, const double* sigma)
{
    runKernelRoutine([&] {
        insertElectrodes({snodes, snanz, *nsurf, *ld}, {itype, nanz, knot, xyz, cond, *nele, *nknot, *ncond},
                         {epos, *ne, *move != 0, *tetra != 0, *sigma}, *count);
    });
}

// The result is held in locals until all three components are known, so c may be the same array as
// a or b.
void crosp_(const double* a, const double* b, double* c)
{
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}

double scalp_(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Drops x onto the plane of the triangle and returns the foot's area coordinates, l1 to l3
// belonging to p1 to p3, and the distance without sign. For (0,0,0), (2,0,0), (0,2,0) and x =
// (0.5,0.5,3): n = (0,0,4), t = 0.75, dist = 3 and the coordinates are 0.5, 0.25, 0.25.
void flawrt_(const double* p1, const double* p2, const double* p3, const double* x, double* l1, double* l2,
             double* l3, double* dist)
{
    double e1[3], e2[3], e3[3], n[3];
    for (int c = 0; c < 3; ++c) {
        e3[c] = p2[c] - p1[c];
        e1[c] = p3[c] - p2[c];
        e2[c] = p1[c] - p3[c];
    }
    crosp_(e3, e1, n);
    const double nn = scalp_(n, n);
    // t measures the height of x in lengths of n, so x - t * n is the foot and the length of n
    // times t the distance.
    const double t = (scalp_(n, x) - scalp_(n, p1)) / nn;
    *dist = std::fabs(std::sqrt(nn) * t);
    double q[3];
    for (int c = 0; c < 3; ++c) q[c] = x[c] - t * n[c];
    // Area of the triangle formed by one edge and the foot, relative to the whole; it turns
    // negative when the foot lies beyond that edge.
    auto coordinate = [&](const double* edge, const double* corner) {
        double d[3], cross[3];
        for (int c = 0; c < 3; ++c) d[c] = q[c] - corner[c];
        crosp_(edge, d, cross);
        const double value = std::sqrt(scalp_(cross, cross) / nn);
        return scalp_(n, cross) < 0 ? -value : value;
    };
    *l1 = coordinate(e1, p3);
    *l2 = coordinate(e2, p1);
    *l3 = coordinate(e3, p2);
    const double sum = *l1 + *l2 + *l3;
    // Signed area coordinates add up to 1. A larger deviation is only reported; the values are
    // still returned.
    if (sum < static_cast<double>(0.999f) || sum > static_cast<double>(1.001f))
        writeText(terminalUnit, " E-flaewe: Summe 3ecks-Koord. =" + editG(sum, 12, 5));
}

}  // extern "C"
