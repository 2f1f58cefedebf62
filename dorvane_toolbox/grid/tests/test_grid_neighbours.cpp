/*
 * Checks which nodes a grid reports as neighbours of a node. Without a stored node pattern, these
 * are the nodes whose distance lies within 2 % of the nearest distance; with a pattern, its rows
 * decide and positions play no part. Small grids pin down the band, the degenerate inputs and the
 * pattern format, while larger random grids are compared node by node with a brute-force
 * reference. The last test queries, changes the grid and queries again, so that an answer based on
 * outdated positions would show.
 */
#include "dorvane_toolbox/grid/tests/GridTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace {

using Ints = std::vector<int>;

/// The neighbour definition as two plain passes over all nodes.
Ints bruteForceNeighbours(const std::vector<std::array<double, 3>>& p, int node)
{
    // A start value above the distances used here. If no other node yields a smaller distance,
    // because there is none or the distances are NaN, the band stays around 1e36 and the result is
    // empty.
    double nearest = 1e36;
    auto distance = [&](int i) {
        const double dx = p[i][0] - p[node][0], dy = p[i][1] - p[node][1], dz = p[i][2] - p[node][2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    const int n = static_cast<int>(p.size());
    for (int i = 0; i < n; ++i)
        if (i != node && distance(i) < nearest) nearest = distance(i);
    Ints result;
    // Both limits are strict, and the result comes out in ascending node order. The tests compare
    // whole vectors, so getNodeNeighbours must return that order too.
    for (int i = 0; i < n; ++i)
        if (i != node && distance(i) > 0.98 * nearest && distance(i) < 1.02 * nearest) result.push_back(i);
    return result;
}

Grid_c gridOf(const std::vector<std::array<double, 3>>& points)
{
    Grid_c grid;
    for (const auto& q : points) addNode(grid, q[0], q[1], q[2]);
    return grid;
}

TEST(GridNeighbours, NearestDistanceBandWithoutPattern)
{
    // Node 0 at the origin: axis neighbours at 10 and 10.1 are inside the 2 % band,
    // 10.3 and the diagonal 14.1 are not.
    Grid_c grid = gridOf({{0, 0, 0}, {10, 0, 0}, {0, 10.1, 0}, {0, 0, -10.3}, {10, 10, 0}});
    EXPECT_EQ(toStd(grid.getNodeNeighbours(0)), (Ints{1, 2}));

    // 3 x 3 x 3 lattice of spacing 10: the centre has its six axis neighbours only.
    Grid_c lattice;
    // x runs fastest, so the node at (x, y, z) has index x + 3y + 9z. The centre (1, 1, 1) is 13,
    // and its neighbours lie at 13 ± 1, ± 3 and ± 9.
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) addNode(lattice, 10.0 * x, 10.0 * y, 10.0 * z);
    EXPECT_EQ(toStd(lattice.getNodeNeighbours(13)), (Ints{4, 10, 12, 14, 16, 22}));
    EXPECT_EQ(toStd(lattice.getNodeNeighbours(0)), (Ints{1, 3, 9}));
}

TEST(GridNeighbours, DegenerateGridsGiveNoNeighbours)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> points;
        int node;
        Ints expected;
    };
    // With a shared position the nearest distance is 0, and no distance lies strictly between 0
    // and 0, so even the twin is not reported. Comparisons with NaN are false, which empties the
    // result for a NaN query node but merely skips a NaN node elsewhere. An infinite distance
    // never becomes the nearest one.
    const std::vector<Case> cases = {
        {"one node", {{1, 2, 3}}, 0, {}},
        {"node outside", {{0, 0, 0}, {1, 0, 0}}, 2, {}},
        {"negative node", {{0, 0, 0}, {1, 0, 0}}, -1, {}},
        {"shared position", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 0, {}},
        {"NaN query node", {{nan, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, {}},
        {"NaN other node", {{0, 0, 0}, {nan, 0, 0}, {1, 0, 0}}, 0, {2}},
        {"infinite other node", {{0, 0, 0}, {INFINITY, 0, 0}, {0, 3, 0}}, 0, {2}},
    };
    for (const Case& c : cases) {
        Grid_c grid = gridOf(c.points);
        EXPECT_EQ(toStd(grid.getNodeNeighbours(c.node)), c.expected) << c.name;
    }
    EXPECT_EQ(Grid_c().getNodeNeighbours(0).length(), 0u);
}

TEST(GridNeighbours, StoredPatternIsReadRowByRow)
{
    // Full pattern rows (1-based, diagonal first): 0: (1 2), 1: (2 1 3), 2: (3 1 4), 3: (4 3).
    const Ints rows = {1, 2, 2, 1, 3, 3, 1, 4, 4, 3};
    struct Case {
        Ints diagonal;
        std::vector<Ints> expected;
    };
    for (const Case& c : {Case{{1, 3, 6, 9, 11}, {{1}, {0, 2}, {0, 3}, {2}}},
                          // without the closing entry the last row runs to the end
                          Case{{1, 3, 6, 9}, {{1}, {0, 2}, {0, 3}, {2}}}}) {
        // The positions are chosen to contradict the pattern: by distance node 1 would have only
        // node 2, at 1, as neighbour, but its row (2 1 3) gives 0 and 2. The diagonal entries are
        // 1-based row starts, so row 1 covers entries 3 to 5; its leading diagonal is dropped and
        // 1 is subtracted from the rest.
        Grid_c grid = gridOf({{0, 0, 0}, {50, 0, 0}, {51, 0, 0}, {900, 0, 0}});
        for (int v : rows) grid.GridNodeMapIndexAsymmetricAppendValue(v);
        for (int v : c.diagonal) grid.GridNodeMapDiagonalIndexAsymmetricAppendValue(v);
        for (int node = 0; node < 4; ++node)
            EXPECT_EQ(toStd(grid.getNodeNeighbours(node)), c.expected[static_cast<size_t>(node)]) << node;
    }
}

TEST(GridNeighbours, NeighboursWithPositions)
{
    Grid_c grid = gridOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}});
    CON_Vector_t<int> neighbours;
    CON_Matrix_t<double> positions(1, 1, 42.0);
    EXPECT_FALSE(grid.getNodeNeighboursWithPositions(4, neighbours, positions));
    ASSERT_TRUE(grid.getNodeNeighboursWithPositions(0, neighbours, positions));
    EXPECT_EQ(toStd(neighbours), (Ints{1, 2}));
    // One column per neighbour, listed row by row: nodes 1 and 2 at (1, 0, 0) and (0, 1, 0) give x
    // 1 0, y 0 1, z 0 0.
    EXPECT_EQ(matrixEntries(positions), (std::vector<double>{1, 0, 0, 1, 0, 0}));

    // Having no neighbours still counts as success. The neighbour list is emptied but the matrix
    // keeps its old content, so a caller must go by the list length before reading positions.
    Grid_c lone = gridOf({{0, 0, 0}});
    CON_Matrix_t<double> untouched(1, 1, 42.0);
    ASSERT_TRUE(lone.getNodeNeighboursWithPositions(0, neighbours, untouched));
    EXPECT_EQ(neighbours.length(), 0u);
    EXPECT_EQ(matrixEntries(untouched), (std::vector<double>{42}));

    // A pattern naming a node outside the grid gives that neighbour a zero column.
    Grid_c patterned = gridOf({{3, 3, 3}, {1, 2, 3}});
    // Row 0 is (1 2 7), which names nodes 1 and 6 in 0-based numbers. Node 6 does not exist here,
    // yet it stays in the list, and the second column is zero.
    for (int v : {1, 2, 7, 2, 1}) patterned.GridNodeMapIndexAsymmetricAppendValue(v);
    for (int v : {1, 4, 6}) patterned.GridNodeMapDiagonalIndexAsymmetricAppendValue(v);
    ASSERT_TRUE(patterned.getNodeNeighboursWithPositions(0, neighbours, positions));
    EXPECT_EQ(toStd(neighbours), (Ints{1, 6}));
    EXPECT_EQ(matrixEntries(positions), (std::vector<double>{1, 0, 2, 0, 3, 0}));
}

