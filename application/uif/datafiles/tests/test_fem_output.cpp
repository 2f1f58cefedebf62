// FEM results: potentials and partitions in copies of the Vista FEM grid file, and the
// Baskel mesh, potential and field files.
#include "application/uif/datafiles/tests/DataFileTesting.h"
#include "application/uif/datafiles/UIF2_c.h"
#include "toolbox/fileio/vista/FIL_Vista_File.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "dorvane_toolbox/grid/Grid_c.h"
#include "testsupport/TempFolder.h"

#include <filesystem>

namespace {

/// Five nodes (x = node number, y = 10 x, z = 0.5) and two tetrahedra (1 2 3 4, 2 3 4 5),
/// potentials 1 .. 5 mV; partitions 1 and 2 of two.
void fillMesh(Grid_c& grid, int typeCode, bool potentials = true)
{
    const int N = 5, E = 2;
    grid.n_GridNodes = N;
    grid.n_GridElements = E;
    grid.allocateGridNodePosition(3, N);
    for (int j = 0; j < N; ++j) {
        grid.getNodePositionMatrix()[0][j] = j + 1;
        grid.getNodePositionMatrix()[1][j] = 10.0 * (j + 1);
        grid.getNodePositionMatrix()[2][j] = 0.5;
    }
    grid.allocateGridElementType(E);
    // Both elements get the same code, so one argument sets how the exporters see the mesh: 303
    // yields a tetrahedral volume field, 312 draws the message about unsupported meshes.
    grid.getGridElementType()[0] = grid.getGridElementType()[1] = typeCode;
    // The node table has eight slots per element whatever the type, so node k of element e sits at
    // 8 * e + k. A tetrahedron fills the first four and the rest are set to 0, which is free as a
    // filler because node numbers start at 1.
    grid.allocateGridElementNodes(8 * E);
    const int nodes[2][4] = {{1, 2, 3, 4}, {2, 3, 4, 5}};
    for (int e = 0; e < E; ++e)
        for (int k = 0; k < 8; ++k) grid.getGridElementNodes()[8 * e + k] = k < 4 ? nodes[e][k] : 0;
    // Without potentials the array is not even allocated, which is how a caller sets up a grid
    // that has nothing to export.
    if (potentials) {
        grid.allocateGridNodeDirichletPotential(N);
        for (int j = 0; j < N; ++j) grid.getGridNodeDirichletPotential()[j] = 1e-3 * (j + 1);
    }
    grid.n_GridElementPartitions = 2;
    grid.allocateGridElementPartition(E);
    grid.getGridElementPartition()[0] = 1;
    grid.getGridElementPartition()[1] = 2;
}

// Layout of a Vista graph node with four float fields. The base record has to come first because
// the struct is cast to VNode, and the four values match the field count given to VCreateGraph.
struct Node4 {
    VNodeBaseRec base;
    VFloat values[4];
};

void writeFemGridFile(const std::string& path)
{
    VAttrList list = VCreateAttrList();
    VGraph vertices = VCreateGraph(5, 4, VFloatRepn, 0);
    for (int i = 1; i <= 5; ++i) {
        Node4 n{};
        n.values[1] = static_cast<VFloat>(i);
        VGraphAddAndGrow(vertices, reinterpret_cast<VNode>(&n), i);
    }
    // A leftover image on the vertex graph. The potential test later asks for "old" in the written
    // copy and expects it to be missing, so the export has to drop earlier images and not just add
    // its own.
    VSetAttr(vertices->attributes, "old", nullptr, VImageRepn, VCreateImage(1, 1, 1, VFloatRepn));
    VGraph elements = VCreateGraph(2, 4, VFloatRepn, 0);
    for (int i = 1; i <= 2; ++i) {
        // The element nodes stay zero: the expected connectivity comes from the grid object filled
        // by fillMesh, not from this file.
        Node4 n{};
        VGraphAddAndGrow(elements, reinterpret_cast<VNode>(&n), i);
    }
    // Vertices go in before elements, and graphsOf keeps list order, so the tests can take
    // graphs[0] as the vertices and graphs[1] as the elements.
    VAppendAttr(list, "vertices", nullptr, VGraphRepn, vertices);
    VAppendAttr(list, "elements", nullptr, VGraphRepn, elements);
    writeVistaList(path, list);
}

// Collects the graphs of a list in file order and skips other attributes. The pointers still
// belong to the list, so they must not be used after VDestroyAttrList.
std::vector<VGraph> graphsOf(VAttrList list)
{
    std::vector<VGraph> graphs;
    VAttrCursor cursor;
    for (VAttrCursorFirst(list, &cursor); VAttrCursorValid(&cursor); VAttrCursorNext(&cursor))
        if (VAttrCursorRepn(&cursor) == VGraphRepn) graphs.push_back(static_cast<VGraph>(cursor.ptr->value));
    return graphs;
}

}  // namespace

