// The base services of the FEM grid generators: node-to-element sets, the Dirichlet node,
// the compact patterns (against scipy's incidence product), the boundary faces with their
// normals, and the node normals and tangential directions of surface source spaces.
#include "testsupport/HeadTestMeshes.h"

#include <cmath>
#include <fstream>
#include <map>
#include <numeric>

namespace {

// A null array becomes an empty vector, so a missing result shows up as a failed comparison
// instead of a crash.
std::vector<int> asVector(const int* data, int n) { return data ? std::vector<int>(data, data + n) : std::vector<int>(); }

// Node 5 lies across the face 2, 3, 4 from node 1, so the tetrahedra {1, 2, 3, 4} and {2, 3, 4, 5}
// share that face.
const std::vector<Point> fivePoints{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};

}  // namespace

using GridServices = HeadTest;

// Checks both patterns against lists worked out by hand. The symmetric one holds the lower
// triangle row by row, with the diagonal last in its row and its 1-based position in the diagonal
// list. The full one puts the diagonal first and then the other columns ascending, with 1-based
// row starts and a closing entry. For two tetrahedra, row 5 is 2 3 4 5 and ends at position 14; in
// the full pattern it is 5 2 3 4, starts at 20 and closes at 24.
TEST_F(GridServices, CompactStorageEdgeCases)
{
    const std::vector<Point> hexAndTets{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
                                        {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {2, 0, 0}};
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<Element> elements;
        std::vector<int> symmetric, diagonal, full, rowStart;
        std::string sparseness;  // the printed share of the lower triangle
    } cases[] = {
        {"one tetrahedron", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 2, 3, 4}},
         {1, 1, 2, 1, 2, 3, 1, 2, 3, 4}, {1, 3, 6, 10},
         {1, 2, 3, 4, 2, 1, 3, 4, 3, 1, 2, 4, 4, 1, 2, 3}, {1, 5, 9, 13, 17}, "  Sparseness of matrix is 100 [%]"},
        {"two tetrahedra sharing a face", fivePoints, {{1, 2, 3, 4}, {2, 3, 4, 5}},
         {1, 1, 2, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5}, {1, 3, 6, 10, 14},
         {1, 2, 3, 4, 2, 1, 3, 4, 5, 3, 1, 2, 4, 5, 4, 1, 2, 3, 5, 5, 2, 3, 4}, {1, 5, 10, 15, 20, 24}, ""},
        {"hexahedron beside a tetrahedron", hexAndTets, {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 9, 3, 6}},
         {1, 1, 2, 1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7,
          1, 2, 3, 4, 5, 6, 7, 8, 2, 3, 6, 9},
         {1, 3, 6, 10, 15, 21, 28, 36, 40}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceGenerator g;
        g.setVolume(c.points, c.elements);
        Grid_c& grid = g.getGrid();
        const std::string out = capturedStdout(
            [&] { g.compactStorage(8, grid.n_GridNodeMapLengthSymmetric, grid.n_GridNodeMapLengthAsymmetric); });
        // The lengths are read after the call, since compactStorage() was handed these same
        // members of the grid.
        const int n = grid.n_GridNodes, l = grid.n_GridNodeMapLengthSymmetric, la = grid.n_GridNodeMapLengthAsymmetric;
        EXPECT_EQ(asVector(grid.getGridNodeMapIndexSymmetric(), l), c.symmetric);
        EXPECT_EQ(asVector(grid.getGridNodeMapDiagonalIndexSymmetric(), n), c.diagonal);
        // The full pattern has the off-diagonal entries twice and the diagonal once: 2 * 14 - 5 =
        // 23 for the two tetrahedra.
        EXPECT_EQ(la, 2 * l - n);
        if (!c.full.empty()) {
            EXPECT_EQ(asVector(grid.getGridNodeMapIndexAsymmetric(), la), c.full);
            EXPECT_EQ(asVector(grid.getGridNodeMapDiagonalIndexAsymmetric(), n + 1), c.rowStart);
        }
        if (!c.sparseness.empty()) {
            EXPECT_NE(out.find(c.sparseness + "\n"), std::string::npos) << out;
            EXPECT_NE(out.find("  Compact storage established length: " + std::to_string(l) + "\n"),
                      std::string::npos);
        }
    }
}

