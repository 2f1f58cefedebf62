/*
 * Reduces a head model to a sphere, a triangulated shell or a box with boundary nodes, and
 * measures positions against that shape so that implausible dipoles and electrodes can be told.
 * ofModel fills the fields one kind needs and sets m_Kind last, so an early return leaves an
 * unknown outline, for which the two warning functions do nothing. They otherwise collect the
 * offending columns or electrodes through contains() or distanceFromSurface(), both of which
 * switch on the kind, and give one warning for the whole list. Geometry is held in metres; only
 * the texts are in millimetres.
 */
#include "application/uif/procedures/UIF1_HeadOutline.h"

#include "application/uif/settings/InverseParameters_c.h"
#include "application/uif/datafiles/UIF_Warnings.h"
#include "toolbox/framework/anEEGSensorConfiguration_c.h"
#include "dorvane_toolbox/grid/DV_GRI_AbstractGridGenerator_c.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace {

void subtract(const double* a, const double* b, double* out)
{
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double length(const double* a) { return std::sqrt(dot(a, a)); }

/// True when the ray from p along `along` passes through the triangle a, b, c (the
/// Möller–Trumbore test; a ray through an edge or a corner may count for both triangles).
bool rayHits(const double* p, const double* along, const double* a, const double* b, const double* c)
{
    // Solves for the crossing point as a + u*e1 + v*e2. With a = (0,0,0), b = (1,0,0), c =
    // (0,1,0), p = (0.25,0.25,-1) and along = (0,0,1), det is -1, u and v are both 0.25 and the
    // ray parameter is 1, so it counts as a hit.
    double e1[3], e2[3], h[3], s[3], q[3];
    subtract(b, a, e1);
    subtract(c, a, e2);
    h[0] = along[1] * e2[2] - along[2] * e2[1];
    h[1] = along[2] * e2[0] - along[0] * e2[2];
    h[2] = along[0] * e2[1] - along[1] * e2[0];
    const double det = dot(e1, h);
    if (std::fabs(det) < 1e-300) return false;  // the ray runs in the triangle's plane
    subtract(p, a, s);
    // Dividing by the signed det, here and below, gives the same u, v and ray parameter for either
    // winding of the triangle.
    const double u = dot(s, h) / det;
    if (u < 0.0 || u > 1.0) return false;
    q[0] = s[1] * e1[2] - s[2] * e1[1];
    q[1] = s[2] * e1[0] - s[0] * e1[2];
    q[2] = s[0] * e1[1] - s[1] * e1[0];
    const double v = dot(along, q) / det;
    if (v < 0.0 || u + v > 1.0) return false;
    // The ray parameter must be positive: a crossing behind p belongs to the line but not to the
    // ray, and counting it would spoil the parity in contains().
    return dot(e2, q) / det > 0.0;
}

/// Distance from p to the triangle a, b, c (the closest point of the triangle by its
/// Voronoi regions: a vertex, an edge or the inside).
double triangleDistance(const double* p, const double* a, const double* b, const double* c)
{
    double ab[3], ac[3], ap[3], closest[3];
    subtract(b, a, ab);
    subtract(c, a, ac);
    subtract(p, a, ap);
    // v and w are the weights of b and c, and a takes the remaining 1 - v - w. Each region below
    // only has to find its two weights.
    auto at = [&](double v, double w) {
        for (int k = 0; k < 3; ++k) closest[k] = a[k] + v * ab[k] + w * ac[k];
        double d[3];
        subtract(p, closest, d);
        return length(d);
    };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    // The regions are tested in a fixed order: each later test relies on the earlier ones having
    // returned. Here p projects before a along both edges, so a is the closest point.
    if (d1 <= 0.0 && d2 <= 0.0) return at(0.0, 0.0);
    double bp[3];
    subtract(p, b, bp);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return at(1.0, 0.0);
    const double vc = d1 * d4 - d3 * d2;
    // vc <= 0 puts p beyond edge ab. For a = (0,0,0), b = (2,0,0), c = (0,2,0) and p = (0.5,-1,0),
    // d1 = 1, d3 = -3 and vc = -8, so v = 1/4, the closest point is (0.5,0,0) and the distance is
    // 1.
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return at(d1 / (d1 - d3), 0.0);
    double cp[3];
    subtract(p, c, cp);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return at(0.0, 1.0);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return at(0.0, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        // w is the fraction of the way from b to c; a gets no weight on this edge.
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return at(1.0 - w, w);
    }
    // With the vertices and edges ruled out, p projects into the triangle. va, vb and vc are
    // proportional to the weights of a, b and c, and dividing by their sum makes them add up to 1.
    const double denominator = 1.0 / (va + vb + vc);
    return at(vb * denominator, vc * denominator);
}

std::string millimetres(double metres)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 1000.0 * metres);
    return text;
}

}  // namespace

