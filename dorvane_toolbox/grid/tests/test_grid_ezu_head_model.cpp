// The Ezu head-model generator: boundaries by count, folder rule, units, side files,
// the reading errors and what the generator does with them.
#include "dorvane_toolbox/grid/tests/EzuTestFiles.h"
#include "dorvane_toolbox/grid/tests/GridTestHelpers.h"
#include "dorvane_toolbox/grid/anBEMGridGeneratorEzu_c.h"

#include <gtest/gtest.h>

namespace {

using G = anBEMGridGeneratorEzu_c;

/// Head model head.txt naming boundaries sub/b1.txt ... sub/bN.txt, where boundary k has
/// 3 + k vertices.
std::string writeHeadModel(const TempFolder& folder, int boundaries, int files)
{
    // Does not fail when the folder already exists, which lets a test call this helper twice on
    // one TempFolder.
    std::filesystem::create_directory(folder / "sub");
    std::string head = "// head model\nNumberBoundaries= " + std::to_string(boundaries) + "\n";
    // The number of keys and files follows `files`, not the announced count, so a test can
    // announce 0 boundaries while three are present.
    for (int k = 1; k <= files; ++k) {
        head += "Boundary" + std::to_string(k) + " sub/b" + std::to_string(k) + ".txt\n";
        // The sizes differ on purpose: a grid of 5 vertices can only come from boundary 2.
        writeBytes(folder / ("sub/b" + std::to_string(k) + ".txt"), boundaryText(3 + k));
    }
    writeBytes(folder / "head.txt", head);
    return folder / "head.txt";
}

// Compares a grid with what boundaryText writes for the same number of vertices. A failed ASSERT
// here leaves only this helper, and the calling test goes on.
void expectBoundaryGrid(Grid_c& grid, int vertices, comptartementype_e type)
{
    EXPECT_EQ(grid.getComptartemenType(), type);
    EXPECT_TRUE(grid.IsSurfaceGrid());
    EXPECT_FALSE(grid.IsIsomorphGrid());
    EXPECT_TRUE(grid.Is3_D_Grid());
    // ASSERT, because the loops below index nodes up to this count.
    ASSERT_EQ(grid.getNumberofGridNodes(), vertices);
    EXPECT_EQ(grid.n_GridNodes, vertices);
    // Millimetres to metres in single precision, then widened.
    const auto rows = testVertices(vertices);
    // The comparison is exact, so the expected value has to be the same float product; multiplying
    // in double would give other last digits.
    for (int v = 0; v < vertices; ++v)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(grid.getNodePositionComp(c, v), static_cast<double>(rows[v][c] * 0.001f));
    const auto strip = testStrip(vertices);
    // A strip over n vertices has n - 2 triangles, so 5 vertices give 3. The loop below relies on
    // this count.
    ASSERT_EQ(grid.getNumberofGridElements(), static_cast<long>(strip.size()));
    // getNodeOfElement answers with numbers from 0, the same as in the file.
    for (size_t t = 0; t < strip.size(); ++t)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(grid.getNodeOfElement(int(t), c), int(strip[t][c]));
}

// The role of a boundary depends on how many there are. Boundary 1 is the brain when it stands
// alone but the scalp otherwise; boundary 2 is the brain of two and the skull of three. The vertex
// counts 4, 5 and 6 show which file each grid was read from.
TEST(EzuHeadModel, BoundariesMakeShellsOutermostFirst)
{
    const struct {
        int boundaries;
        std::vector<int> vertices;  // per grid: 3 + the number of its boundary key
        std::vector<comptartementype_e> types;
    } cases[] = {
        {1, {4}, {BRAIN_2D}},
        {2, {4, 5}, {SCALP_2D, BRAIN_2D}},
        {3, {4, 5, 6}, {SCALP_2D, SKULL_2D, BRAIN_2D}},
        {4, {4, 5, 6}, {SCALP_2D, SKULL_2D, BRAIN_2D}},  // a fourth boundary is not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.boundaries);
        TempFolder folder;
        G generator(writeHeadModel(folder, c.boundaries, c.boundaries));
        EXPECT_TRUE(generator.isValidGridGenerator());
        // Captures the output of both calls, since the generator has to work without printing.
        testing::internal::CaptureStdout();
        for (int call = 0; call < 2; ++call) {  // the list is rebuilt, not appended to
            std::vector<Grid_c>& grids = generator.generate_n_Grids();
            EXPECT_EQ(&grids, &generator.getGrids());
            ASSERT_EQ(grids.size(), c.vertices.size());
            for (size_t k = 0; k < grids.size(); ++k) expectBoundaryGrid(grids[k], c.vertices[k], c.types[k]);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // The shells live in the list only; the main grid stays empty.
        EXPECT_EQ(generator.generateGrid().getNumberofGridNodes(), 0);
    }
}

// A file name after the key replaces the rows below it and is looked up beside the file that names
// it. The values there are raw 4-byte numbers without separators, so the counts in the text file
// alone tell where the rows end.
TEST(EzuHeadModel, BoundaryValuesMayStandInSideFiles)
{
    TempFolder folder;
    const auto vertices = testVertices(5);
    const auto triangles = testStrip(5);
    writeBytes(folder / "pos.bin", rowsBytes(vertices));
    writeBytes(folder / "tri.bin", rowsBytes(triangles));
    writeBytes(folder / "brain.txt", "NumberPositions= 5\nPositions pos.bin\nNumberPolygons= 3\nPolygons tri.bin\n");
    CON_Matrix_t<float> positions;
    CON_Matrix_t<unsigned int> read;
    // head.txt does not exist here. That does no harm, because readBoundary works on the path it
    // is given.
    G generator(folder / "head.txt");
    ASSERT_TRUE(generator.readBoundary(folder / "brain.txt", positions, read));
    ASSERT_EQ(positions.height(), 5u);
    // Vertex 4 is (14, 24, 34) in the file, so its third coordinate is 34 before scaling.
    EXPECT_EQ(positions[4][2], 34.0f * 0.001f);
    ASSERT_EQ(read.height(), 3u);
    EXPECT_EQ(read[2][2], 4u);
}

// Each row breaks one thing and expects the first error met on the way: head-model file, boundary
// count, choice of compartment, boundary name, then the boundary file itself. The origin changes
// from head model to boundary once the named file is being opened.
TEST(EzuHeadModel, ReadingErrorsCarryOriginAndMessage)
{
    const std::string good = boundaryText(4);
    // With three boundaries the brain is boundary 3, so a head model naming only Boundary1 fails
    // on the file name and not on b.txt. Node numbers count from 0, which makes 3 the first
    // invalid number for 3 positions.
    const struct {
        std::string head;      // head-model text; "" for no head-model file
        std::string boundary;  // text of b.txt
        G::e_compartment compartment;
        std::string origin, message;
    } cases[] = {
        {"", good, G::brain, "Reading head model", "File <<HEAD>> could not be opened."},
        {"Boundary1 b.txt\n", good, G::brain, "Reading head model", "Number of boundaries could not be read."},
        {"NumberBoundaries= 0\nBoundary1 b.txt\n", good, G::brain, "Reading head model",
         "Number of boundaries is zero or negative."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n", good, G::scalp, "Reading head model",
         "Single compartment in file is probably a brain."},
        {"NumberBoundaries= 2\nBoundary1 b.txt\n", good, G::skull, "Reading head model",
         "Two compartments in file are probably scalp and brain."},
        {"NumberBoundaries= 3\n", good, G::e_compartment(3), "Reading head model",
         "Compartments in file should be scalp, skull, or brain."},
        {"NumberBoundaries= 3\nBoundary1 b.txt\n", good, G::brain, "Reading head model",
         "Could not read boundary file name."},
        {"NumberBoundaries= 1\nBoundary1 none.txt\n", good, G::brain, "Reading boundary",
         "File <<FOLDER/none.txt>> could not be opened."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n", "Positions\n1 2 3\n", G::brain, "Reading boundary",
         "Number of positions could not be read."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n", "NumberPositions= 2\nPositions\n1 2 3\n4 5\n", G::brain,
         "Reading boundary", "Positions could not be read."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n", "NumberPositions= -1\nPositions\n", G::brain,
         "Reading boundary", "Positions could not be read."},
        // A count far beyond the data is refused before anything is sized by it.
        {"NumberBoundaries= 1\nBoundary1 b.txt\n", "NumberPositions= 2000000000\nPositions\n1 2 3\n", G::brain,
         "Reading boundary", "Positions could not be read."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n", "NumberPositions= 1\nPositions\n1 2 3\nPolygons\n", G::brain,
         "Reading boundary", "Number of triangles could not be read."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n",
         "NumberPositions= 3\nPositions\n1 2 3\n1 2 3\n1 2 3\nNumberPolygons= 2\nPolygons\n0 1 2\n", G::brain,
         "Reading boundary", "Triangles could not be read."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n",
         "NumberPositions= 3\nPositions\n1 2 3\n1 2 3\n1 2 3\nNumberPolygons= 2\nPolygons\n0 1 2\n2 3 0\n", G::brain,
         "Reading boundary", "Triangle 1 names node 3, but there are only 3 nodes."},
        {"NumberBoundaries= 1\nBoundary1 b.txt\n",
         "NumberPositions= 3\nPositions\n1 2 3\n1 2 3\n1 2 3\nNumberPolygons= 1\nPolygons\n0 2147483647 1\n",
         G::brain, "Reading boundary", "Triangle 0 names node 2147483647, but there are only 3 nodes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempFolder folder;
        const std::string head = folder / "head.txt";
        // An empty text writes no file, which is how the first row gets its open error.
        if (!c.head.empty()) writeBytes(head, c.head);
        writeBytes(folder / "b.txt", c.boundary);
        std::string expected = c.message;
        // The temporary paths are known only at run time, so the marks HEAD and FOLDER in the
        // expected message are replaced here. The FOLDER row also shows that a boundary name is
        // taken relative to the folder of the head model.
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"HEAD", head}, {"FOLDER", folder.path()}})
            if (expected.find(mark) != std::string::npos) expected.replace(expected.find(mark), mark.size(), value);
        G generator(head);
        CON_Matrix_t<float> positions;
        CON_Matrix_t<unsigned int> triangles;
        try {
            generator.readHeadModel(head, positions, triangles, c.compartment);
            // Reached only when the read returns normally; without it such a row would pass
            // unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 19u);
            EXPECT_EQ(e.Where(), c.origin);
            EXPECT_EQ(e.What(), expected);
        }
    }
}