// Compares the patterns for a mixed mesh with rows stored in a data file. The file holds the two
// counts, the elements as a node count followed by node numbers, and then for each node its row as
// a length followed by 1-based columns. The columns must be ascending, because the expected lists
// are built in file order.
TEST_F(GridServices, PatternsEqualTheIncidenceProduct)
{
    std::ifstream in(std::string(HEADS_TEST_DATA) + "/mixed_mesh_pattern.txt");
    std::string word;
    int n = 0, e = 0;
    in >> word >> n >> word >> e;
    std::vector<Element> elements(static_cast<size_t>(e));
    for (Element& el : elements) {
        int m = 0;
        in >> m;
        el.resize(static_cast<size_t>(m));
        for (int& v : el) in >> v;
    }
    in >> word >> n;
    std::vector<std::vector<int>> rows(static_cast<size_t>(n));
    for (auto& r : rows) {
        int k = 0;
        in >> k;
        r.resize(static_cast<size_t>(k));
        for (int& c : r) in >> c;
    }
    // Stops before comparing if the file is absent or short. The last number must also be followed
    // by something, such as a newline, because reading up to the very end sets the end-of-file
    // state and good() is then false.
    ASSERT_TRUE(in.good());

    ServiceGenerator g;
    // The points keep their default coordinates, as the comparison concerns node numbers alone.
    g.setVolume(std::vector<Point>(static_cast<size_t>(n)), elements);
    Grid_c& grid = g.getGrid();
    g.compactStorage(8, grid.n_GridNodeMapLengthSymmetric, grid.n_GridNodeMapLengthAsymmetric);
    std::vector<int> symmetric, diagonal, full, rowStart;
    // Derives the expected lists from the rows: row 3 with columns 1 2 3 5 adds 1 2 3 to the
    // symmetric pattern and 3 1 2 5 to the full one. The diagonal position is taken after the row
    // is added, the row start before.
    for (int i = 1; i <= n; ++i) {
        const auto& r = rows[static_cast<size_t>(i - 1)];
        for (int c : r)
            if (c <= i) symmetric.push_back(c);
        diagonal.push_back(static_cast<int>(symmetric.size()));
        rowStart.push_back(static_cast<int>(full.size()) + 1);
        full.push_back(i);
        for (int c : r)
            if (c != i) full.push_back(c);
    }
    // The closing entry is one past the last column, so the length of row i is the difference of
    // two neighbouring starts.
    rowStart.push_back(static_cast<int>(full.size()) + 1);
    EXPECT_EQ(asVector(grid.getGridNodeMapIndexSymmetric(), grid.n_GridNodeMapLengthSymmetric), symmetric);
    EXPECT_EQ(asVector(grid.getGridNodeMapDiagonalIndexSymmetric(), n), diagonal);
    EXPECT_EQ(asVector(grid.getGridNodeMapIndexAsymmetric(), grid.n_GridNodeMapLengthAsymmetric), full);
    EXPECT_EQ(asVector(grid.getGridNodeMapDiagonalIndexAsymmetric(), n + 1), rowStart);
}

// A node that belongs to no element would give an empty matrix row, so the compact storage must
// fail with a grid error instead of returning a pattern. The text looked for is German for an
// empty row in cstoss.
TEST_F(GridServices, NodeWithoutElementFailsTheProcedure)
{
    ServiceGenerator g;
    g.setVolume(fivePoints, {{1, 2, 3, 4}});  // node 5 in no element
    Grid_c& grid = g.getGrid();
    try {
        capturedStdout([&] { g.compactStorage(8, grid.n_GridNodeMapLengthSymmetric, grid.n_GridNodeMapLengthAsymmetric); });
        ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, unsigned(wq_error_grid));
        EXPECT_NE(std::string(e.what()).find("Leere Zeile in cstoss"), std::string::npos);
    }
}

