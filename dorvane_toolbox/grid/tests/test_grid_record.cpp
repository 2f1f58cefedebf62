/*
 * Pins down the behaviour of the grid record: its storage layout, its answers to bad input and its
 * copying. Nodes are columns of a position matrix with optional direction columns, and elements,
 * node maps, patches and element sets hang on to them by index. Bad input is mostly refused with
 * false or answered with zeros, but asking for the element set of a bad node ends the process.
 * Counts such as n_GridNodes are public fields that can be set apart from the storage, and several
 * tests use this. The closing tests check that copies share nothing and that nodes added singly
 * give the same matrices as one allocation.
 */
#include "dorvane_toolbox/grid/tests/GridTestHelpers.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ints = std::vector<int>;
using Doubles = std::vector<double>;

TEST(GridRecord, NewGridIsEmpty)
{
    Grid_c grid;
    EXPECT_EQ(grid.getNumberofGridNodes(), 0);
    EXPECT_EQ(grid.getNumberofGridElements(), 0);
    EXPECT_EQ(grid.getLengthofSurfaceNormals(), 0);
    EXPECT_EQ(grid.n_GridNodes + grid.n_GridNodePartitions + grid.n_GridElementPartitions +
                  grid.n_GridNodeMapLengthSymmetric + grid.n_GridNodeMapLengthAsymmetric,
              0);
    EXPECT_FALSE(grid.IsSurfaceGrid() || grid.IsIsomorphGrid() || grid.Is3_D_Grid());
    EXPECT_EQ(grid.getComptartemenType(), TYPE_UNKNOWN);
    EXPECT_EQ(grid.getGridNodePosition(), nullptr);
    EXPECT_EQ(grid.getGridElementNodes(), nullptr);
    EXPECT_EQ(grid.getGridNodeElements(), nullptr);
    EXPECT_EQ(grid.getNumberPatches(), 0);
}

TEST(GridRecord, AllocateZeroesAndGetFillsInPlace)
{
    Grid_c grid;
    grid.allocateGridNodePosition(3, 2);
    // The storage is row-major with one column per node, so component r of node i is p[r * 2 + i].
    // Node 1 therefore reads p[1], p[3] and p[5], which hold 2, 4 and 6.
    double* p = grid.getGridNodePosition();
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 6; ++i) p[i] = i + 1;  // all x, then all y, then all z
    EXPECT_EQ(grid.getNumberofGridNodes(), 2);
    EXPECT_EQ(toStd(grid.getNodePosition(1)), (Doubles{2, 4, 6}));
    grid.allocateGridNodePosition(3, 2);  // same shape: storage kept, zeroed
    EXPECT_EQ(grid.getGridNodePosition(), p);
    EXPECT_EQ(toStd(grid.getNodePosition(1)), (Doubles{0, 0, 0}));

    // Unlike the position matrix, which is zeroed even when its shape stays the same, the element
    // sets survive an allocation with the current count. Code that wants empty sets has to delete
    // them first.
    grid.allocateGridNodeElements(3);
    grid.storeNodeElement(7, 1);
    grid.allocateGridNodeElements(3);  // the current count keeps the sets
    EXPECT_EQ(grid.getNodeElements(1).count(7), 1u);
    grid.deleteGridNodeElements();
    EXPECT_EQ(grid.getGridNodeElements(), nullptr);
}

TEST(GridRecord, AddIsomorphElementBuildsThePackedLayout)
{
    Grid_c grid;
    ASSERT_TRUE(grid.addIsomorphElement(vec<int>({4, 5, 6})));
    EXPECT_EQ(grid.n_GridElements, 1);
    ASSERT_TRUE(grid.addIsomorphElement(vec<int>({7, 8, 9, 10})));
    EXPECT_EQ(grid.n_GridElements, 2);
    EXPECT_EQ(grid.getGridElementNodes()[6], 10);
    // Element e owns the entries from index[e] up to but not including index[e + 1], so the index
    // has one value more than there are elements. With 3 and 4 nodes it reads 0, 3, 7, and the
    // last node of element 1 sits at 3 + 3 = 6.
    const int* index = grid.getGridElementNodesIndex();
    EXPECT_EQ((Ints{index[0], index[1], index[2]}), (Ints{0, 3, 7}));
    EXPECT_EQ(grid.getGridElementType(), nullptr);  // types and counts are not touched
    EXPECT_EQ(grid.getGridElementNumberNodes(), nullptr);

    struct Case {
        int element, k, expected;
    };
    // Position 3 of element 0 would land on the 7 of element 1 if only the packed list were
    // bounded. The answer 0 is also a valid node number, so a caller cannot tell a refused query
    // by its result.
    for (const Case& c : {Case{0, 0, 4}, Case{0, 2, 6}, Case{1, 3, 10}, Case{0, 3, 0}, Case{2, 0, 0},
                          Case{-1, 0, 0}, Case{1, -1, 0}})
        EXPECT_EQ(grid.getNodeOfElement(c.element, c.k), c.expected) << c.element << "," << c.k;
}