TEST(FemOutput, PotentialsAndPartitionsGoIntoCopiesOfTheGridFile)
{
    TempFolder dir;
    writeFemGridFile(dir / "head.v");
    // Kept to show that both exports leave the input alone: results go to files named after it,
    // with .potential, .partition and .ascii appended.
    const std::string before = readBytes(dir / "head.v");
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    fillMesh(generator.getGrid(), 303);
    UIF2_c layer;
    consoleOf([&] {
        EXPECT_TRUE(layer.uif2_add_FEMPotentialToVistaGrid(dir / "head.v", generator));
        EXPECT_TRUE(layer.uif2_add_ElementPartitionToVistaGrid(dir / "head.v", generator));
    });
    EXPECT_EQ(readBytes(dir / "head.v"), before);
    EXPECT_EQ(readBytes(dir / "head.v.ascii"), "1.000000e-03\n2.000000e-03\n3.000000e-03\n4.000000e-03\n5.000000e-03\n");

    VAttrList list = readVistaList(dir / "head.v.potential");
    ASSERT_NE(list, nullptr);
    auto graphs = graphsOf(list);
    ASSERT_EQ(graphs.size(), 2u);
    VImage image = nullptr;
    EXPECT_EQ(VGetAttr(graphs[0]->attributes, "old", nullptr, VImageRepn, &image), VAttrMissing);
    ASSERT_EQ(VGetAttr(graphs[0]->attributes, "potential", nullptr, VImageRepn, &image), VAttrFound);
    // Column 4 is node 5, whose potential is 5 mV in volts. The exact comparison needs double
    // pixels, as 5e-3 rounded to float would differ.
    EXPECT_EQ(VGetPixel(image, 0, 0, 4), 5e-3);
    VDestroyAttrList(list);

    list = readVistaList(dir / "head.v.partition");
    ASSERT_NE(list, nullptr);
    // The old pointers died with the first list, so the vector is refilled before it is used
    // again.
    graphs = graphsOf(list);
    ASSERT_EQ(graphs.size(), 2u);
    // Partition numbers hang on the element graph, one column per element, while the number of
    // partitions is an attribute of the vertex graph.
    ASSERT_EQ(VGetAttr(graphs[1]->attributes, "partelem", nullptr, VImageRepn, &image), VAttrFound);
    EXPECT_EQ(image->ncolumns, 2);
    EXPECT_EQ(VGetPixel(image, 0, 0, 1), 2.0);
    VLong partitions = 0;
    EXPECT_EQ(VGetAttr(graphs[0]->attributes, "partition(s)", nullptr, VLongRepn, &partitions), VAttrFound);
    EXPECT_EQ(partitions, 2);
    VDestroyAttrList(list);
}

TEST(FemOutput, NothingToWrite)
{
    TempFolder dir;
    writeFemGridFile(dir / "head.v");
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    fillMesh(generator.getGrid(), 303, false);
    // A single partition counts as nothing to write, just as missing potentials do: the calls
    // succeed and add no file.
    generator.getGrid().n_GridElementPartitions = 1;
    UIF2_c layer;
    consoleOf([&] {
        EXPECT_TRUE(layer.uif2_add_FEMPotentialToVistaGrid(dir / "head.v", generator));
        EXPECT_TRUE(layer.uif2_add_ElementPartitionToVistaGrid(dir / "head.v", generator));
        EXPECT_TRUE(layer.uif2_write_FEMMeshPotentialToBaskel(dir / "head.v", dir / "out", generator));
    });
    // The one entry left is head.v itself, so none of the three calls created anything.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    // This grid has potentials and two partitions, so the calls cannot return early and must reach
    // the input file, which is first absent and then not Vista data.
    DV_GRI_GridGeneratorSingleDipoles_c full;
    fillMesh(full.getGrid(), 303);
    std::string out = consoleOf([&] { EXPECT_FALSE(layer.uif2_add_FEMPotentialToVistaGrid(dir / "none.v", full)); });
    EXPECT_EQ(out, "Problem with input file\n");
    out = consoleOf([&] { EXPECT_FALSE(layer.uif2_add_ElementPartitionToVistaGrid(dir / "none.v", full)); });
    EXPECT_EQ(out, "  Could not open File " + (dir / "none.v") + "\n");
    writeBytes(dir / "bad.v", "junk");
    consoleOf([&] { EXPECT_FALSE(layer.uif2_add_FEMPotentialToVistaGrid(dir / "bad.v", full)); });
}