// With five points, node numbers must lie in 1..5, so 0 and 6 are refused, as is an element
// without nodes. Repeated nodes are accepted, and eight nodes just fill the stride of 8.
TEST_F(GridServices, ElementChecks)
{
    struct Case {
        Element element;
        bool valid;
    } cases[] = {{{1, 2, 3, 4}, true}, {{1, 2, 3, 0}, false}, {{1, 2, 3, 6}, false}, {{}, false},
                 {{1, 2, 3, 4, 5, 1, 2, 3}, true}};
    for (const Case& c : cases) {
        ServiceGenerator g;
        g.setVolume(fivePoints, {c.element});
        if (c.valid) {
            EXPECT_NO_THROW(capturedStdout([&] { g.checkElementNodes(8, "test"); }));
        } else {
            EXPECT_THROW(capturedStdout([&] { g.checkElementNodes(8, "test"); }), Error);
        }
    }
}

TEST_F(GridServices, NodalElementSetsAndDirichletNode)
{
    ServiceGenerator g;
    g.setVolume(fivePoints, {{1, 2, 3, 4}, {2, 3, 4, 5}});
    Grid_c& grid = g.getGrid();
    std::string out = capturedStdout([&] { g.setNodalElementStructure(); });
    const std::set<int>* sets = grid.getGridNodeElements();
    // Sets are indexed by node from 0 and hold 0-based element numbers: node 2 is entry 1 and
    // belongs to elements 0 and 1. The array has one more set than there are nodes, and that last
    // one stays empty.
    const std::vector<std::set<int>> expected{{0}, {0, 1}, {0, 1}, {0, 1}, {1}, {}};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(sets[k], expected[static_cast<size_t>(k)]) << k;

    out = capturedStdout([&] { g.allocateAndSetDirichlet(1); });
    // The argument 1 is a 1-based node number, so the flag lands in entry 0.
    EXPECT_EQ(asVector(grid.getGridNodeDirichletIndex(), 5), (std::vector<int>{1, 0, 0, 0, 0}));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(grid.getGridNodeDirichletPotential()[k], 0.0);
    EXPECT_NE(out.find("\n  Dirichlet value of node 1 is: 0\n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Dirichlet value of node 2"), std::string::npos);
}

namespace {

/// Faces of the surface grid as (node list, normal).
struct Face {
    std::vector<int> nodes;
    Point normal;
};
// Unpacks the surface grid into one record per face. Node lists have a stride of 12, so face 2
// starts at entry 24, and the places after its last node must be 0. Normals are stored component
// by component, with component c of face i at c * f + i; before they are computed, the records
// keep zero normals.
std::vector<Face> facesOf(ServiceGenerator& g)
{
    Grid_c& s = g.surface();
    const int f = s.n_GridElements;
    std::vector<Face> faces(static_cast<size_t>(f));
    for (int i = 0; i < f; ++i) {
        const int m = s.getGridElementNumberNodes()[i];
        faces[i].nodes.assign(s.getGridElementNodes() + 12 * i, s.getGridElementNodes() + 12 * i + m);
        for (int k = m; k < 12; ++k) EXPECT_EQ(s.getGridElementNodes()[12 * i + k], 0);
        if (s.getLengthofSurfaceNormals() > 0)
            for (int c = 0; c < 3; ++c) faces[i].normal[c] = s.getGridSurfaceNormals()[c * f + i];
    }
    return faces;
}

// Runs the services in the order they build on each other: the node-to-element sets, then the
// boundary faces, then a normal for each face.
void buildSurface(ServiceGenerator& g, const std::vector<Point>& points, const std::vector<Element>& elements)
{
    g.setVolume(points, elements);
    capturedStdout([&] {
        g.setNodalElementStructure();
        g.computeSurfaceGrid();
        g.computeSurfaceNormals();
    });
}

}  // namespace