TEST(GridRecord, NodeOfElementOnAStrideGridWithoutIndexAnswersZero)
{
    Grid_c grid;
    // Nodes are stored here but no index is built. Position 1 of element 0 must answer 0 and not
    // the stored 5, because without an index the bounds of an element are unknown.
    grid.allocateGridElementNodes(8);
    grid.getGridElementNodes()[1] = 5;
    grid.n_GridElements = 2;
    EXPECT_EQ(grid.getNodeOfElement(0, 1), 0);
}

TEST(GridRecord, AddGridNodeRefusesBadInputWithoutChange)
{
    Grid_c grid;
    EXPECT_FALSE(grid.addGridNode(vec<double>({1, 2}), CON_Vector_t<double>()));
    EXPECT_EQ(grid.getNumberofGridNodes(), 0);
    EXPECT_EQ(grid.n_GridNodes, 0);

    ASSERT_TRUE(grid.addGridNode(vec<double>({1, 2, 3}), CON_Vector_t<double>()));
    EXPECT_EQ(grid.getNodePositionMatrix().height(), 3u);
    EXPECT_EQ(grid.getSourceDirectionMatrix().height(), 0u);  // empty direction: positions only

    // The first direction fixes the number of direction rows at 3, which is why six values are
    // refused afterwards. Position, direction and count have to change together or not at all.
    ASSERT_TRUE(grid.addGridNode(vec<double>({4, 5, 6}), vec<double>({0, 0, 1})));
    // A direction of another length is refused and the position is not kept either.
    EXPECT_FALSE(grid.addGridNode(vec<double>({7, 8, 9}), vec<double>({1, 0, 0, 0, 1, 0})));
    EXPECT_EQ(grid.getNumberofGridNodes(), 2);
    EXPECT_EQ(grid.n_GridNodes, 2);
    EXPECT_EQ(matrixEntries(grid.getNodePositionMatrix()), (Doubles{1, 4, 2, 5, 3, 6}));
    // Nodes with and without directions mixed: fewer direction columns than nodes.
    EXPECT_EQ(matrixEntries(grid.getSourceDirectionMatrix()), (Doubles{0, 0, 1}));
}

TEST(GridRecord, AddGridNodeRefusesAPositionMatrixOfOtherRows)
{
    Grid_c grid;
    // The existing matrix has four rows, so a three-component position does not fit as a further
    // column. The two allocated nodes must remain as they are.
    grid.allocateGridNodePosition(4, 2);
    EXPECT_FALSE(grid.addGridNode(vec<double>({1, 2, 3}), CON_Vector_t<double>()));
    EXPECT_EQ(grid.getNumberofGridNodes(), 2);
}

TEST(GridRecord, AddSourceNodeFlagsAndExtracts)
{
    Grid_c grid;
    for (double x : {1.0, 2.0, 3.0}) ASSERT_TRUE(grid.addSourceNode(vec<double>({x, 10 * x, 100 * x}), CON_Vector_t<double>()));
    EXPECT_EQ(grid.n_GridNodes, 3);
    EXPECT_EQ(Ints(grid.getGridSourceSpaceNodes(), grid.getGridSourceSpaceNodes() + 3), (Ints{1, 1, 1}));
    // With every node flagged, extraction returns the complete position matrix in its original
    // order.
    EXPECT_EQ(matrixEntries(grid.extractSourceSpaceNodePositionMatrix()), matrixEntries(grid.getNodePositionMatrix()));
    EXPECT_FALSE(grid.addSourceNode(vec<double>({1, 2}), CON_Vector_t<double>()));
    EXPECT_EQ(grid.n_GridNodes, 3);
}

