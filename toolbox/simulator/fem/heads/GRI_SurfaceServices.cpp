// The boundary faces of a volume mesh with their normals, and the node normals and
// tangential directions of a surface source space.
#include "toolbox/simulator/fem/heads/GRI_AbstractGridGeneratorVorlix_c.h"

#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Surface.h"
#include "toolbox/simulator/fem/heads/GRI_GridFailure.h"
#include "dorvane_toolbox/grid/GridFill.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace {

// Node slots reserved per face, whatever its corner count. setSensorNodes walks the surface grid
// with the same stride of 12, so the two must change together.
constexpr int faceSlots = 12;

// Corners of the faces of a tetrahedron and a hexahedron, in the order tested and stored.
const int tetrahedronFaces[4][3] = {{2, 1, 0}, {3, 1, 2}, {3, 2, 0}, {1, 3, 0}};
// The entries are positions within an element's node list, counted from 0. Their order is also the
// stored corner order, from which computeSurfaceNormals derives the sign of the normal, so
// reordering a row can flip normals.
const int hexahedronFaces[6][4] = {{1, 2, 3, 0}, {7, 6, 5, 4}, {2, 6, 7, 3},
                                   {4, 5, 1, 0}, {5, 6, 2, 1}, {3, 7, 4, 0}};

// Three parallel lists: face i has its type and count at index i and its nodes from index 12 * i
// on.
struct FaceBuffers {
    std::vector<int> nodes;  // faceSlots per face
    std::vector<int> types, counts;

    void append(int type, const int* corners, int count)
    {
        // The growth by 12 zeros keeps each face at a fixed stride and marks the unused slots with
        // 0. The third face starts at index 24, and a triangle there fills 24 to 26.
        const size_t first = nodes.size();
        nodes.resize(first + faceSlots, 0);
        std::copy(corners, corners + count, nodes.begin() + static_cast<long>(first));
        types.push_back(type);
        counts.push_back(count);
    }
    int size() const { return static_cast<int>(types.size()); }
};

/// The kernel's general search over the whole mesh; its buffers hold six faces per
/// element, the most any volume element has.
FaceBuffers kernelBoundaryFaces(Grid_c& grid)
{
    const int32_t e = grid.n_GridElements, n = grid.n_GridNodes, capacity = 6 * e, keep = 0, ld = 8;
    FaceBuffers faces;
    faces.nodes.assign(static_cast<size_t>(faceSlots) * capacity, 0);
    faces.types.assign(static_cast<size_t>(capacity), 0);
    faces.counts.assign(static_cast<size_t>(capacity), 0);
    std::vector<int32_t> flags(capacity), link1(capacity), link2(capacity), chain(capacity), head(n), size(n),
        marker(n);
    int32_t found = 0;
    // The Fortran routine takes its sizes by address and writes the number of faces into found.
    // The buffers must already have their full capacity, because the routine receives bare
    // pointers and cannot enlarge them.
    findobfl_(grid.getGridElementNodes(), grid.getGridElementType(), grid.getGridElementNumberNodes(),
              faces.nodes.data(), faces.types.data(), faces.counts.data(), flags.data(), link1.data(), link2.data(),
              chain.data(), head.data(), size.data(), marker.data(), &keep, &e, &n, &found, &capacity, &ld);
    if (found < 0)
        gridFailure("GRI_AbstractGridGeneratorVorlix_c::computeSurfaceGrid",
                    "  The boundary faces of the mesh could not be found");
    // Cutting the buffers down to the faces found makes size() return that number instead of the
    // capacity.
    faces.nodes.resize(static_cast<size_t>(faceSlots) * found);
    faces.types.resize(static_cast<size_t>(found));
    faces.counts.resize(static_cast<size_t>(found));
    return faces;
}

}  // namespace

// Node indices count from 0, and sets[i] holds the elements that touch node i. Intersecting the
// sets of all corners leaves the elements that share the whole face: one means a boundary face,
// two an inner one. For {4,7}, {4,7,9} and {4,9} the steps give {4,7} and then {4}, so the face
// lies on the surface. set_intersection needs sorted input, which std::set provides.
bool isSurface(int a, int b, int c, std::set<int>* sets)
{
    std::vector<int> ab, abc;
    std::set_intersection(sets[a].begin(), sets[a].end(), sets[b].begin(), sets[b].end(), std::back_inserter(ab));
    std::set_intersection(ab.begin(), ab.end(), sets[c].begin(), sets[c].end(), std::back_inserter(abc));
    return abc.size() <= 1;
}

