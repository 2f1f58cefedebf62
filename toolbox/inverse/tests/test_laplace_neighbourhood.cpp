// The node neighbourhood of the Laplace-operator base on surface grids of four slots per
// element: rows, repeated pairs, degenerate elements, refused element lists and the
// answers of getNeighbours.
#include "toolbox/inverse/WEI_AbstractLaplaceOperator_c.h"

#include "toolbox/inverse/tests/LinearTestSupport.h"

#include <vector>

namespace {

// Builds neighbourhood matrices from small hand-written element lists and checks them in two ways:
// through the neighbours that getNeighbours returns for each node, and through the height and
// entries of the matrix itself. The subclass overrides both Laplace calculations with empty
// results and gives read access to the base's matrix. A build has to come before the queries, and
// each query passes the grid again, which must have the node count of the build. Element lists
// number nodes from 1, whereas queries and rows count from 0.
class NeighbourhoodOnly : public WEI_AbstractLaplaceOperator_c {
public:
    CON_SparseMatrix_t<float> calcLaplaceMatrix(Grid_c&) override { return {}; }
    CON_SparseMatrix_t<double> calcLaplaceMatrix_dbl(Grid_c&) override { return {}; }
    const CON_SparseMatrix_t<int>& neighbourhood() const { return m_neighbourhoodMatrix; }
};

Grid_c surface(int nodes, const std::vector<int>& counts, const std::vector<int>& slots)
{
    // Element e owns slots 4e to 4e+3, and counts[e] says how many of them name nodes; the rest
    // are padding, written as 0.
    return lintest::withElements(lintest::gridOf(nodes, {}), counts, slots);
}

std::vector<std::vector<int>> rowsOf(NeighbourhoodOnly& op, Grid_c& grid)
{
    std::vector<std::vector<int>> rows;
    for (int node = 0; node < grid.getNumberofGridNodes(); ++node) {
        const CON_Vector_t<int> n = op.getNeighbours(node, grid);
        // A node without neighbours still gets its empty row, so the index in rows stays the node
        // number.
        rows.emplace_back();
        for (unsigned k = 0; k < n.length(); ++k) rows.back().push_back(n[static_cast<int>(k)]);
    }
    return rows;
}

}  // namespace

TEST(LaplaceNeighbourhood, ElementListsGiveTheirRows)
{
    using Rows = std::vector<std::vector<int>>;
    // In the first case nodes 1 and 2 (numbers 2 and 3) occur together in both triangles, yet each
    // appears once in the other's row. Rows are compared as sequences, so the ascending order
    // counts too.
    const struct {
        const char* what;
        int nodes;
        std::vector<int> counts, slots;
        Rows rows;
    } cases[] = {
        {"two triangles sharing the edge 2-3", 4, {3, 3}, {1, 2, 3, 0, 2, 3, 4, 0}, {{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}}},
        {"a quadrilateral", 4, {4}, {1, 2, 3, 4}, {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}}},
        {"counts 1 and 0 add nothing; node 3 in no element", 4, {1, 0, 2}, {1, 0, 0, 0, 2, 3, 4, 0, 1, 2, 0, 0},
         {{1}, {0}, {}, {}}},
        {"a node listed twice is its own neighbour", 3, {3}, {1, 1, 2, 0}, {{0, 1}, {0}, {}}},
        {"no elements", 2, {}, {}, {{}, {}}},
    };
    for (const auto& c : cases) {
        Grid_c grid = surface(c.nodes, c.counts, c.slots);
        NeighbourhoodOnly op;
        EXPECT_TRUE(op.createNeighbourhoodMatrix(grid)) << c.what;
        EXPECT_EQ(rowsOf(op, grid), c.rows) << c.what;
        ASSERT_EQ(op.neighbourhood().height(), static_cast<unsigned>(c.nodes));
        for (int node = 0; node < c.nodes; ++node) {
            const auto& row = op.neighbourhood()[static_cast<unsigned>(node)];
            // An entry marks a pair and does not count it: the shared edge 2-3 is met in two
            // triangles and its entry is still 1.
            for (unsigned k = 0; k < row.nonZeros(); ++k) EXPECT_EQ(row.getNonZeroEntry(k), 1) << c.what;
        }
    }
}

