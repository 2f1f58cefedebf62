// The Ezu source-space generators: surface spaces of 1, 2 and 3 segments, volume spaces
// of cubes, the unit rule, patches, the reading errors and the unchanged grid.
#include "dorvane_toolbox/grid/tests/EzuTestFiles.h"
#include "dorvane_toolbox/grid/tests/GridTestHelpers.h"
#include "dorvane_toolbox/grid/anSourceSpaceSurfaceGridGeneratorEzu_c.h"
#include "dorvane_toolbox/grid/anSourceSpaceVolumeGridGeneratorEzu_c.h"

#include <gtest/gtest.h>

namespace {

using Surface = anSourceSpaceSurfaceGridGeneratorEzu_c;
using Volume = anSourceSpaceVolumeGridGeneratorEzu_c;

std::string countLine(const std::string& key, long n) { return key + " " + std::to_string(n) + "\n"; }

// PatchNumbers takes its values as one line, so they are wrapped as a single row for rowsText.
std::vector<std::vector<int>> asRow(const std::vector<int>& values) { return {values}; }

/// Moment row r: (100 + r, 200 + r, 300 + r).
std::vector<std::vector<float>> testMoments(int n)
{
    std::vector<std::vector<float>> rows;
    // Starting at 100 keeps moments apart from the small test positions, so a mix-up of the two
    // matrices shows in the values.
    for (int r = 0; r < n; ++r) rows.push_back({100.0f + r, 200.0f + r, 300.0f + r});
    return rows;
}

/// A surface file of n rows, the given extra lines (segments, units, patches) after the
/// positions, and the strip triangles over the first `nodes` rows.
std::string surfaceText(int n, const std::string& extra, int nodes)
{
    // With several segments `nodes` must be n divided by their number, because triangles may name
    // only the first block of rows. Six rows in two segments allow a strip over 3 nodes.
    const auto triangles = testStrip(nodes);
    return countLine("NumberPositions=", n) + "PositionsFixed\n" + rowsText(testVertices(n)) + extra +
           "MomentsFixed\n" + rowsText(testMoments(n)) + countLine("NumberPolygons=", long(triangles.size())) +
           "Polygons\n" + rowsText(triangles);
}

// Returns a copy of the generated grid and hands back the captured output, so that the caller can
// check both.
Grid_c generateQuietly(Surface& generator, std::string& printed)
{
    // Google Test allows one capture at a time, so this one has to be ended before another starts.
    testing::internal::CaptureStdout();
    Grid_c grid = generator.generateGrid();
    printed = testing::internal::GetCapturedStdout();
    return grid;
}

// The file holds one block of rows per segment. With n rows and s segments there are d = n / s
// nodes, and row s * d + i carries direction s of node i, counting segments from 0. For 9 rows in
// 3 segments, node 1 takes its directions from rows 1, 4 and 7.
TEST(EzuSurfaceSourceSpace, SegmentsGiveDirectionsPerNode)
{
    const struct {
        int n;
        std::string extra;
        int segments;
        float scale;
        std::vector<int> patches;  // patch number of each grid node, when patches are set
    } cases[] = {
        {3, "", 1, 1.0f, {}},
        {6, "Segments= 2\nUnitPosition mm\n", 2, 0.001f, {}},
        {7, "Segments= 2\n", 2, 1.0f, {}},  // d = 3: the seventh row is left out
        {9, "Segments= 3\nPatchNumbers\n" + rowsText(asRow({0, 1, 2, 3, 4, 5, 6, 7, 8})), 3, 1.0f,
         {0, 1, 2, 6, 7, 8}},
        {9, "Segments= 3\n", 3, 1.0f, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        // Whole-number division, as 7 rows in 2 segments give 3 nodes.
        const int d = c.n / c.segments;
        TempFolder folder;
        writeBytes(folder / "cortex.txt", surfaceText(c.n, c.extra, d));
        Surface generator(folder / "cortex.txt");
        EXPECT_TRUE(generator.isValidGridGenerator());
        // Reads the file once by itself to check the returned segment count; generateGrid below
        // reads it again.
        EXPECT_EQ(generator.readGrid(), c.segments);
        std::string printed;
        Grid_c grid = generateQuietly(generator, printed);
        EXPECT_EQ(printed, "");
        EXPECT_TRUE(grid.IsSurfaceGrid());
        EXPECT_FALSE(grid.IsIsomorphGrid());
        EXPECT_TRUE(grid.Is3_D_Grid());
        EXPECT_EQ(grid.getComptartemenType(), CORTEX_2D);
        ASSERT_EQ(grid.getNumberofGridNodes(), d);
        EXPECT_EQ(grid.n_GridNodes, d);

        const auto positions = testVertices(c.n);
        const auto moments = testMoments(c.n);
        const CON_Matrix_t<double>& directions = grid.getSourceDirectionMatrix();
        // Three rows for each segment and one column for each node.
        ASSERT_EQ(directions.height(), 3u * c.segments);
        for (int i = 0; i < d; ++i)
            for (int k = 0; k < 3; ++k) {
                // The position comes from the first block only: node i takes row i, whatever the
                // later blocks hold.
                EXPECT_EQ(grid.getNodePositionComp(k, i), static_cast<double>(positions[i][k] * c.scale));
                // With 6 rows in 2 segments, node 0 has its second direction in row 3 of the
                // moments, so directions[3][0] is 103.
                for (int s = 0; s < c.segments; ++s)
                    EXPECT_EQ(directions[3 * s + k][i], moments[s * d + i][k]);  // not scaled
            }

        const auto strip = testStrip(d);
        ASSERT_EQ(grid.getNumberofGridElements(), long(strip.size()));
        const CON_Vector_t<int>& nodes = grid.getGridElementNodesList();
        // Each triangle takes four slots: three corners counted from 1 and a closing 0. Triangle
        // (0, 1, 2) is stored as 1 2 3 0.
        ASSERT_EQ(nodes.length(), 4 * strip.size());
        for (size_t e = 0; e < strip.size(); ++e) {
            EXPECT_EQ(grid.getGridElementType()[e], 302);
            EXPECT_EQ(grid.getGridElementNumberNodesList()[int(e)], 3);
            EXPECT_EQ((std::vector<int>{nodes[4 * e], nodes[4 * e + 1], nodes[4 * e + 2], nodes[4 * e + 3]}),
                      (std::vector<int>{int(strip[e][0]) + 1, int(strip[e][1]) + 1, int(strip[e][2]) + 1, 0}));
        }

        // Patches are expected only with three segments; with one or two the grid reports none.
        if (c.patches.empty()) {
            EXPECT_EQ(grid.getNumberPatches(), 0);
        } else {
            // For three segments the list has six entries: the patch numbers of the first block
            // followed by those of the third. From 0 to 8 in the file come 0, 1, 2 and 6, 7, 8.
            for (size_t i = 0; i < c.patches.size(); ++i) EXPECT_EQ(grid.getPatchNumber(int(i)), c.patches[i]);
        }
        // Every node is a source node.
        EXPECT_EQ(matrixEntries(grid.extractSourceSpaceNodePositionMatrix()),
                  matrixEntries(grid.getNodePositionMatrix()));
    }
}

// Only mm and m set the factor; another unit such as cm leaves it as it was. In the rows with both
// spellings of the key, the second line decides if its unit is known: mm followed by m gives 1,
// but mm followed by cm stays at 0.001.
TEST(EzuSurfaceSourceSpace, UnitKeysScaleThePositions)
{
    const struct {
        std::string lines;
        float scale;
    } cases[] = {
        {"", 1.0f},
        {"UnitPosition= mm\n", 0.001f},
        {"UnitPosition mm\n", 0.001f},
        {"UnitPosition= m\n", 1.0f},
        {"UnitPosition= cm\n", 1.0f},
        {"UnitPosition= mm\nUnitPosition m\n", 1.0f},
        {"UnitPosition= m\nUnitPosition mm\n", 0.001f},
        {"UnitPosition= mm\nUnitPosition cm\n", 0.001f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TempFolder folder;
        writeBytes(folder / "cortex.txt", surfaceText(3, c.lines, 3));
        Surface generator(folder / "cortex.txt");
        // Vertex 2 has the third coordinate 32, so mm gives 32 * 0.001f, formed in float and then
        // widened.
        EXPECT_EQ(generator.generateGrid().getNodePositionComp(2, 2), static_cast<double>(32.0f * c.scale));
    }
}

// The three names are looked up beside cortex.txt, and a file without a Segments key counts as one
// segment.
TEST(EzuSurfaceSourceSpace, SideFilesAndTheFormWithoutPatches)
{
    TempFolder folder;
    writeBytes(folder / "pos.bin", rowsBytes(testVertices(4)));
    writeBytes(folder / "mom.bin", rowsBytes(testMoments(4)));
    writeBytes(folder / "tri.bin", rowsBytes(testStrip(4)));
    writeBytes(folder / "cortex.txt",
               "NumberPositions= 4\nPositionsFixed pos.bin\nMomentsFixed mom.bin\nNumberPolygons= 2\nPolygons tri.bin\n");
    Surface generator(folder / "cortex.txt");
    CON_Matrix_t<float> positions, moments;
    CON_Matrix_t<unsigned int> triangles;
    int segments = 0;
    ASSERT_TRUE(generator.readSourceSpace(folder / "cortex.txt", positions, moments, triangles, segments));
    EXPECT_EQ(segments, 1);
    // No unit key is present, so 10 + 3 stays 13 and is not taken as millimetres.
    EXPECT_EQ(positions[3][0], 13.0f);
    EXPECT_EQ(moments[3][2], 303.0f);
    EXPECT_EQ(triangles[1][2], 3u);
}

// Unlike a file that cannot be read, a wrong segment count is not swallowed by generateGrid but
// reaches the caller.
TEST(EzuSurfaceSourceSpace, AWrongSegmentCountIsThrown)
{
    for (const char* segments : {"Segments= 4\n", "Segments= 0\n", "Segments= -1\n"}) {
        SCOPED_TRACE(segments);
        TempFolder folder;
        // Eight rows divide evenly by 4, so the count itself is what gets refused. A strip over 2
        // nodes has no triangles, which rules out an error from node numbers.
        writeBytes(folder / "cortex.txt", surfaceText(8, segments, 2));
        Surface generator(folder / "cortex.txt");
        try {
            generator.generateGrid();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 19u);
            EXPECT_EQ(e.Where(), "Reading source space");
            // The blanks at both ends belong to the message and are compared too.
            EXPECT_EQ(e.What(), "  Wrong number of segments in the Ezu source space file! ");
        }
        // The throw comes before anything reaches the main grid.
        EXPECT_EQ(generator.getGrid().getNumberofGridNodes(), 0);
    }
}

/// Volume file: the 27 nodes of a 3 x 3 x 3 lattice (spacing 10) and its 8 cubes.
std::string volumeText(const std::string& extra, const std::string& cubesOverride = "")
{
    // Nodes are numbered with x fastest: node i + 3j + 9k lies at (10i, 10j, 10k), so node 26 is
    // (20, 20, 20).
    std::vector<std::vector<float>> nodes;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) nodes.push_back({10.0f * i, 10.0f * j, 10.0f * k});
    std::vector<std::vector<unsigned>> cubes;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                // Lowest corner of the cube. The corners go round the lower face and then round
                // the upper one: the first cube is 0 1 4 3 9 10 13 12, and the last, with o = 13,
                // is 13 14 17 16 22 23 26 25.
                const unsigned o = unsigned(i + 3 * j + 9 * k);
                cubes.push_back({o, o + 1, o + 4, o + 3, o + 9, o + 10, o + 13, o + 12});
            }
    // The announced count stays 8 even with cubesOverride, so an override with fewer rows makes
    // the cubes unreadable.
    return "NumberPositions= 27\nPositionsFixed\n" + rowsText(nodes) + extra + "NumberCubes= 8\nCubes\n" +
           (cubesOverride.empty() ? rowsText(cubes) : cubesOverride);
}

