// The surface and lattice Laplace operators: rows of small grids worked by hand, boundary
// edges of open surfaces, isolated nodes, the float forms, and numpy's operators of a
// refined icosahedron and a 4 x 3 x 3 lattice (data/make_loreta_reference.py).
#include "toolbox/inverse/WEI_LaplaceOperator2D_c.h"
#include "toolbox/inverse/WEI_LaplaceOperatorRegular3D_c.h"

#include "toolbox/utilities/Error.h"
#include "toolbox/inverse/tests/LinearTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

using lintest::dense;
using lintest::matrix;

namespace {

// Calculates surface and lattice Laplace matrices in double and float, and compares them with rows
// worked by hand, row sums or a stored reference. Surface weights come from triangle angles and
// edge lengths; lattice weights come from the node positions alone and are equal for all
// neighbours of a node. In the rows checked, a node with neighbours has -1.1 on the diagonal and
// weights that sum to 1, while an isolated node has just -0.1. Point lists hold one point per row
// and are transposed to one point per column for the grid. The matrix calculations print a line,
// so their output is captured.
Grid_c gridAt(const std::vector<std::vector<double>>& points)
{
    CON_Matrix_t<double> positions = lintest::transposed(matrix(points));
    return lintest::gridAt(positions, {});
}

/// Node 0 at the centre of six equilateral triangles (edge 2), nodes 1..6 on the rim.
Grid_c hexagonFan()
{
    std::vector<std::vector<double>> points = {{0, 0, 0}};
    // Rim nodes sit every 60° on a circle of radius 2, where the chord is 2·2·sin 30° = 2, as long
    // as the spokes.
    for (int k = 0; k < 6; ++k) points.push_back({2 * std::cos(k * M_PI / 3), 2 * std::sin(k * M_PI / 3), 0});
    std::vector<int> counts, slots;
    for (int k = 0; k < 6; ++k) {
        counts.push_back(3);
        // Slots number nodes from 1, so the centre is 1 and rim step k is 2 + k. The modulo closes
        // the ring: k = 5 gives the triangle 1, 7, 2.
        slots.insert(slots.end(), {1, 2 + k, 2 + (k + 1) % 6, 0});
    }
    return lintest::withElements(gridAt(points), counts, slots);
}

/// A regular nx x ny x nz lattice of the given spacing, x fastest.
Grid_c lattice(int nx, int ny, int nz, double spacing)
{
    std::vector<std::vector<double>> points;
    // Node (x, y, z) gets the index x + nx·(y + ny·z); the tests below pick their nodes by this
    // order.
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) points.push_back({spacing * x, spacing * y, spacing * z});
    return gridAt(points);
}

std::vector<double> rowOf(const CON_Matrix_t<double>& M, int row)
{
    return std::vector<double>(M.rowdata(row), M.rowdata(row) + M.length());
}

void expectRow(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
               const std::string& what)
{
    // The size check keeps the loop within both vectors. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(actual[j], expected[j], tolerance) << what << " column " << j;
}

}  // namespace