UIF1_HeadOutline UIF1_HeadOutline::ofModel(forwardtype_e forwardType, DV_GRI_AbstractGridGenerator_c& head,
                                           const spheres_c& spheres)
{
    UIF1_HeadOutline o;
    if (forwardType == forwardtype_Sphere) {
        const CON_Vector_t<double>& radii = spheres.m_Radii;
        // Taking the maximum makes the result independent of the order in which the radii are
        // listed.
        for (unsigned k = 0; k < radii.length(); ++k) o.m_Radius = std::max(o.m_Radius, radii[static_cast<int>(k)]);
        // A list without a positive radius leaves m_Radius at 0 and ends here, still of unknown
        // kind.
        if (!(o.m_Radius > 0.0) || !std::isfinite(o.m_Radius) || spheres.m_Center.length() != 3) return o;
        for (int k = 0; k < 3; ++k) o.m_Centre[k] = spheres.m_Center[k];
        o.m_Kind = Kind::Sphere;
        o.m_Description = "the outer sphere of radius " + millimetres(o.m_Radius) + " mm";
        return o;
    }
    if (forwardType == forwardtype_BEM) {
        // The shells are held outermost first, in metres.
        const std::vector<Grid_c>& shells = head.getGrids();
        if (shells.empty()) return o;
        const Grid_c& outer = shells.front();
        const long nodes = outer.getNumberofGridNodes(), elements = outer.getNumberofGridElements();
        // Four nodes and four triangles make a tetrahedron, the smallest closed triangulated
        // surface.
        if (nodes < 4 || elements < 4) return o;
        // Node n occupies m_Nodes[3n] to m_Nodes[3n + 2]; the lookups through m_Triangles depend
        // on this layout.
        for (long n = 0; n < nodes; ++n)
            for (int c = 0; c < 3; ++c) o.m_Nodes.push_back(outer.getNodePositionComp(c, static_cast<int>(n)));
        for (long e = 0; e < elements; ++e) {
            // One element that is not a triangle discards the whole shell: with a gap in the
            // surface the crossing count would mean nothing. A fresh outline is returned because o
            // already holds nodes.
            if (outer.getNumberNodesOfElement(static_cast<int>(e)) != 3) return UIF1_HeadOutline();
            for (int k = 0; k < 3; ++k) {
                const int node = outer.getNodeOfElement(static_cast<int>(e), k);
                // contains() and distanceFromSurface() index m_Nodes with these numbers unchecked,
                // so the range has to be settled here.
                if (node < 0 || node >= nodes) return UIF1_HeadOutline();
                o.m_Triangles.push_back(node);
            }
        }
        o.m_Kind = Kind::Surface;
        o.m_Description = "the outer surface of the BEM model";
        return o;
    }
    // The FE mesh keeps the millimetres of its file.
    Grid_c& mesh = head.getGrid();
    const long nodes = mesh.getNumberofGridNodes();
    if (nodes <= 0) return o;
    // Starting from the reversed infinite range lets the first node set both limits without a
    // special case.
    for (int c = 0; c < 3; ++c) {
        o.m_Low[c] = std::numeric_limits<double>::infinity();
        o.m_High[c] = -o.m_Low[c];
    }
    for (long n = 0; n < nodes; ++n)
        for (int c = 0; c < 3; ++c) {
            // Millimetres become metres here and again for the boundary nodes below; both must
            // scale alike, or the box and the distances would disagree.
            const double v = 0.001 * mesh.getNodePositionComp(c, static_cast<int>(n));
            o.m_Low[c] = std::min(o.m_Low[c], v);
            o.m_High[c] = std::max(o.m_High[c], v);
        }
    // The nodes of the boundary faces (numbered from 1, in slots of equal width).
    const Grid_c& surface = head.getSurfaceGrid();
    const CON_Vector_t<int>& faceNodes = surface.getGridElementNodesList();
    const CON_Vector_t<int>& counts = surface.getGridElementNumberNodesList();
    const unsigned faces = counts.length();
    // Neighbouring faces share nodes; the set keeps each one once, so distanceFromSurface() does
    // not measure it repeatedly.
    std::set<int> boundary;
    // A list that does not divide evenly by the faces is ignored: the box still serves contains(),
    // while distanceFromSurface() gives 0. With 2 faces and 8 entries there are 4 slots, and node
    // k = 2 of face f = 1 is entry 6; a face with fewer nodes leaves its last slots unread.
    if (faces > 0 && faceNodes.length() % faces == 0) {
        const unsigned slots = faceNodes.length() / faces;
        for (unsigned f = 0; f < faces; ++f)
            for (int k = 0; k < counts[static_cast<int>(f)] && static_cast<unsigned>(k) < slots; ++k) {
                const int node = faceNodes[static_cast<int>(f * slots + static_cast<unsigned>(k))];
                // Numbers outside 1 to nodes are skipped, and the rest are shifted to count from 0
                // as the mesh accessors here expect.
                if (node >= 1 && node <= nodes) boundary.insert(node - 1);
            }
    }
    for (int node : boundary)
        for (int c = 0; c < 3; ++c) o.m_Nodes.push_back(0.001 * mesh.getNodePositionComp(c, node));
    o.m_Kind = Kind::Box;
    o.m_Description = "the FE mesh, nodes within x " + millimetres(o.m_Low[0]) + " to " + millimetres(o.m_High[0]) +
                      ", y " + millimetres(o.m_Low[1]) + " to " + millimetres(o.m_High[1]) + ", z " +
                      millimetres(o.m_Low[2]) + " to " + millimetres(o.m_High[2]) + " mm";
    return o;
}