// The same test for four corners, with one more intersection. All four are needed, because two
// hexahedra that share only an edge have two of the corners in common.
bool isSurface(int a, int b, int c, int d, std::set<int>* sets)
{
    std::vector<int> ab, abc, abcd;
    std::set_intersection(sets[a].begin(), sets[a].end(), sets[b].begin(), sets[b].end(), std::back_inserter(ab));
    std::set_intersection(ab.begin(), ab.end(), sets[c].begin(), sets[c].end(), std::back_inserter(abc));
    std::set_intersection(abc.begin(), abc.end(), sets[d].begin(), sets[d].end(), std::back_inserter(abcd));
    return abcd.size() <= 1;
}

// Collects the boundary faces in buffers first, since their number is known only at the end, and
// then copies them into m_SurfaceGrid. The element sets per node must be filled before the call,
// as the face tests rest on them. A face takes over the type of the volume element it came from.
void GRI_AbstractGridGeneratorVorlix_c::computeSurfaceGrid()
{
    std::cout << "  Compute surface of the fem grid" << std::endl;
    const int e = m_Grid.n_GridElements;
    const int* types = m_Grid.getGridElementType();
    const int* counts = m_Grid.getGridElementNumberNodes();
    const int* nodes = m_Grid.getGridElementNodes();
    std::set<int>* sets = m_Grid.getGridNodeElements();
    FaceBuffers faces;
    for (int element = 0; element < e; ++element) {
        const int m = counts[element];
        const int* c = nodes + 8L * element;
        // The case is chosen by the node count, not by the element type; the type is passed on to
        // the face and printed for an unknown element.
        if (m == 8) {
            for (const auto& face : hexahedronFaces) {
                // The corners keep their numbering from 1 for storage; 1 is subtracted only to
                // index the element sets.
                const int corners[4] = {c[face[0]], c[face[1]], c[face[2]], c[face[3]]};
                if (isSurface(corners[0] - 1, corners[1] - 1, corners[2] - 1, corners[3] - 1, sets))
                    faces.append(types[element], corners, 4);
            }
        } else if (m == 4) {
            for (const auto& face : tetrahedronFaces) {
                const int corners[3] = {c[face[0]], c[face[1]], c[face[2]]};
                if (isSurface(corners[0] - 1, corners[1] - 1, corners[2] - 1, sets))
                    faces.append(types[element], corners, 3);
            }
        } else {
            std::cout << "\n  Unknown element found: type = " << types[element] << std::endl;
            std::cout << "  Switching to conservative and *slow* (FORTRAN) routine." << std::endl;
            // The kernel searches the whole mesh, so its result replaces the faces gathered so far
            // and the loop ends. Appending instead would store the faces of earlier elements
            // twice.
            faces = kernelBoundaryFaces(m_Grid);
            break;
        }
    }

    const int f = faces.size();
    markGrid(m_SurfaceGrid, true, false, true, TYPE_UNKNOWN);
    m_SurfaceGrid.n_GridElements = f;
    m_SurfaceGrid.allocateGridElementNodes(faceSlots * f);
    m_SurfaceGrid.allocateGridElementType(f);
    m_SurfaceGrid.allocateGridElementNumberNodes(f);
    if (f > 0) {
        int* faceNodes = m_SurfaceGrid.getGridElementNodes();
        for (int i = 0; i < f; ++i) {
            // Limits the copy to the 12 slots of one face, so that a larger count cannot run into
            // the next face.
            const int count = std::min(faces.counts[i], faceSlots);
            std::copy(faces.nodes.begin() + faceSlots * i, faces.nodes.begin() + faceSlots * i + count,
                      faceNodes + faceSlots * i);
        }
        std::copy(faces.types.begin(), faces.types.end(), m_SurfaceGrid.getGridElementType());
        std::copy(faces.counts.begin(), faces.counts.end(), m_SurfaceGrid.getGridElementNumberNodes());
    }
    std::cout << "  Surface of the fem grid computed" << std::endl;
    std::cout << "  Number of surface elements :" << f << "\n" << std::endl;
}

