// The source-element search and the geometric helpers of the subtraction model.
#include "toolbox/simulator/fem/subtraction/tests/SubtractionMeshes.h"

#include <cmath>

namespace {

// Checks which element the search reports for a dipole, and the point, box and corner-order
// helpers of the geometry. Search tests build a small mesh, run find_source_elem with standard
// output captured, and compare both the returned index and the printed messages. Regular meshes
// let the expected index be computed from the coordinates alone; a hand-made grid covers the
// fallback scan. The geometry tests need no fixture and work on plain coordinate arrays.
class SourceElement : public HeadTest {};

/// The Kuhn tetrahedron that holds p (fractional parts distinct): 6 per cube, the
/// permutation by descending fractional part.
long expectedTetrahedron(const Point& p, int n)
{
    int cell[3];
    double frac[3];
    for (int c = 0; c < 3; ++c) {
        cell[c] = static_cast<int>(std::floor(p[c]));
        frac[c] = p[c] - cell[c];
    }
    // Each row lists the axes from the largest to the smallest fractional part, in the order in
    // which the mesh numbers the six tetrahedra of a cube.
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int k = 0;
    // The comparisons are strict, so two equal fractions match no row and leave k at 6, which
    // would name the first tetrahedron of the next cube.
    for (; k < 6; ++k)
        if (frac[orders[k][0]] > frac[orders[k][1]] && frac[orders[k][1]] > frac[orders[k][2]]) break;
    // Cubes are numbered with x running fastest. For (1.7, 0.4, 2.9) and n = 3 the cell is (1, 0,
    // 2), cube 19; the fractions order as z, x, y, row 4, so the result is 6 * 19 + 4 = 118.
    return 6L * ((cell[2] * n + cell[1]) * n + cell[0]) + k;
}

TEST_F(SourceElement, FindsTheContainingElementOnBothMeshTypes)
{
    const std::vector<Point> points = {{0.3, 0.2, 0.1}, {1.7, 0.4, 2.9}, {2.05, 2.9, 1.45}, {0.51, 1.93, 0.22}};
    for (bool tets : {true, false}) {
        CubeMesh mesh(3, 1.0, tets, [](const Point&) { return 1.0; });
        for (Point p : points) {
            long found = -1;
            capturedStdout([&] { found = find_source_elem(mesh.grid(), p.data()); });
            // The cast truncates, which equals the floor because the coordinates are not negative.
            const long cube = (static_cast<long>(p[2]) * 3 + static_cast<long>(p[1])) * 3 + static_cast<long>(p[0]);
            EXPECT_EQ(tets ? expectedTetrahedron(p, 3) : cube, found) << p[0] << " " << p[1] << " " << p[2];
        }
    }
}

TEST_F(SourceElement, SharedFacesGoToLowerTetrahedronAndHigherCube)
{
    // x = y > z in cube 0 is the face between its Kuhn tetrahedra 0 and 2; x = 1 is the
    // face between cubes 0 and 1.
    CubeMesh tets(2, 1.0, true, [](const Point&) { return 1.0; });
    Point onTetFace{0.6, 0.6, 0.2};
    long found = -1;
    capturedStdout([&] { found = find_source_elem(tets.grid(), onTetFace.data()); });
    EXPECT_EQ(0, found);
    CubeMesh cubes(2, 1.0, false, [](const Point&) { return 1.0; });
    // A cube covers its lower faces in this numbering, so x = 1.0 belongs to the cube that starts
    // there, the opposite choice to the tetrahedra above.
    Point onCubeFace{1.0, 0.6, 0.2};
    capturedStdout([&] { found = find_source_elem(cubes.grid(), onCubeFace.data()); });
    EXPECT_EQ(1, found);
}

TEST_F(SourceElement, OutsideTheMeshGivesMinusOneAfterTheFullScan)
{
    for (bool tets : {true, false}) {
        CubeMesh mesh(2, 1.0, tets, [](const Point&) { return 1.0; });
        // The mesh ends at x = 2, so the point is half a cube outside. The start value 0 for the
        // result makes sure that the -1 comes from the search.
        Point outside{2.5, 1.0, 1.0};
        long found = 0;
        const std::string out = capturedStdout([&] { found = find_source_elem(mesh.grid(), outside.data()); });
        EXPECT_EQ(-1, found);
        EXPECT_NE(std::string::npos, out.find("The source seems to be outside the FEM model."));
    }
}

TEST_F(SourceElement, DipoleOnANodeIsWarnedAboutAndStillLocated)
{
    CubeMesh mesh(2, 1.0, false, [](const Point&) { return 1.0; });
    Point onNode{1.0, 1.0, 1.0};  // node index 13 of the 3 x 3 x 3 nodes
    long found = -1;
    const std::string out = capturedStdout([&] { found = find_source_elem(mesh.grid(), onNode.data()); });
    EXPECT_NE(std::string::npos, out.find("WARNING: Source too close to next FE node (Node index = 13). Distance: 0"));
    // The index returned counts from 0 while the message counts from 1, hence 7 here and 8 in the
    // text below.
    EXPECT_EQ(7, found);  // the last of the eight cubes around the node
    EXPECT_NE(std::string::npos, out.find(" Element in which the dipole is located: 8\n"));
}

TEST_F(SourceElement, DisconnectedPartIsFoundByTheFullScan)
{
    ServiceGenerator generator;
    capturedStdout([&] {
        // The node nearest to the dipole (12, 2, 2) is the first one, 0.5 away, and belongs to the
        // small tetrahedron, which starts at x = 12.5 and misses the point. The large one contains
        // it, as the offsets from its corner (10, 0, 0) add up to 2 + 2 + 2 = 6, below 20. The two
        // share no node, so going from neighbour to neighbour cannot lead from one to the other.
        generator.setVolume({{12.5, 2, 2}, {13.5, 2, 2}, {12.5, 3, 2}, {12.5, 2, 3},
                             {10, 0, 0}, {30, 0, 0}, {10, 20, 0}, {10, 0, 20}},
                            {{1, 2, 3, 4}, {5, 6, 7, 8}});
        generator.setNodalElementStructure();
    });
    Point dipole{12, 2, 2};
    long found = -1;
    const std::string out = capturedStdout([&] { found = find_source_elem(generator.generateGrid(), dipole.data()); });
    EXPECT_EQ(1, found);
    EXPECT_NE(std::string::npos, out.find(" Within a last check of all elements, the source element was found."));
}

TEST_F(SourceElement, UnknownElementTypeEndsTheProcess)
{
    CubeMesh mesh(1, 1.0, false, [](const Point&) { return 1.0; });
    // The mesh has a single cube, so the changed type belongs to the one element a search can look
    // at.
    mesh.grid().getGridElementType()[0] = 313;
    Point p{0.5, 0.5, 0.5};
    // An unknown type ends with status 255, unlike the failed conditions elsewhere, which end with
    // 1.
    EXPECT_EXIT(find_source_elem(mesh.grid(), p.data()), testing::ExitedWithCode(255), "");
}

TEST(SubtractionGeometry, PointInTetIncludesTheBoundaryAndStopsOnDegenerateElements)
{
    // The unit tetrahedron contains a point if no coordinate is negative and their sum is at most
    // 1. The cases show that corners and faces count as inside and that there is no tolerance:
    // -1e-12 is already outside, as is a sum of 1.01.
    double X[4] = {0, 1, 0, 0}, Y[4] = {0, 0, 1, 0}, Z[4] = {0, 0, 0, 1};
    const struct {
        Point p;
        int inside;
    } cases[] = {{{0.1, 0.1, 0.1}, 1}, {{0, 0, 0}, 1}, {{0.5, 0.5, 0}, 1}, {{0.5, 0.5, 0.01}, 0}, {{-1e-12, 0.2, 0.2}, 0}};
    for (auto c : cases) EXPECT_EQ(c.inside, point_in_tet(c.p.data(), X, Y, Z));
    // With all corners in the plane z = 0 the determinant is exactly zero, so the element cannot
    // be inverted.
    double flatZ[4] = {0, 0, 0, 0};
    Point p{0.1, 0.1, 0};
    EXPECT_EXIT(point_in_tet(p.data(), X, Y, flatZ), testing::ExitedWithCode(1), "det != 0.0");
    // B is the identity, so the product under test equals A. Its entry 0.02 exceeds the limit of
    // 0.01 for off-diagonal terms.
    double B[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, A[9] = {1, 0.02, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EXIT(test_inverse2(B, A), testing::ExitedWithCode(1), "-0.01 < e\\[1\\] && e\\[1\\] < 0.01");
    // The first entry has to be put back, otherwise it would stop the check before the diagonal
    // value 1.2 is reached.
    A[1] = 0;
    A[8] = 1.2;
    EXPECT_EXIT(test_inverse2(B, A), testing::ExitedWithCode(1), "0.9 < e\\[8\\] && e\\[8\\] < 1.1");
}

TEST(SubtractionGeometry, CanonicalCornerOrderOfCubesAndFaces)
{
    // Corners given in the voxel order; the canonical slot is 4[x max] + 2[y max] + [z max].
    double cube[24] = {2, 4, 6, 3, 4, 6, 3, 5, 6, 2, 5, 6, 2, 4, 7, 3, 4, 7, 3, 5, 7, 2, 5, 7};
    int cnode[8] = {10, 11, 12, 13, 14, 15, 16, 17}, specific[8];
    double cmin[3], cmax[3];
    compute_min_max_of_cube(cube, cmin, cmax);
    calculate_specific_node_ordering(cmin, cmax, cube, cnode, specific);
    // Slot 1 wants only z at its maximum, which is the corner (2, 4, 7) with number 14; slot 2
    // wants y, giving 13, and slot 4 wants x, giving 11.
    const int expected[8] = {10, 14, 13, 17, 11, 15, 12, 16};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(expected[s], specific[s]) << s;
    // Corners are matched to the box by exact comparison. The other corners keep the minimum at 6,
    // so the shifted corner equals neither bound and its slot stays at -1.
    cube[2] = 6 + 1e-12;
    compute_min_max_of_cube(cube, cmin, cmax);
    EXPECT_EXIT(calculate_specific_node_ordering(cmin, cmax, cube, cnode, specific), testing::ExitedWithCode(1),
                "cnode_specific\\[i\\] != -1");

    // The flat axis is dropped and the other two, u and v, give the slot 2[u max] + [v max]. With
    // corners (0, 0), (1, 0), (1, 1), (0, 1) the slots therefore receive corners 0, 3, 1, 2.
    const struct {
        double face[12];
        int expected[4];
    } faces[] = {
        {{0, 0, 5, 1, 0, 5, 1, 1, 5, 0, 1, 5}, {0, 3, 1, 2}},              // normal to z: (u, v) = (x, y)
        {{0, 5, 0, 1, 5, 0, 1, 5, 1, 0, 5, 1}, {0, 3, 1, 2}},              // normal to y: (x, z)
        {{5, 0, 0, 5, 1, 0, 5 + 5e-6, 1, 1, 5, 0, 1}, {0, 3, 1, 2}}};      // x extent below 1e-5: (y, z)
    for (auto f : faces) {
        int corners[4] = {0, 1, 2, 3}, out[4];
        compute_min_max_for_surface_cube(f.face, cmin, cmax);
        calculate_specific_node_ordering_surface(cmin, cmax, f.face, corners, out);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(f.expected[s], out[s]) << s;
    }
    // An x extent of 2e-5 is above the flatness limit and the other axes have extent 1, so no axis
    // counts as flat and the ordering stops.
    double skew[12] = {5, 0, 0, 5, 1, 0, 5 + 2e-5, 1, 1, 5, 0, 1};
    int corners[4] = {0, 1, 2, 3}, out[4];
    compute_min_max_for_surface_cube(skew, cmin, cmax);
    EXPECT_EXIT(calculate_specific_node_ordering_surface(cmin, cmax, skew, corners, out), testing::ExitedWithCode(1),
                "fabs\\(cmax\\[0\\] - cmin\\[0\\] < 0.00001\\)");
}

}  // namespace
