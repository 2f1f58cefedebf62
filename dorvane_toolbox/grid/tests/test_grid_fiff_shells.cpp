// The FIFF BEM-shell generator on files written by mne: shells outermost first, in
// metres (the reader's millimetres / 1000), with 0-based triangles, whatever surface ids
// the file uses.
#include "testsupport/FiffTestData.h"
#include "testsupport/TempFolder.h"
#include "dorvane_toolbox/grid/anBEMGridGeneratorFIF_c.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace {

std::string gridFixture(const std::string& name) { return std::string(GRID_TEST_DATA) + "/" + name; }

std::vector<Grid_c>& generateQuietly(anBEMGridGeneratorFIF_c& generator, std::string& printed)
{
    testing::internal::CaptureStdout();
    std::vector<Grid_c>& grids = generator.generate_n_Grids();
    printed = testing::internal::GetCapturedStdout();
    return grids;
}

void expectShellIsSurface(Grid_c& grid, const RefTables& ref, int surface)
{
    const RefTables::Table& nodes = ref["nodes" + std::to_string(surface)];
    const RefTables::Table& triangles = ref["triangles" + std::to_string(surface)];
    EXPECT_TRUE(grid.IsSurfaceGrid());
    EXPECT_FALSE(grid.IsIsomorphGrid());
    EXPECT_TRUE(grid.Is3_D_Grid());
    ASSERT_EQ(grid.getNumberofGridNodes(), nodes.rows);
    EXPECT_EQ(grid.n_GridNodes, nodes.rows);
    EXPECT_EQ(grid.getSourceDirectionMatrix().height(), 0u);
    // The tables hold what mne reads back, in mm.
    for (int v = 0; v < nodes.rows; ++v)
        for (int c = 0; c < 3; ++c) {
            const double metres = 0.001 * nodes.at(v, c);
            EXPECT_NEAR(grid.getNodePositionComp(c, v), metres, 1e-9 * std::abs(metres) + 1e-15);
        }
    ASSERT_EQ(grid.getNumberofGridElements(), triangles.rows);
    EXPECT_EQ(grid.getGridElementNodesList().length(), 3u * triangles.rows);
    for (int t = 0; t < triangles.rows; ++t) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.getNodeOfElement(t, c), triangles.at(t, c));
        EXPECT_EQ(grid.getGridElementNodesIndex()[t + 1], 3 * (t + 1));
    }
}

TEST(FiffShellGenerator, ShellsRunFromTheOutermostSurfaceInward)
{
    struct Case {
        std::string file;                          // mne's file, beside its reference tables
        std::vector<int> surfaceOfGrid;            // position of each grid's surface in the file
        std::vector<comptartementype_e> types;
    } cases[] = {
        // mne's ids 4, 3, 1 (scalp, outer skull, inner skull) in that order.
        {fixture("bem_three.fif"), {0, 1, 2}, {SCALP_2D, SKULL_2D, BRAIN_2D}},
        // ids 3, 2, 1.
        {fixture("bem_reversed.fif"), {0, 1, 2}, {SCALP_2D, SKULL_2D, BRAIN_2D}},
        {fixture("bem_one.fif"), {0}, {BRAIN_2D}},
        // ids 4, 1: the outer shell of two has no type.
        {gridFixture("bem_two.fif"), {0, 1}, {TYPE_UNKNOWN, BRAIN_2D}},
        // ids 1, 2, 3, 4: the surface with id 3 (layer index 2) is the scalp.
        {gridFixture("bem_four.fif"), {3, 2, 1, 0}, {TYPE_UNKNOWN, SCALP_2D, TYPE_UNKNOWN, BRAIN_2D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const RefTables ref(c.file.substr(0, c.file.size() - 4) + ".ref.txt");
        anBEMGridGeneratorFIF_c generator(c.file);
        std::string printed;
        std::vector<Grid_c>& grids = generateQuietly(generator, printed);
        EXPECT_NE(printed.find("Limitation: max. number of bem-shells=3 \n"), std::string::npos);
        EXPECT_EQ(&grids, &generator.getGrids());
        ASSERT_EQ(grids.size(), c.surfaceOfGrid.size());
        for (size_t k = 0; k < grids.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(grids[k].getComptartemenType(), c.types[k]);
            expectShellIsSurface(grids[k], ref, c.surfaceOfGrid[k]);
        }
        // A second call reads the file anew and replaces the list.
        EXPECT_EQ(generateQuietly(generator, printed).size(), c.surfaceOfGrid.size());
        EXPECT_EQ(generator.getGrid().getNumberofGridNodes(), 0);
        EXPECT_EQ(generator.generateGrid().getNumberofGridNodes(), 0);
        EXPECT_EQ(generator.getSurfaceGrid().getNumberofGridNodes(), 0);
    }
}

TEST(FiffShellGenerator, AFileThatGivesNoShellsLeavesTheShellsAndSaysWhy)
{
    const struct {
        std::string file, message;
    } cases[] = {
        {"", "file not found! \n"},
        {fixture("bem_bad_triangle.fif"), "names node 5 of 4"},
        {fixture("bem_no_triangles.fif"), "has no triangles"},
        {fixture("bem_int_nodes.fif"), "is not a float matrix"},
        {fixture("truncated.fif"), "Open FIF-File"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Shells read earlier from the same path stay when the file is replaced by one
        // that gives none.
        TempFolder folder;
        const std::string path = folder / "head.fif";
        writeBytes(path, readBytes(fixture("bem_three.fif")));
        anBEMGridGeneratorFIF_c generator(path);
        std::string printed;
        ASSERT_EQ(generateQuietly(generator, printed).size(), 3u);
        if (c.file.empty()) std::remove(path.c_str());
        else writeBytes(path, readBytes(c.file));

        std::vector<Grid_c>& grids = generateQuietly(generator, printed);
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Limitation"), std::string::npos);
        ASSERT_EQ(grids.size(), 3u);
        EXPECT_EQ(grids[0].getComptartemenType(), SCALP_2D);
        EXPECT_EQ(grids[2].getNumberofGridNodes(), 18);
    }
}

TEST(FiffShellGenerator, AFileWithoutSurfacesEmptiesTheList)
{
    anBEMGridGeneratorFIF_c generator(fixture("bem_no_id.fif"));
    std::string printed;
    EXPECT_TRUE(generateQuietly(generator, printed).empty());
    EXPECT_NE(printed.find("Limitation: max. number of bem-shells=3 \n"), std::string::npos);
}

}  // namespace