TEST(LaplaceNeighbourhood, UnreadableElementListsAreRefusedWithAMessage)
{
    // Messages number elements and nodes from 1. In the list that is too short, element 2 starts
    // at slot index 4 and needs three nodes, but the six slots end at index 5.
    const struct {
        const char* what;
        std::vector<int> counts, slots;
        const char* message;
        int elements = 0;  // 0: one per count
    } cases[] = {
        {"node number 0", {3}, {1, 0, 2, 0}, "element 1 names node 0, outside 1..3"},
        {"node number above the node count", {3, 3}, {1, 2, 3, 0, 2, 3, 4, 0}, "element 2 names node 4, outside 1..3"},
        {"negative node number", {2}, {-1, 2, 0, 0}, "element 1 names node -1, outside 1..3"},
        {"more nodes than slots", {5}, {1, 2, 3, 1, 2, 3, 0, 0}, "element 1 has 5 nodes, more than its 4 slots"},
        {"node list too short", {3, 3}, {1, 2, 3, 0, 1, 2}, "the node list ends inside element 2"},
        {"fewer counts than elements", {3}, {1, 2, 3, 0, 1, 2, 3, 0}, "the grid has 2 elements but node counts for 1", 2},
    };
    for (const auto& c : cases) {
        Grid_c grid = surface(3, c.counts, c.slots);
        // Raises the element count to 2 while one node count is given; the eight slots would
        // suffice for both elements, so only the counts fall short.
        if (c.elements > 0) grid.n_GridElements = c.elements;
        NeighbourhoodOnly op;
        // A neighbourhood from an earlier build does not survive a refused one.
        Grid_c good = surface(3, {3}, {1, 2, 3, 0});
        ASSERT_TRUE(op.createNeighbourhoodMatrix(good));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(op.createNeighbourhoodMatrix(grid)) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << ": " << out;
        EXPECT_EQ(op.neighbourhood().height(), 0u) << c.what;
        // This grid has three nodes like the good one, so rows kept from the earlier build would
        // answer with nodes 1 and 2 here.
        EXPECT_EQ(op.getNeighbours(0, grid).length(), 0u) << c.what;
    }
}

TEST(LaplaceNeighbourhood, QueriesOutsideTheBuiltGridAreEmpty)
{
    NeighbourhoodOnly op;
    Grid_c grid = surface(4, {3, 3}, {1, 2, 3, 0, 2, 3, 4, 0});
    EXPECT_EQ(op.getNeighbours(0, grid).length(), 0u);  // nothing built yet
    ASSERT_TRUE(op.createNeighbourhoodMatrix(grid));
    EXPECT_EQ(op.getNeighbours(-1, grid).length(), 0u);
    // Nodes run from 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(op.getNeighbours(4, grid).length(), 0u);
    Grid_c other = surface(5, {}, {});
    EXPECT_EQ(op.getNeighbours(0, other).length(), 0u);  // another node count

    // Building again with the same grid gives the same rows; a smaller grid leaves none of
    // the earlier rows.
    const auto before = rowsOf(op, grid);
    ASSERT_TRUE(op.createNeighbourhoodMatrix(grid));
    EXPECT_EQ(rowsOf(op, grid), before);
    Grid_c small = surface(2, {2}, {2, 1, 0, 0});
    ASSERT_TRUE(op.createNeighbourhoodMatrix(small));
    EXPECT_EQ(rowsOf(op, small), (std::vector<std::vector<int>>{{1}, {0}}));
    EXPECT_EQ(op.neighbourhood().height(), 2u);
}
