/*
 * Exercises a grid generator that is filled by hand: addSourceSpaceNode puts nodes into the one
 * grid the generator owns, and getGrid and generateGrid both hand out that same object. Generating
 * therefore computes nothing new, and a reference taken earlier stays current. The list of grids
 * and the surface grid are checked only on a generator without nodes, where they are empty.
 */
#include "dorvane_toolbox/grid/tests/GridTestHelpers.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"

#include <gtest/gtest.h>

namespace {

TEST(SingleDipoleGenerator, StartsEmptyAndValid)
{
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    EXPECT_TRUE(generator.isValidGridGenerator());
    EXPECT_EQ(generator.getGrid().getNumberofGridNodes(), 0);
    EXPECT_TRUE(generator.getGrids().empty());
    EXPECT_TRUE(generator.generate_n_Grids().empty());
    EXPECT_EQ(generator.getSurfaceGrid().getNumberofGridNodes(), 0);
}

TEST(SingleDipoleGenerator, SourceNodesAreAppendedAndFlagged)
{
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    ASSERT_TRUE(generator.addSourceSpaceNode(vec<double>({0.01, 0.02, 0.03}), CON_Vector_t<double>()));
    ASSERT_TRUE(generator.addSourceSpaceNode(vec<double>({0.04, 0.05, 0.06}), CON_Vector_t<double>()));
    // A position needs three components. The refused call must leave no trace, which the node
    // count of 2 below confirms.
    EXPECT_FALSE(generator.addSourceSpaceNode(vec<double>({1, 2}), CON_Vector_t<double>()));

    Grid_c& grid = generator.getGrid();
    EXPECT_EQ(grid.getNumberofGridNodes(), 2);
    EXPECT_EQ(grid.n_GridNodes, 2);
    EXPECT_EQ(toStd(grid.getNodePosition(1)), (std::vector<double>{0.04, 0.05, 0.06}));
    EXPECT_EQ((std::vector<int>{grid.getGridSourceSpaceNodes()[0], grid.getGridSourceSpaceNodes()[1]}),
              (std::vector<int>{1, 1}));
    EXPECT_EQ(grid.getSourceDirectionMatrix().height(), 0u);

    // Generating changes nothing and hands out the same grid object.
    EXPECT_EQ(&generator.generateGrid(), &grid);
    EXPECT_EQ(generator.generateGrid().getNumberofGridNodes(), 2);
}

TEST(SingleDipoleGenerator, DirectionsTravelWithTheirNodes)
{
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    generator.addSourceSpaceNode(vec<double>({0, 0, 0.05}), vec<double>({0, 1, 0}));
    generator.addSourceSpaceNode(vec<double>({0, 0.05, 0}), vec<double>({1, 0, 0}));
    // Directions are stored as columns but matrixEntries lists row by row: x gives 0 1, y gives 1
    // 0, z gives 0 0.
    EXPECT_EQ(matrixEntries(generator.getGrid().extractSourceSpaceNodeDirectionMatrix()),
              (std::vector<double>{0, 1, 1, 0, 0, 0}));
}

}  // namespace