bool UIF1_HeadOutline::contains(const double p[3]) const
{
    switch (m_Kind) {
    case Kind::Unknown: return true;
    case Kind::Sphere: {
        double d[3];
        subtract(p, m_Centre, d);
        return length(d) <= m_Radius;
    }
    case Kind::Surface: {
        // A ray from inside a closed surface crosses it an odd number of times, whatever
        // the orientation of its triangles; the direction is one that no regular mesh has
        // edges along.
        const double along[3] = {0.3141592653, 0.5772156649, 0.7536450763};
        int crossings = 0;
        // Every triangle is tested, since parity needs the complete count; rayHits adds 1 for a
        // hit and 0 otherwise.
        for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
            crossings += rayHits(p, along, &m_Nodes[3 * static_cast<size_t>(m_Triangles[t])],
                                 &m_Nodes[3 * static_cast<size_t>(m_Triangles[t + 1])],
                                 &m_Nodes[3 * static_cast<size_t>(m_Triangles[t + 2])]);
        return crossings % 2 == 1;
    }
    case Kind::Box:
        // The negated test also puts a NaN coordinate outside, which a plain check for below or
        // above would let through. The box is coarse: a point in its corner counts as inside even
        // where the mesh does not reach.
        for (int c = 0; c < 3; ++c)
            if (!(p[c] >= m_Low[c] && p[c] <= m_High[c])) return false;
        return true;
    }
    return true;
}