std::vector<std::array<double, 3>> jitteredLattice(int side, double spacing, double jitter, unsigned seed)
{
    // A fixed seed gives the same points on every run with the same standard library, so the seed
    // and node printed on failure are enough to repeat a case.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> offset(-jitter, jitter);
    std::vector<std::array<double, 3>> points;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                points.push_back({spacing * x + offset(random), spacing * y + offset(random), spacing * z + offset(random)});
    return points;
}

TEST(GridNeighbours, JitteredLatticesMatchTheFullPass)
{
    struct Case {
        int side;
        double spacing, jitter;
        unsigned seed;
    };
    // Jitter from none (ties on the band edges) through the size of the 2 % band to
    // a quarter of the spacing.
    for (const Case& c : {Case{9, 10, 0, 1}, Case{9, 0.004, 0.00002, 2}, Case{10, 7, 0.07, 3}, Case{10, 7, 0.2, 4},
                          Case{8, 1, 0.25, 5}, Case{12, 3e3, 5, 6}}) {
        const auto points = jitteredLattice(c.side, c.spacing, c.jitter, c.seed);
        Grid_c grid = gridOf(points);
        for (int node = 0; node < static_cast<int>(points.size()); ++node)
            ASSERT_EQ(toStd(grid.getNodeNeighbours(node)), bruteForceNeighbours(points, node))
                << "seed " << c.seed << " node " << node;
    }
}