// A cube of n voxels per edge must show 6 * n * n square faces, 54 for n = 3, so faces between
// voxels may not appear. Unit length, an outward direction and a closed sum together pin down the
// normals.
TEST_F(GridServices, VoxelCubeHasOutwardBoundaryFaces)
{
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        const double h = 2.5;
        const VoxelCube cube = voxelCube(n, h);
        ServiceGenerator g;
        buildSurface(g, cube.points, cube.elements);
        const std::vector<Face> faces = facesOf(g);
        ASSERT_EQ(faces.size(), static_cast<size_t>(6 * n * n));
        // The middle of the cube has the same value on each axis: 2 * 2.5 / 2 = 2.5 for n = 2.
        const double centre = n * h / 2;
        Point sum{0, 0, 0};
        for (const Face& f : faces) {
            ASSERT_EQ(f.nodes.size(), 4u);
            // Four-node boundary faces carry the code 323, which the volume mesh uses for its
            // eight-node elements.
            EXPECT_EQ(g.surface().getGridElementType()[&f - &faces[0]], 323);
            Point mid{0, 0, 0};
            for (int v : f.nodes)
                for (int c = 0; c < 3; ++c) mid[c] += cube.points[static_cast<size_t>(v - 1)][c] / 4;
            double outward = 0, length = 0;
            for (int c = 0; c < 3; ++c) {
                // The dot product with the vector from the cube's centre to the face's middle is
                // positive when the normal points out.
                outward += f.normal[c] * (mid[c] - centre);
                length += f.normal[c] * f.normal[c];
                sum[c] += f.normal[c] * h * h;  // every face has the area h^2
            }
            EXPECT_NEAR(length, 1.0, 1e-12);
            EXPECT_GT(outward, 0.0);
        }
        // Normals weighted by area add up to zero over a closed surface, so a missing or doubled
        // face would show here.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c], 0.0, 1e-9);
    }
}

// Fixes the order of the faces, the order of nodes within them and the direction of the normals.
// The nodes run counter-clockwise seen from outside, yet the normals expected here point into the
// tetrahedron: the slanted face {4, 2, 3} on x + y + z = 1 has (-r, -r, -r). Code that relies on
// outward normals cannot assume them for this element.
TEST_F(GridServices, TetrahedronKeepsAllFourFacesWithTheirNormals)
{
    ServiceGenerator g;
    buildSurface(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 2, 3, 4}});
    const std::vector<Face> faces = facesOf(g);
    const double r = 1 / std::sqrt(3.0);
    const std::vector<Face> expected{{{3, 2, 1}, {0, 0, 1}}, {{4, 2, 3}, {-r, -r, -r}},
                                     {{4, 3, 1}, {1, 0, 0}}, {{2, 4, 1}, {0, 1, 0}}};
    ASSERT_EQ(faces.size(), expected.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        EXPECT_EQ(faces[i].nodes, expected[i].nodes) << i;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(faces[i].normal[c], expected[i].normal[c], 1e-15) << i;
    }
}

// A face is on the surface when its nodes have just one element in common. isSurface() takes
// 0-based nodes: entries 1, 2, 3 share elements 0 and 1, while 0, 1, 2 share element 0 alone. Two
// tetrahedra have 8 faces, and the common one drops out twice, leaving 6.
TEST_F(GridServices, SharedFaceIsNotOnTheSurface)
{
    ServiceGenerator g;
    buildSurface(g, fivePoints, {{1, 2, 3, 4}, {2, 3, 4, 5}});
    std::set<int>* sets = g.getGrid().getGridNodeElements();
    EXPECT_FALSE(isSurface(1, 2, 3, sets));  // nodes 2, 3, 4
    EXPECT_TRUE(isSurface(0, 1, 2, sets));
    EXPECT_TRUE(isSurface(1, 2, 4, sets));
    EXPECT_EQ(facesOf(g).size(), 6u);
}

TEST_F(GridServices, UnknownElementHandsTheWholeMeshToTheKernel)
{
    // A tetrahedron, then a pentahedron: the tetrahedron's faces found before are dropped
    // and the kernel finds the faces of both.
    const std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                    {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {5, 0, 1}, {6, 0, 1}, {5, 1, 1}};
    ServiceGenerator g;
    g.setVolume(points, {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}});
    const std::string out = capturedStdout([&] {
        g.setNodalElementStructure();
        g.computeSurfaceGrid();
    });
    EXPECT_NE(out.find("\n  Unknown element found: type = 313\n  Switching to conservative and *slow* (FORTRAN) "
                       "routine.\n"),
              std::string::npos)
        << out;
    const std::vector<Face> faces = facesOf(g);
    // Four faces of the tetrahedron and five of the pentahedron; keeping those found before the
    // switch would give 13.
    ASSERT_EQ(faces.size(), 9u);
    std::multiset<size_t> sizes;
    for (const Face& f : faces) sizes.insert(f.nodes.size());
    EXPECT_EQ(sizes.count(3), 6u);  // four of the tetrahedron, two of the pentahedron
    EXPECT_EQ(sizes.count(4), 3u);
}