double UIF1_HeadOutline::distanceFromSurface(const double p[3]) const
{
    double nearest = std::numeric_limits<double>::infinity();
    switch (m_Kind) {
    case Kind::Unknown: return 0.0;
    case Kind::Sphere: {
        double d[3];
        subtract(p, m_Centre, d);
        // The distance has no sign: a point 5 mm inside and one 5 mm outside both give 0.005.
        return std::fabs(length(d) - m_Radius);
    }
    case Kind::Surface:
        for (size_t t = 0; t + 2 < m_Triangles.size(); t += 3)
            nearest = std::min(nearest, triangleDistance(p, &m_Nodes[3 * static_cast<size_t>(m_Triangles[t])],
                                                         &m_Nodes[3 * static_cast<size_t>(m_Triangles[t + 1])],
                                                         &m_Nodes[3 * static_cast<size_t>(m_Triangles[t + 2])]));
        return nearest;
    case Kind::Box:
        if (m_Nodes.empty()) return 0.0;  // a mesh without boundary faces: nothing to measure against
        // Measures to nodes rather than to the faces between them, so the result can exceed the
        // true distance to the surface, by more on a coarse mesh.
        for (size_t n = 0; n + 2 < m_Nodes.size(); n += 3) {
            double d[3];
            subtract(p, &m_Nodes[n], d);
            nearest = std::min(nearest, length(d));
        }
        return nearest;
    }
    return 0.0;
}

void uif1_warnOutsideHead(const UIF1_HeadOutline& outline, const CON_Matrix_t<double>& positions,
                          const std::string& what, const std::string& hint, int dipolesPerSample)
{
    if (!outline.known() || positions.height() < 3) return;
    std::vector<std::string> outside;
    for (unsigned k = 0; k < positions.length(); ++k) {
        const int column = static_cast<int>(k);
        const double p[3] = {positions[0][column], positions[1][column], positions[2][column]};
        if (outline.contains(p)) continue;
        // Columns hold the dipoles of one sample side by side. With 2 dipoles per sample, column 3
        // gives 3 % 2 + 1 = 2 and 3 / 2 + 1 = 2, hence "2 of sample 2".
        const std::string label =
            dipolesPerSample > 0 ? std::to_string(column % dipolesPerSample + 1) + " of sample " +
                                       std::to_string(column / dipolesPerSample + 1)
                                 : std::to_string(k + 1);
        outside.push_back(label + " at " + uif_millimetres(p));
    }
    if (outside.empty()) return;
    const bool one = outside.size() == 1;
    // The hint is appended directly after the closing bracket, so a caller must supply its own
    // leading punctuation or space.
    uif_warn(what + (one ? " " : "s ") + uif_firstNames(outside, 4) + (one ? " lies" : " lie") +
             " outside the head model (" + outline.description() + ")" + hint);
}

void uif1_warnElectrodesOffHead(const UIF1_HeadOutline& outline, anEEGSensorConfiguration_c& electrodes)
{
    if (!outline.known()) return;
    const int count = electrodes.getNumberEEGElectrodes();
    std::vector<std::string> far;
    for (int e = 0; e < count; ++e) {
        const std::string label = electrodes.getElectrodeLabel(e);
        // Depth electrodes lie inside the head by design.
        if (label.compare(0, 5, "DEPTH") == 0) continue;
        const CON_Vector_t<double> position = electrodes.getEEGElectrodePosition(e);
        if (position.length() != 3) continue;
        const double p[3] = {position[0], position[1], position[2]};
        const double distance = outline.distanceFromSurface(p);
        // An electrode at 0.092 m whose number was read as mm lands 0.000092 m from the origin;
        // against a 92 mm sphere centred there it is 91.9 mm off and is listed. Exactly 20 mm is
        // not.
        if (distance > kElectrodeDistanceWarning) far.push_back(label + " by " + millimetres(distance) + " mm");
    }
    if (far.empty()) return;
    // The total is the full electrode count, including the depth electrodes and those without a
    // three-component position that the loop skipped.
    uif_warn(std::to_string(far.size()) + " of the " + std::to_string(count) + " electrodes lie more than " +
             millimetres(kElectrodeDistanceWarning) + " mm from the surface of the head model (" +
             outline.description() + "): " + uif_firstNames(far, 3) +
             "; are the electrode positions in the unit their file states (in an Ezu electrode file UnitPosition, m "
             "when it names none)?");
}