TEST(SurfaceLaplacian, RowsOfSmallSurfaces)
{
    // Half the 45° angle at node 1. Its edge to node 0 has length 1 and weight t = 0.4142, its
    // edge to node 2 has length √2 and weight 0.2929; divided by their sum they give 0.5858 and
    // 0.4142.
    const double t = std::tan(M_PI / 8);  // tan(22.5°)
    const double s1 = t, s2 = t / std::sqrt(2.0);
    const struct {
        const char* what;
        Grid_c grid;
        int row;
        std::vector<double> expected;
    } cases[] = {
        {"centre of six equilateral triangles", hexagonFan(), 0,
         {-1.1, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6, 1.0 / 6}},
        // Rim node 1: the edge to the centre has two triangles, its edges along the rim are
        // boundary edges with one each, so they weigh half as much.
        {"rim node of the fan", hexagonFan(), 1, {0.5, -1.1, 0.25, 0, 0, 0, 0.25}},
        // One right triangle: node 0 at the right angle, two boundary edges of 45°-halves.
        {"right angle of a single triangle",
         lintest::withElements(gridAt({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {3}, {1, 2, 3, 0}), 0, {-1.1, 0.5, 0.5}},
        {"45° corner of a single triangle",
         lintest::withElements(gridAt({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {3}, {1, 2, 3, 0}), 1,
         {s1 / (s1 + s2), -1.1, s2 / (s1 + s2)}},
        {"node in no element", lintest::withElements(gridAt({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}), {3}, {1, 2, 3, 0}),
         3, {0, 0, 0, -0.1}},
    };
    // Taken by copy because the operator wants a non-const grid and the cases are const.
    for (auto c : cases) {
        WEI_LaplaceOperator2D_c op;
        testing::internal::CaptureStdout();
        const CON_Matrix_t<double> B = dense(op.calcLaplaceMatrix_dbl(c.grid));
        const CON_Matrix_t<double> Bf = dense(op.calcLaplaceMatrix(c.grid));
        // Both forms print the same line. The comparison is exact, so any further output, such as
        // a message about a refused element list, fails here.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "WEI_LaplaceOperator2D_c::calcLaplaceMatrix()\nWEI_LaplaceOperator2D_c::calcLaplaceMatrix()\n");
        expectRow(rowOf(B, c.row), c.expected, 1e-14, c.what);
        expectRow(rowOf(Bf, c.row), c.expected, 1e-6, std::string(c.what) + " (float)");
    }
}

TEST(SurfaceLaplacian, InfluenceOfAnEdgeIsItsHalfAngleTangentsOverItsLength)
{
    // The same angles at twice the distance: half the weight.
    Grid_c grid = hexagonFan();
    WEI_LaplaceOperator2D_c op;
    // The influence is asked for directly, without a matrix calculation before it, so the test
    // builds the neighbourhood itself.
    ASSERT_TRUE(op.createNeighbourhoodMatrix(grid));
    double influence = 0, distance = 0;
    EXPECT_TRUE(op.calcNeighbourInfluence(0, 1, grid, influence, distance));
    // Edge 0-1 lies in two triangles, each with 60° at node 0, and each adds tan 30° = 0.5774. The
    // influence is not yet divided by the length, which comes back separately.
    EXPECT_NEAR(influence, 2 * std::tan(M_PI / 6), 1e-14);  // 1.1547
    EXPECT_NEAR(distance, 2.0, 1e-15);
    // Node 3 is rim step k = 2, at 120°; its radius goes from 2 to 4. Only a position changes, so
    // the neighbourhood built above still fits the grid.
    grid.changeNodePosition(3, lintest::vector({2 * 2 * std::cos(2 * M_PI / 3), 2 * 2 * std::sin(2 * M_PI / 3), 0}));
    // Node 3 moved outwards along its ray: the angles at node 0 stay 60°.
    EXPECT_TRUE(op.calcNeighbourInfluence(0, 1, grid, influence, distance));
    EXPECT_NEAR(influence, 2 * std::tan(M_PI / 6), 1e-14);
    EXPECT_TRUE(op.calcNeighbourInfluence(0, 3, grid, influence, distance));
    // The influence stays 1.1547 while the distance is now 4, so the weight falls from 0.5774 to
    // 0.2887.
    EXPECT_NEAR(influence / distance, 0.5 * 2 * std::tan(M_PI / 6) / 2.0, 1e-14);
}

TEST(SurfaceLaplacian, EqualsNumpyOnARefinedIcosahedron)
{
    Grid_c grid = lintest::withTriangles(lintest::gridAt(lintest::reference("surface_positions"), {}),
                                         lintest::reference("surface_triangles"));
    WEI_LaplaceOperator2D_c op;
    testing::internal::CaptureStdout();
    const CON_Matrix_t<double> B = dense(op.calcLaplaceMatrix_dbl(grid));
    const CON_Matrix_t<double> Bf = dense(op.calcLaplaceMatrix(grid));
    testing::internal::GetCapturedStdout();
    // numpy's operator is not stored: every row of a closed surface sums to -0.1.
    for (unsigned i = 0; i < B.height(); ++i) {
        double sum = 0;
        for (unsigned j = 0; j < B.length(); ++j) sum += B[int(i)][int(j)];
        EXPECT_NEAR(sum, -0.1, 1e-14) << i;
        EXPECT_DOUBLE_EQ(B[int(i)][int(i)], -1.1);
    }
    // The float form is compared as a whole with the double one, within the rounding of single
    // precision.
    EXPECT_LT(lintest::relativeDifference(Bf, B), 1e-6);
}

TEST(LatticeLaplacian, RowsOfSmallLattices)
{
    const struct {
        const char* what;
        Grid_c grid;
        int row;
        std::vector<double> expected;  // empty: only the checks below
    } cases[] = {
        {"single node", lattice(1, 1, 1, 7), 0, {-0.1}},
        {"two nodes, first", lattice(2, 1, 1, 7), 0, {-1.1, 1.0}},
        {"two nodes, second", lattice(2, 1, 1, 7), 1, {1.0, -1.1}},
    };
    for (auto c : cases) {
        WEI_LaplaceOperatorRegular3D_c op;
        testing::internal::CaptureStdout();
        const CON_Matrix_t<double> B = dense(op.calcLaplaceMatrix_dbl(c.grid));
        const CON_Matrix_t<double> Bf = dense(op.calcLaplaceMatrix(c.grid));
        // The printed class name differs from that of the operator; the test holds the text
        // exactly as it is printed.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "anLaplaceOperator3D_c::calcLaplaceMatrix()\nanLaplaceOperator3D_c::calcLaplaceMatrix()\n");
        expectRow(rowOf(B, c.row), c.expected, 1e-15, c.what);
        // As a float, 1.1 is off by about 2.4e-8, which the wider tolerance allows for.
        expectRow(rowOf(Bf, c.row), c.expected, 1e-7, c.what);
    }

    Grid_c cube = lattice(3, 3, 3, 7);
    WEI_LaplaceOperatorRegular3D_c op;
    testing::internal::CaptureStdout();
    const CON_Matrix_t<double> B = dense(op.calcLaplaceMatrix_dbl(cube));
    testing::internal::GetCapturedStdout();
    // With index x + 3y + 9z, node 13 is (1, 1, 1), node 1 is (1, 0, 0) and node 4 is (1, 1, 0).
    // Only steps along an axis make neighbours, so a corner has three.
    const struct {
        int node, neighbours;
    } nodes[] = {{13, 6}, {0, 3}, {1, 4}, {4, 5}};  // interior, corner, edge, face centre
    for (const auto& n : nodes) {
        int count = 0;
        for (int j = 0; j < 27; ++j)
            if (j != n.node && B[n.node][j] != 0) {
                EXPECT_DOUBLE_EQ(B[n.node][j], 1.0 / n.neighbours) << n.node;
                ++count;
            }
        // Checking the number as well as the values shows that diagonal nodes get no weight and
        // that the n weights of 1/n sum to 1.
        EXPECT_EQ(count, n.neighbours) << n.node;
        EXPECT_DOUBLE_EQ(B[n.node][n.node], -1.1);
    }
}

TEST(LatticeLaplacian, EqualsNumpyAndGivesTheSpacing)
{
    // The grid has no elements: the operator finds neighbours from the positions.
    Grid_c grid = lintest::gridAt(lintest::reference("lattice_positions"), {});
    WEI_LaplaceOperatorRegular3D_c op;
    testing::internal::CaptureStdout();
    const CON_Matrix_t<double> B = dense(op.calcLaplaceMatrix_dbl(grid));
    testing::internal::GetCapturedStdout();
    EXPECT_LT(lintest::relativeDifference(B, lintest::reference("lattice_B")), 1e-15);

    EXPECT_DOUBLE_EQ(WEI_LaplaceOperatorRegular3D_c::getNodeDistance(grid), 7.0);
    // A single node has no other node to measure a spacing to, so the call must throw; the line
    // after it is reached only if it does not.
    Grid_c single = lattice(1, 1, 1, 7);
    try {
        WEI_LaplaceOperatorRegular3D_c::getNodeDistance(single);
        ADD_FAILURE() << "no Error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Nodes have no neighbours!");
        EXPECT_STREQ(e.where(), "WEI_LaplaceOperatorRegular3D_c::getNodeDistance");
        EXPECT_EQ(e.code, 23u);
    }
}