TEST(GridNeighbours, SurfacePointsAndDuplicatesMatchTheFullPass)
{
    std::mt19937 random(11);
    std::normal_distribution<double> gauss;
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < 1500; ++i) {
        double v[3] = {gauss(random), gauss(random), gauss(random)};
        const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        points.push_back({90 * v[0] / norm, 90 * v[1] / norm, 90 * v[2] / norm});
    }
    // Copies of nodes 0, 7, ... 273 become nodes 1500 to 1539. Such a pair has nearest distance 0
    // and so no neighbours, while a third node whose nearest point is one of the pair must report
    // both.
    for (int i = 0; i < 40; ++i) points.push_back(points[static_cast<size_t>(7 * i)]);  // shared positions
    Grid_c grid = gridOf(points);
    for (int node = 0; node < static_cast<int>(points.size()); ++node)
        ASSERT_EQ(toStd(grid.getNodeNeighbours(node)), bruteForceNeighbours(points, node)) << node;
}

TEST(GridNeighbours, MovingOrAddingNodesAfterAQueryIsSeen)
{
    auto points = jitteredLattice(4, 10, 0.5, 9);
    Grid_c grid = gridOf(points);
    EXPECT_EQ(toStd(grid.getNodeNeighbours(5)), bruteForceNeighbours(points, 5));

    // The query above comes first on purpose, so that anything the grid remembers from it is now
    // out of date. Node 6 moves to distance 1 from node 5, while the other lattice nodes stay at
    // least 9 away, so it is the only neighbour left.
    points[6] = {points[5][0] + 1, points[5][1], points[5][2]};
    grid.changeNodePosition(6, vec<double>({points[6][0], points[6][1], points[6][2]}));
    EXPECT_EQ(toStd(grid.getNodeNeighbours(5)), (Ints{6}));

    // The new node 64 also lies at distance 1, on the other axis, so nodes 6 and 64 now share the
    // band.
    points.push_back({points[5][0], points[5][1] - 1, points[5][2]});
    addNode(grid, points.back()[0], points.back()[1], points.back()[2]);
    EXPECT_EQ(toStd(grid.getNodeNeighbours(5)), bruteForceNeighbours(points, 5));

    // Writing through the matrix bypasses changeNodePosition, so the grid gets no call that
    // announces the change. Node 64 moves from distance 1 to about 5.1 and must drop out again.
    grid.getNodePositionMatrix()[0][static_cast<int>(points.size()) - 1] += 5;  // through the matrix
    points.back()[0] += 5;
    EXPECT_EQ(toStd(grid.getNodeNeighbours(5)), bruteForceNeighbours(points, 5));

    Grid_c copy(grid);
    EXPECT_EQ(toStd(copy.getNodeNeighbours(5)), bruteForceNeighbours(points, 5));
}

}  // namespace