TEST_F(GridServices, NodeNormalsOfAClosedSurfacePointAlongTheRadius)
{
    // An octahedron around the origin: every node normal is the unit radial direction.
    const std::vector<Point> points{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<Element> triangles;
    // One node from each opposite pair gives the eight triangles of the octahedron.
    for (int a : {1, 2})
        for (int b : {3, 4})
            for (int c : {5, 6}) {
                // Each triangle turned so that its corners run counter-clockwise seen from outside.
                const Point &p = points[a - 1], &q = points[b - 1], &r = points[c - 1];
                const Point u{q[0] - p[0], q[1] - p[1], q[2] - p[2]}, w{r[0] - p[0], r[1] - p[1], r[2] - p[2]};
                const Point n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
                // The sum of the corners points from the origin through the triangle, so its dot
                // product with the normal tells the side. Nodes 1, 3, 5 give 3 and keep their
                // order; nodes 2, 3, 5 give -3 and become {2, 5, 3}.
                const bool outward = n[0] * (p[0] + q[0] + r[0]) + n[1] * (p[1] + q[1] + r[1]) +
                                         n[2] * (p[2] + q[2] + r[2]) > 0;
                triangles.push_back(outward ? Element{a, b, c} : Element{a, c, b});
            }
    ServiceGenerator g;
    g.setSurface(points, triangles);
    capturedStdout([&] { g.computeNormals(); });
    const CON_Matrix_t<double>& d = g.getGrid().getSourceDirectionMatrix();
    ASSERT_EQ(d.height(), 3u);
    double first = 0;
    for (int v = 0; v < 6; ++v) {
        double dot = 0;
        for (int c = 0; c < 3; ++c) dot += d[c][v] * points[static_cast<size_t>(v)][c];
        // The points have length 1, so dot is the radial part of the normal. Its sign is left open
        // here, but the check below demands the same sign at all six nodes.
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-12) << v;
        if (v > 0) {
            EXPECT_EQ(dot > 0, first > 0) << "one orientation for all nodes";
        }
        if (v == 0) first = dot;
    }
}

// The first tangent is n x ez and the second n x (n x ez), stored in rows 0 to 2 and 3 to 5. For n
// along x they are (0, -1, 0) and (0, 0, -1); for n along z the cross product vanishes and both
// stay zero.
TEST_F(GridServices, TangentialDirections)
{
    // One triangle per case; its node normals are the triangle's normal, up to the sign.
    struct Case {
        std::vector<Point> triangle;
        Point t1, t2;  // for the normal's sign as computed, given for +normal
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 0}, {0, 0, 0}},   // normal along z
        {{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, -1, 0}, {0, 0, -1}},  // normal along x
    };
    for (const Case& c : cases) {
        ServiceGenerator g;
        g.setSurface(c.triangle, {{1, 2, 3}});
        capturedStdout([&] { g.computeNormals(); });
        // Held by value rather than by reference, because the same matrix contains the six tangent
        // rows after the next call.
        const CON_Matrix_t<double> normals = g.getGrid().getSourceDirectionMatrix();
        capturedStdout([&] { g.computeTangetialSources(); });
        const CON_Matrix_t<double>& t = g.getGrid().getSourceDirectionMatrix();
        ASSERT_EQ(t.height(), 6u);
        // The normal lies along one axis, so the sum of its components shows its sign; node 0
        // stands for the whole triangle.
        const double sign = normals[0][0] + normals[1][0] + normals[2][0] > 0 ? 1 : -1;
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k) {
                // The first tangent contains the normal once and therefore flips with its sign.
                EXPECT_NEAR(t[k][v], sign * c.t1[k], 1e-12);
                EXPECT_NEAR(t[3 + k][v], c.t2[k], 1e-12);  // t2 = n x (n x ez) keeps its sign
            }
    }
}