TEST(EzuVolumeSourceSpace, CubesOfEightNodesAndPatches)
{
    std::vector<int> patchNumbers;
    // One patch for each layer in z: nodes 0 to 8 get 0, 9 to 17 get 1 and 18 to 26 get 2.
    for (int i = 0; i < 27; ++i) patchNumbers.push_back(i / 9);
    // Without PatchNumbers all nodes get patch 0, so one patch is expected and not none.
    const struct {
        std::string extra;
        float scale;
        int patches;
    } cases[] = {
        {"", 1.0f, 1},
        {"PatchNumbers\n" + rowsText(asRow(patchNumbers)) + "UnitPosition= mm\n", 0.001f, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        TempFolder folder;
        writeBytes(folder / "volume.txt", volumeText(c.extra));
        Volume generator(folder / "volume.txt");
        EXPECT_TRUE(generator.isValidGridGenerator());
        testing::internal::CaptureStdout();
        Grid_c& grid = generator.generateGrid();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_FALSE(grid.IsSurfaceGrid());
        EXPECT_TRUE(grid.IsIsomorphGrid());
        EXPECT_TRUE(grid.Is3_D_Grid());
        EXPECT_EQ(grid.getComptartemenType(), BRAIN_3D);
        ASSERT_EQ(grid.getNumberofGridNodes(), 27);
        EXPECT_EQ(grid.n_GridNodes, 27);
        EXPECT_EQ(grid.getNodePositionComp(0, 26), static_cast<double>(20.0f * c.scale));
        // A volume file has no moments, so the nodes carry no directions.
        EXPECT_EQ(grid.getSourceDirectionMatrix().height(), 0u);
        ASSERT_EQ(grid.getNumberofGridElements(), 8);
        const CON_Vector_t<int>& nodes = grid.getGridElementNodesList();
        // Eight cubes of eight corners fill the list completely; unlike triangles, they have no
        // closing 0.
        ASSERT_EQ(nodes.length(), 64u);
        for (int e = 0; e < 8; ++e) {
            EXPECT_EQ(grid.getGridElementType()[e], 323);
            EXPECT_EQ(grid.getGridElementNumberNodesList()[e], 8);
        }
        // The last cube's corners 13 ... 25, counted from 1.
        EXPECT_EQ(toStd(nodes).back(), 26);
        // Slot 56 = 7 * 8 is the first corner of the last cube: 13 in the file, 14 when counted
        // from 1.
        EXPECT_EQ(nodes[56], 14);
        EXPECT_EQ(grid.getNumberPatches(), c.patches);
        // The patches are of equal size: 27 nodes in one, or 9 in each of three.
        EXPECT_EQ(grid.getNumberPatchNodes(c.patches - 1), 27 / c.patches);
        for (int i = 0; i < 27; ++i) EXPECT_EQ(grid.getGridSourceSpaceNodes()[i], 1);
    }
}

TEST(EzuVolumeSourceSpace, TheFormWithoutPatches)
{
    TempFolder folder;
    // A single patch number of 1000 does not fit 27 positions. The read still succeeds, because
    // this form passes no patch vector and so does not ask for the numbers.
    writeBytes(folder / "volume.txt", volumeText("PatchNumbers\n1000\n"));
    Volume generator(folder / "volume.txt");
    CON_Matrix_t<float> positions;
    CON_Matrix_t<unsigned int> cubes;
    ASSERT_TRUE(generator.readSourceSpace(folder / "volume.txt", positions, cubes));
    EXPECT_EQ(positions.height(), 27u);
    EXPECT_EQ(cubes.height(), 8u);
    // Corner 6 of the last cube is o + 13 = 26, still counted from 0 at this stage.
    EXPECT_EQ(cubes[7][6], 26u);
}

// Each row is used twice. The direct read has to throw the exact message; then a generator that
// already holds a good grid meets the same text and has to keep that grid without throwing or
// printing.
TEST(EzuSourceSpace, ReadingErrorsCarryTheirMessagesAndLeaveTheGrid)
{
    // Four nodes and two triangles. One row below cuts this text at the last "Polygons", which is
    // the key line and not the count line, so the count of 2 stays while triangle 1 gets a bad
    // node.
    const std::string goodSurface = surfaceText(4, "", 4);
    const struct {
        bool volume;
        std::string text;  // "" for no file
        std::string message;
    } cases[] = {
        {false, "", "File <<FILE>> could not be opened."},
        {true, "", "File <<FILE>> could not be opened."},
        {false, "PositionsFixed\n1 2 3\n", "Number of positions could not be read."},
        {true, "NumberPositions= x\n", "Number of positions could not be read."},
        {false, "NumberPositions= 2\nPositionsFixed\n1 2 3\n", "Positions could not be read."},
        {true, "NumberPositions= 2\n", "Positions could not be read."},
        {false, "NumberPositions= 1000000000\nPositionsFixed\n1 2 3\n", "Positions could not be read."},
        {false, "NumberPositions= 1\nPositionsFixed\n1 2 3\nMomentsFixed\n1 2\n", "Moments could not be read."},
        {false, "NumberPositions= 1\nPositionsFixed\n1 2 3\nMomentsFixed\n1 2 3\nPolygons\n",
         "Number of triangles could not be read."},
        {false, "NumberPositions= 1\nPositionsFixed\n1 2 3\nMomentsFixed\n1 2 3\nNumberPolygons= 1\n",
         "Triangles could not be read."},
        {false, goodSurface.substr(0, goodSurface.rfind("Polygons")) + "Polygons\n0 1 2\n1 2 4\n",
         "Triangle 1 names node 4, but there are only 4 nodes."},
        // Two segments: only the first two rows are nodes.
        {false, surfaceText(4, "Segments= 2\n", 4), "Triangle 0 names node 2, but there are only 2 nodes."},
        {false, surfaceText(4, "PatchNumbers\n0 1 5 2\n", 4),
         "Patch number 5 of position 2 is above the number of positions 4."},
        {true, "NumberPositions= 1\nPositionsFixed\n1 2 3\nCubes\n", "Number of cubes could not be read."},
        {true, "NumberPositions= 1\nPositionsFixed\n1 2 3\nNumberCubes= 1\nCubes\n0 0 0 0\n",
         "Cubes could not be read."},
        {true, volumeText("", "0 1 2 3 4 5 6 7\n" + std::string(7, ' ') + "\n"), "Cubes could not be read."},
        {true, volumeText("", rowsText(std::vector<std::vector<unsigned>>(8, {0, 1, 2, 3, 4, 5, 6, 27}))),
         "Cube 0 names node 27, but there are only 27 nodes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempFolder folder;
        const std::string file = folder / "space.txt";
        if (!c.text.empty()) writeBytes(file, c.text);
        std::string expected = c.message;
        // The search respects case, so the word "File" in the message stays and only the mark is
        // replaced by the path.
        if (expected.find("FILE") != std::string::npos) expected.replace(expected.find("FILE"), 4, file);
        try {
            CON_Matrix_t<float> positions, moments;
            CON_Matrix_t<unsigned int> elements;
            CON_Vector_t<int> patches;
            int segments;
            // The read uses the path in the call; the one given to the constructor serves readGrid
            // and generateGrid.
            if (c.volume) Volume(file).readSourceSpace(file, positions, elements, patches);
            else Surface(file).readSourceSpace(file, positions, moments, elements, segments, patches);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 19u);
            EXPECT_EQ(e.Where(), "Reading source space");
            EXPECT_EQ(e.What(), expected);
        }

        // The generators answer with the grid as it was, silently.
        const std::string good = folder / "good.txt";
        writeBytes(good, c.volume ? volumeText("") : goodSurface);
        // Overwriting has to be allowed, because the bad text of this row usually stands at that
        // path already.
        std::filesystem::copy_file(good, file, std::filesystem::copy_options::overwrite_existing);
        testing::internal::CaptureStdout();
        if (c.volume) {
            Volume generator(file);
            ASSERT_EQ(generator.generateGrid().getNumberofGridNodes(), 27);
            // The generator keeps its path, so the file is swapped for the bad one, or removed,
            // between two reads of the same generator.
            if (c.text.empty()) std::filesystem::remove(file);
            else writeBytes(file, c.text);
            EXPECT_FALSE(generator.readGrid());
            // The 8 cubes are those of the first read.
            EXPECT_EQ(generator.generateGrid().getNumberofGridElements(), 8);
            EXPECT_EQ(generator.getGrid().getGridSourceSpaceNodes()[26], 1);
        } else {
            Surface generator(file);
            ASSERT_EQ(generator.generateGrid().getNumberofGridNodes(), 4);
            if (c.text.empty()) std::filesystem::remove(file);
            else writeBytes(file, c.text);
            // 0 can stand for failure because valid segment counts start at 1.
            EXPECT_EQ(generator.readGrid(), 0);
            EXPECT_EQ(generator.generateGrid().getNumberofGridElements(), 2);
            // The source flag of the last node survives the failed read as well.
            EXPECT_EQ(generator.getGrid().getGridSourceSpaceNodes()[3], 1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