// Loads three good shells, damages the files and generates again with the same generator. Any
// failure, even in a single shell, has to keep the complete old list instead of a mixture of old
// and new shells.
TEST(EzuHeadModel, AHeadModelThatCannotBeReadLeavesTheShells)
{
    // A count of -1 stands for deleting the head-model file; other counts are written into a new
    // one.
    const struct {
        const char* what;
        int boundaries;
        const char* brokenFile;  // a named boundary file replaced by a broken one
    } cases[] = {
        {"no boundaries", 0, nullptr},
        {"missing head model", -1, nullptr},
        {"brain unreadable", 3, "sub/b3.txt"},
        {"scalp unreadable", 2, "sub/b1.txt"},
        {"skull unreadable", 3, "sub/b2.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string head = writeHeadModel(folder, 3, 3);
        G generator(head);
        testing::internal::CaptureStdout();
        ASSERT_EQ(generator.generate_n_Grids().size(), 3u);
        if (c.boundaries < 0) std::filesystem::remove(head);
        else writeHeadModel(folder, c.boundaries, 3);
        // Has to come after writeHeadModel, which would otherwise overwrite the damaged file with
        // a good one. The text announces 3 positions but holds one row.
        if (c.brokenFile) writeBytes(folder / c.brokenFile, "NumberPositions= 3\nPositions\n1 2 3\n");
        std::vector<Grid_c>& grids = generator.generate_n_Grids();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(grids.size(), 3u);
        // The type matters as much as the size: with two boundaries, grid 1 would also have 5
        // vertices but would be BRAIN_2D.
        expectBoundaryGrid(grids[1], 5, SKULL_2D);

        // A generator without an earlier list shows that the failed read adds nothing: the result
        // is empty, not the shells that could still be read.
        G fresh(head);
        EXPECT_TRUE(fresh.generate_n_Grids().empty());
    }
}

}  // namespace