// The normal comes from the first three stored corners, so the fourth corner of a quadrilateral
// has no influence. The components are stored by column: component c of face i is at c * f + i.
void GRI_AbstractGridGeneratorVorlix_c::computeSurfaceNormals()
{
    std::cout << "  Compute normals of the surface grid" << std::endl;
    const int f = m_SurfaceGrid.n_GridElements, n = m_Grid.n_GridNodes;
    // The old normals are dropped before the face count is tested, so a surface without faces does
    // not keep those of an earlier mesh.
    m_SurfaceGrid.deleteGridSurfaceNormals();
    if (f > 0) {
        m_SurfaceGrid.allocateGridSurfaceNormals(3, f);
        double* normals = m_SurfaceGrid.getGridSurfaceNormals();
        const int* faceNodes = m_SurfaceGrid.getGridElementNodes();
        const double* xyz = m_Grid.getGridNodePosition();
        for (int i = 0; i < f; ++i) {
            double corner[3][3];
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) corner[k][c] = xyz[static_cast<long>(c) * n + faceNodes[faceSlots * i + k] - 1];
            const double u[3] = {corner[1][0] - corner[0][0], corner[1][1] - corner[0][1], corner[1][2] - corner[0][2]};
            const double v[3] = {corner[2][0] - corner[0][0], corner[2][1] - corner[0][1], corner[2][2] - corner[0][2]};
            double normal[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            // The cross product is scaled to length 1 and its sign reversed: corners (0,0,0),
            // (1,0,0), (0,1,0) give (0,0,1), stored as (0,0,-1). A face whose three corners lie on
            // a line has length 0 and keeps the zero vector, which avoids a division by zero.
            if (length > 0)
                for (double& c : normal) c = -c / length;
            for (int c = 0; c < 3; ++c) normals[static_cast<long>(c) * f + i] = normal[c];
        }
    }
    std::cout << "  Normals of the surface grid computed\n" << std::endl;
}

// Writes 3 * n values into normals, all x first, then y, then z; the caller must provide that
// room.
void GRI_AbstractGridGeneratorVorlix_c::nodeNormals(double* normals)
{
    const int n = m_Grid.n_GridNodes, e = m_Grid.n_GridElements;
    // The kernel call below has no sizes among its arguments, so the shared record must describe
    // this grid before the call.
    fla1_.nodes = n;
    fla1_.elements = e;
    std::vector<int32_t> work(static_cast<size_t>(e));
    kernelStep("GRI_AbstractGridGeneratorVorlix_c::computeNormals", [&] {
        fek::surfaceNodeNormals(m_Grid.getGridElementNodes(), m_Grid.getGridElementType(),
                                m_Grid.getGridElementNumberNodes(), work.data(), m_Grid.getGridNodePosition(),
                                normals);
    });
}

// The kernel writes straight into the grid's source directions, three per node.
// computeTangetialSources fills the same array with six per node, so the later of the two calls
// decides what it holds.
void GRI_AbstractGridGeneratorVorlix_c::computeNormals()
{
    std::cout << "  Determine surface normal directions for all surface nodes" << std::endl;
    const int n = m_Grid.n_GridNodes;
    m_Grid.allocateGridNodeSourceDirections(3, n);
    nodeNormals(m_Grid.getGridNodeSourceDirections());
}

// The normals go into a local buffer because the grid's direction array is to receive the six
// tangential components instead.
void GRI_AbstractGridGeneratorVorlix_c::computeTangetialSources()
{
    std::cout << "  Determine tangential directions for all surface nodes" << std::endl;
    const int n = m_Grid.n_GridNodes;
    std::vector<double> normals(3 * static_cast<size_t>(n));
    nodeNormals(normals.data());
    m_Grid.allocateGridNodeSourceDirections(6, n);
    double* t = m_Grid.getGridNodeSourceDirections();
    for (int k = 0; k < n; ++k) {
        const double nx = normals[k], ny = normals[n + k], nz = normals[2L * n + k];
        // Two directions perpendicular to the normal and to each other. For the normal (0.6, 0,
        // 0.8) they are (0, -0.6, 0) and (0.48, 0, -0.36). With a unit normal both have the length
        // sqrt(nx * nx + ny * ny), here 0.6, and not 1.
        const double directions[6] = {ny, -nx, 0.0, nx * nz, ny * nz, -(nx * nx + ny * ny)};
        for (int r = 0; r < 6; ++r) t[static_cast<long>(r) * n + k] = directions[r];
    }
}