TEST(GridRecord, SourceExtractionTakesFlaggedColumnsOrNothing)
{
    Grid_c grid;
    for (int i = 0; i < 4; ++i) grid.addGridNode(vec<double>({1.0 * i, 0, 0}), vec<double>({0, 0, 1.0 + i}));
    grid.allocateGridSourceSpaceNodes(4);
    grid.getGridSourceSpaceNodes()[1] = 1;
    // Any nonzero flag marks a source node, not just 1. Nodes 1 and 3 are taken, giving x values 1
    // 3 and direction z values 2 4.
    grid.getGridSourceSpaceNodes()[3] = 7;
    EXPECT_EQ(matrixEntries(grid.extractSourceSpaceNodePositionMatrix()), (Doubles{1, 3, 0, 0, 0, 0}));
    EXPECT_EQ(matrixEntries(grid.extractSourceSpaceNodeDirectionMatrix()), (Doubles{0, 0, 0, 0, 2, 4}));

    // Extraction compares the number of flags with n_GridNodes and returns an empty matrix on a
    // mismatch, so whoever sets the count by hand must keep the flags in step.
    grid.n_GridNodes = 5;  // flags no longer cover the node count
    EXPECT_EQ(grid.extractSourceSpaceNodePositionMatrix().length(), 0u);
    grid.n_GridNodes = 4;

    // Six direction rows per node are accepted when stored, but direction extraction gives nothing
    // for them. Positions are not affected: length() counts columns, here one.
    Grid_c tangential;
    tangential.addSourceNode(vec<double>({0, 0, 0}), vec<double>({1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(tangential.extractSourceSpaceNodeDirectionMatrix().length(), 0u);
    EXPECT_EQ(tangential.extractSourceSpaceNodePositionMatrix().length(), 1u);
}

TEST(GridRecord, NodeQueriesOutsideTheGridAnswerZero)
{
    Grid_c empty;
    EXPECT_EQ(toStd(empty.getNodePosition(0)), (Doubles{0, 0, 0}));
    Grid_c grid;
    addNode(grid, 1, 2, 3);
    addNode(grid, 4, 5, 6);
    for (int node : {-1, 2}) EXPECT_EQ(toStd(grid.getNodePosition(node)), (Doubles{0, 0, 0})) << node;
    struct Case {
        int component, node;
        double expected;
    };
    // Component and node are checked separately. An unbounded read of component 0 at node 2 would
    // fall into the y row of the row-major storage and give 2 instead of 0.
    for (const Case& c : {Case{2, 1, 6}, Case{0, 0, 1}, Case{3, 0, 0}, Case{-1, 0, 0}, Case{0, 2, 0}, Case{0, -1, 0}})
        EXPECT_EQ(grid.getNodePositionComp(c.component, c.node), c.expected) << c.component << "," << c.node;

    EXPECT_FALSE(grid.changeNodePosition(2, vec<double>({0, 0, 0})));
    EXPECT_FALSE(grid.changeNodePosition(0, vec<double>({0, 0})));
    EXPECT_TRUE(grid.changeNodePosition(1, vec<double>({7, 8, 9})));
    EXPECT_EQ(toStd(grid.getNodePosition(1)), (Doubles{7, 8, 9}));
}

TEST(GridRecord, SourceDirectionsOfANode)
{
    Grid_c grid;
    addNode(grid, 0, 0, 0);
    EXPECT_EQ(grid.getGridNodeSourceDirections(0).length(), 0u);
    // The allocated shape sets the rule for changes: six values for node 0 fit, three do not, and
    // node 1 has no column.
    grid.allocateGridNodeSourceDirections(6, 1);
    EXPECT_FALSE(grid.changeGridNodeSourceDirections(0, vec<double>({1, 0, 0})));
    EXPECT_FALSE(grid.changeGridNodeSourceDirections(1, vec<double>({1, 0, 0, 0, 1, 0})));
    EXPECT_TRUE(grid.changeGridNodeSourceDirections(0, vec<double>({1, 0, 0, 0, 1, 0})));
    EXPECT_EQ(toStd(grid.getGridNodeSourceDirections(0)), (Doubles{1, 0, 0, 0, 1, 0}));
}

TEST(GridRecord, NodeMapsRefuseNegativeValuesAndBadIndices)
{
    Grid_c grid;
    addNode(grid, 0, 0, 0);
    addNode(grid, 1, 0, 0);
    EXPECT_FALSE(grid.GridNodeMapIndexSymmetricAppendValue(-1));
    EXPECT_EQ(grid.getGridNodeMapIndexSymmetric(), nullptr);
    // The grid has N = 2 nodes. This map is the one tested here with an upper limit, which depends
    // on the node count, so nodes have to be added before its entries.
    EXPECT_TRUE(grid.GridNodeMapDiagonalIndexSymmetricAppendValue(2));   // N is accepted
    EXPECT_FALSE(grid.GridNodeMapDiagonalIndexSymmetricAppendValue(3));  // N + 1 is not

    using Append = bool (Grid_c::*)(int);
    using Set = bool (Grid_c::*)(long, int);
    struct Map {
        Append append;
        Set set;
        int* (Grid_c::*get)();
    };
    // These three maps share one contract, so one loop runs them through member pointers. They
    // accept 100 on a grid without nodes and refuse only negative values. The setter takes
    // position, then value, and can overwrite an existing entry but not extend the map: with two
    // entries, position 2 is refused.
    for (const Map& m : {Map{&Grid_c::GridNodeMapIndexSymmetricAppendValue, &Grid_c::GridNodeMapIndexSymmetricSetValue,
                             &Grid_c::getGridNodeMapIndexSymmetric},
                         Map{&Grid_c::GridNodeMapDiagonalIndexAsymmetricAppendValue,
                             &Grid_c::GridNodeMapDiagonalIndexAsymmetricSetValue,
                             &Grid_c::getGridNodeMapDiagonalIndexAsymmetric},
                         Map{&Grid_c::GridNodeMapIndexAsymmetricAppendValue, &Grid_c::GridNodeMapIndexAsymmetricSetValue,
                             &Grid_c::getGridNodeMapIndexAsymmetric}}) {
        Grid_c g;
        EXPECT_TRUE((g.*m.append)(5));
        EXPECT_TRUE((g.*m.append)(100));
        EXPECT_FALSE((g.*m.append)(-1));
        EXPECT_FALSE((g.*m.set)(2, 1));
        EXPECT_FALSE((g.*m.set)(-1, 1));
        EXPECT_FALSE((g.*m.set)(0, -4));
        EXPECT_TRUE((g.*m.set)(1, 9));
        EXPECT_EQ((Ints{(g.*m.get)()[0], (g.*m.get)()[1]}), (Ints{5, 9}));
    }
    EXPECT_TRUE(grid.GridNodeMapDiagonalIndexSymmetricSetValue(0, 1));
    // Only one value was accepted into this map above, so position 1 does not exist yet.
    EXPECT_FALSE(grid.GridNodeMapDiagonalIndexSymmetricSetValue(1, 1));
}

TEST(GridRecord, PatchesGroupNodesInAscendingOrder)
{
    Grid_c grid;
    // Entry i is the patch number of node i, so patch 1 collects nodes 0 and 2. The number of
    // patches is the highest number plus one.
    grid.setPatches(vec<int>({1, 0, 1, 2}));
    ASSERT_EQ(grid.getNumberPatches(), 3);
    EXPECT_EQ(toStd(grid.getPatchNodes(0)), (Ints{1}));
    EXPECT_EQ(toStd(grid.getPatchNodes(1)), (Ints{0, 2}));
    EXPECT_EQ(toStd(grid.getPatchNodes(2)), (Ints{3}));
    EXPECT_EQ(grid.getNumberPatchNodes(1), 2);
    EXPECT_TRUE(grid.areInSamePatch(0, 2));
    EXPECT_FALSE(grid.areInSamePatch(0, 1));
    EXPECT_EQ(grid.getPatchNumber(3), 2);

    grid.setPatches(CON_Vector_t<int>());  // no patch numbers: the patches stay
    EXPECT_EQ(grid.getNumberPatches(), 3);

    // Node 0 goes to patch 3 and node 1 to patch 0. Patches 1 and 2 exist but are empty, so code
    // that walks over the patches must cope with empty ones.
    grid.setPatches(vec<int>({3, 0}));  // unused numbers give empty patches
    EXPECT_EQ(grid.getNumberPatches(), 4);
    EXPECT_EQ(grid.getNumberPatchNodes(1), 0);
    EXPECT_EQ(grid.getPatchNodes(2).length(), 0u);
}

TEST(GridRecord, InsertNodeElementsNeedsOneSetMoreThanNodes)
{
    Grid_c grid;
    addNode(grid, 0, 0, 0);
    addNode(grid, 1, 0, 0);
    // Two sets for two nodes are refused and three are accepted. The extra set makes node number 2
    // storable as well, as the next insertions show.
    grid.allocateGridNodeElements(2);
    EXPECT_FALSE(grid.insertNodeElements(0, vec<int>({0})));
    grid.allocateGridNodeElements(3);
    EXPECT_TRUE(grid.insertNodeElements(0, CON_Vector_t<int>()));
    EXPECT_TRUE(grid.insertNodeElements(4, vec<int>({0, 2})));
    // Nodes are handled in order without undoing earlier ones: 1 receives element 5, 3 has no set
    // and ends the call, and 0 is never reached. A false result can therefore leave the sets
    // partly changed.
    EXPECT_FALSE(grid.insertNodeElements(5, vec<int>({1, 3, 0})));  // stops at 3; 1 keeps 5
    EXPECT_EQ(grid.getNodeElements(0), (std::set<int>{4}));
    EXPECT_EQ(grid.getNodeElements(1), (std::set<int>{5}));
    EXPECT_TRUE(grid.storeNodeElement(2, 0));
    // Storing the same element twice succeeds both times, and the set keeps it once.
    EXPECT_TRUE(grid.storeNodeElement(2, 0));
    EXPECT_EQ(grid.getNodeElements(0), (std::set<int>{2, 4}));
}

TEST(GridRecord, NodeElementsOfABadNodeEndTheProcessWithAMessage)
{
    for (int node : {-1, 2, 1}) {
        // The query ends the process it runs in, so every node number gets a child of its own, and
        // the test inspects the exit status and the error output.
        ChildOutcome outcome = runInChild([node] {
            Grid_c grid;
            addNode(grid, 0, 0, 0);
            addNode(grid, 1, 0, 0);
            grid.allocateGridNodeElements(1);  // node 1 lies in the grid but has no set
            grid.getNodeElements(node);
        });
        EXPECT_TRUE(outcome.exited) << node;
        EXPECT_EQ(outcome.exitStatus, 253) << node;
        EXPECT_NE(outcome.err.find("Grid_c::getNodeElements: node " + std::to_string(node) + " is outside the grid"),
                  std::string::npos)
            << outcome.err;
    }
}

// Fills many kinds of state with values that differ from those of a new grid, so that a member
// left out when copying shows up as a failed comparison. The element sets are allocated after the
// nodes, one per node, and each then receives element 0.
Grid_c richGrid()
{
    Grid_c grid;
    grid.setIsSurfaceGrid(true);
    grid.setIs3_D_Grid(true);
    grid.setComptartemenType(SKULL_2D);
    for (int i = 0; i < 3; ++i) grid.addSourceNode(vec<double>({1.0 * i, 2.0, 3.0}), vec<double>({0, 0, 1}));
    grid.addIsomorphElement(vec<int>({0, 1, 2}));
    grid.allocateGridNodeElements(3);
    for (int i = 0; i < 3; ++i) grid.storeNodeElement(0, i);
    grid.allocateGridElementConductivity(1, 1);
    grid.getGridElementConductivity()[0] = 0.33;
    grid.GridNodeMapIndexAsymmetricAppendValue(1);
    grid.setPatches(vec<int>({0, 1, 0}));
    grid.n_GridNodePartitions = 4;
    return grid;
}

TEST(GridRecord, CopiesAreDeepAndIndependent)
{
    Grid_c first = richGrid();
    Grid_c copy(first);
    Grid_c assigned;
    // The target already holds a node of its own, so assignment has to replace the old content and
    // not add to it: the node count must end at 3, not 4.
    addNode(assigned, 9, 9, 9);
    assigned = first;
    for (Grid_c* g : {&copy, &assigned}) {
        EXPECT_EQ(g->n_GridNodes, 3);
        EXPECT_EQ(g->n_GridNodePartitions, 4);
        EXPECT_EQ(g->n_GridElements, 1);
        EXPECT_TRUE(g->IsSurfaceGrid() && g->Is3_D_Grid() && !g->IsIsomorphGrid());
        EXPECT_EQ(g->getComptartemenType(), SKULL_2D);
        EXPECT_EQ(matrixEntries(g->getNodePositionMatrix()), matrixEntries(first.getNodePositionMatrix()));
        EXPECT_EQ(matrixEntries(g->getSourceDirectionMatrix()), matrixEntries(first.getSourceDirectionMatrix()));
        EXPECT_EQ(g->getNodeOfElement(0, 2), 2);
        EXPECT_EQ(g->getGridElementConductivity()[0], 0.33);
        EXPECT_EQ(g->getGridNodeMapIndexAsymmetric()[0], 1);
        EXPECT_EQ(g->getGridSourceSpaceNodes()[2], 1);
        EXPECT_EQ(toStd(g->getPatchNodes(0)), (Ints{0, 2}));
        EXPECT_EQ(g->getNodeElements(1), (std::set<int>{0}));
    }
    // Changing the copies leaves the first grid as it was (and each set is freed once).
    copy.storeNodeElement(5, 1);
    copy.changeNodePosition(0, vec<double>({-1, -1, -1}));
    // Writes through the raw pointers reach the storage directly. If assignment had copied only
    // pointers, the first grid would lose element 0 from node 0 and its conductivity of 0.33.
    assigned.getGridNodeElements()[0].clear();
    assigned.getGridElementConductivity()[0] = 1;
    EXPECT_EQ(first.getNodeElements(1), (std::set<int>{0}));
    EXPECT_EQ(first.getNodeElements(0), (std::set<int>{0}));
    EXPECT_EQ(first.getNodePositionComp(0, 0), 0.0);
    EXPECT_EQ(first.getGridElementConductivity()[0], 0.33);

    assigned = assigned;  // self-assignment keeps everything
    EXPECT_EQ(assigned.getNumberofGridNodes(), 3);
    std::vector<Grid_c> list(2, first);
    list.push_back(copy);
    // The vector copies grids on insertion and may move or copy them again as it grows. Element 5
    // was added to the copy alone, so finding it here shows that its own sets were carried over.
    EXPECT_EQ(list[2].getNodeElements(1), (std::set<int>{0, 5}));
}

TEST(GridRecord, GrowingNodeByNodeEqualsAllocatingInOneGo)
{
    const int count = 1000;
    // These values are multiples of 0.25 and exact in a double, so both grids can be compared for
    // equality without a tolerance. For example, i = 8 and r = 1 give 4 + 1000 + 0.25 = 1004.25.
    auto coordinate = [](int i, int r) { return 0.5 * i + 1000.0 * r + 0.25 * (i % 7); };
    Grid_c grown;
    for (int i = 0; i < count; ++i) {
        CON_Vector_t<double> direction;
        // Every third node has no direction, which leaves 667 direction columns for 1000 nodes.
        if (i % 3 != 2) direction = vec<double>({1.0 * i, -1.0 * i, 0.5});
        ASSERT_TRUE(grown.addSourceNode(vec<double>({coordinate(i, 0), coordinate(i, 1), coordinate(i, 2)}), direction));
        if (i % 97 == 0) {  // reads in between move the gathered nodes into the matrices
            EXPECT_EQ(grown.getNodePositionComp(1, i), coordinate(i, 1));
            EXPECT_EQ(grown.getNumberofGridNodes(), i + 1);
        }
    }
    Grid_c allocated;
    allocated.allocateGridNodePosition(3, count);
    double* p = allocated.getGridNodePosition();
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < count; ++i) p[r * count + i] = coordinate(i, r);
    EXPECT_EQ(matrixEntries(grown.getNodePositionMatrix()), matrixEntries(allocated.getNodePositionMatrix()));
    EXPECT_EQ(grown.n_GridNodes, count);

    // The expected list is built row by row, leaving out nodes without a direction, because the
    // matrix closes up those columns.
    std::vector<double> directions;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < count; ++i)
            if (i % 3 != 2) directions.push_back(r == 0 ? 1.0 * i : r == 1 ? -1.0 * i : 0.5);
    EXPECT_EQ(matrixEntries(grown.getSourceDirectionMatrix()), directions);
    const int* flags = grown.getGridSourceSpaceNodes();
    // Source flags must cover all nodes, including those added without a direction.
    EXPECT_EQ(Ints(flags, flags + count), Ints(count, 1));
}

}  // namespace