TEST(FemOutput, BaskelFilesOfATetrahedralMesh)
{
    TempFolder dir;
    writeFemGridFile(dir / "head.v");
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    fillMesh(generator.getGrid(), 303);
    UIF2_c layer;
    consoleOf([&] { EXPECT_TRUE(layer.uif2_write_FEMMeshPotentialToBaskel(dir / "head.v", dir / "out", generator)); });
    // The first line is the element count. Node numbers become zero-based, so element 1 2 3 4 is
    // written as 0 1 2 3.
    EXPECT_EQ(readBytes(dir / "out.tet"), "2\n0 1 2 3 \n1 2 3 4 \n");
    const std::string points = readBytes(dir / "out.pts");
    EXPECT_EQ(points.substr(0, 45), "5\n1.000000e+00  1.000000e+01  5.000000e-01  \n");
    // Mean 3 mV removed, microvolts.
    EXPECT_EQ(readBytes(dir / "out.pot"), "5\n-2.000000e+03\n-1.000000e+03\n0.000000e+00\n1.000000e+03\n2.000000e+03\n");
    // The export removes the mean from the grid's own array: node 1 goes from 1 mV to 1 - 3 = -2
    // mV, still in volts. Code that uses the grid afterwards sees the shifted values.
    EXPECT_DOUBLE_EQ(generator.getGrid().getGridNodeDirichletPotential()[0], -2e-3);
    // The field file repeats the three others in one text: coordinates with three decimals, 2 x 4
    // = 8 zero-based node indices, then the potentials in microvolts with the mean removed.
    EXPECT_EQ(readBytes(dir / "out.fld"),
              "BKL\nASC\n1\n{@1 {TetVolField<double> 1 {GenericField<TetVolMesh,vector<double>> 1 {Field 1 0 "
              "{PropertyManager 2 0 }\n}\n{TetVolMesh 2 {FIL_Mesh 2 {PropertyManager 2 0 }\n}\n"
              "{STLVector 2 5 {1.000 10.000 0.500 }{2.000 20.000 0.500 }{3.000 30.000 0.500 }{4.000 40.000 0.500 }"
              "{5.000 50.000 0.500 }}\n{STLVector 2 8 0 1 2 3 1 2 3 4 }\n}\n{STLVector 2 5 -2.000000e+03 -1.000000e+03 "
              "0.000000e+00 1.000000e+03 2.000000e+03 }\n}\n}\n}");

    // An unsupported element type is reported but does not fail the call. The .tet file is
    // unchanged, while the field file loses its type headers and goes straight from the preamble
    // to the first vector.
    DV_GRI_GridGeneratorSingleDipoles_c other;
    fillMesh(other.getGrid(), 312);
    const std::string out = consoleOf([&] { EXPECT_TRUE(layer.uif2_write_FEMMeshPotentialToBaskel(dir / "head.v", dir / "t312", other)); });
    EXPECT_NE(out.find(" Only tetrahedra & hexahedra meshes are supported\n"), std::string::npos);
    EXPECT_EQ(readBytes(dir / "t312.tet"), "2\n0 1 2 3 \n1 2 3 4 \n");
    EXPECT_EQ(readBytes(dir / "t312.fld").substr(0, 21), "BKL\nASC\n1\n{STLVector ");

    DV_GRI_GridGeneratorSingleDipoles_c broken;
    fillMesh(broken.getGrid(), 303);
    // Index 9 is 8 * 1 + 1, the second node of element 2.
    broken.getGrid().getGridElementNodes()[9] = 6;  // element 2 names node 6 of 5
    consoleOf([&] { EXPECT_FALSE(layer.uif2_write_FEMMeshPotentialToBaskel(dir / "head.v", dir / "broken", broken)); });
    // The bad node number is found before the points file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.pts"));
}
