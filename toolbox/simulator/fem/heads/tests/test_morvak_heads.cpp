// Head volumes and source spaces read from Morvak files written by the tests; the kernel's
// file slots are pointed at a fresh folder for each test.
#include "toolbox/simulator/fem/heads/tests/MorvakTestFiles.h"
#include "toolbox/simulator/fem/heads/anVolumeGridGeneratorVorlix_c.h"
#include "toolbox/simulator/fem/heads/anVorlixSourceSpaceGridGenerators_c.h"
#include "testsupport/TempFolder.h"

#include <cmath>

namespace {

/// The 2 x 2 x 2 cube (10 mm cells) with tensors (S/m) for all eight elements: element e
/// gets (e+1) * (1, 2, 3, 0.1, 0.2, 0.3).
struct CubeFiles {
    // The folder comes first because members are initialised in the order of their declaration,
    // and the two paths below are built from it.
    TempFolder dir;
    VoxelCube cube = voxelCube(2, 10.0);
    std::string geometry = dir / "head.geo", tensors = dir / "head.ten";

    // With fewer than eight tensorElements the last elements of the cube get no tensor; with twice
    // set, element 1 is listed a second time, which makes nine entries for eight elements.
    explicit CubeFiles(int tensorElements = 8, bool twice = false)
    {
        writeMorvakGeometry(geometry, cube.points, cube.elements);
        std::vector<std::pair<int, std::array<double, 6>>> values;
        // Element numbers in the file count from 1, while the tests index the grid's arrays from
        // 0.
        for (int e = 1; e <= tensorElements; ++e) {
            const double f = e;
            values.push_back({e, {f, 2 * f, 3 * f, 0.1 * f, 0.2 * f, 0.3 * f}});
        }
        if (twice) values.push_back(values.front());
        writeMorvakTensors(tensors, values);
    }
};

// Builds a sensor set with a single electrode. The position is in metres, unlike the geometry
// files, which are in millimetres.
anEEGSensorConfiguration_c oneElectrode(const char* label, Point position)
{
    anEEGSensorConfiguration_c set;
    CON_Vector_t<double> p;
    p.allocate(3);
    for (int c = 0; c < 3; ++c) p[c] = position[c];
    set.addEEGElectrode(label, p);
    return set;
}

}  // namespace

using MorvakHeads = HeadTest;

// Runs the whole path with an electrode set: the constructor puts the file names into the kernel's
// slots, and generateGrid reads geometry and tensors, scales the tensors and maps the electrode to
// a node.
TEST_F(MorvakHeads, HeadVolumeWithElectrodes)
{
    CubeFiles files;
    // In millimetres this is (10, 10, 20.5), half a millimetre above node 23 at (10, 10, 20), so
    // the electrode has to be moved onto that node.
    anEEGSensorConfiguration_c set = oneElectrode("Cz", {0.010, 0.010, 0.0205});
    Grid_c grid;
    const std::string out = capturedStdout([&] {
        anVolumeGridGeneratorVorlix_c g(files.geometry, set, files.tensors, CON_Vector_t<double>());
        grid = g.generateGrid();
    });
    EXPECT_EQ(grid.n_GridNodes, 27);
    EXPECT_EQ(grid.getNodePosition(26)[0], 20.0);  // mm as in the file
    // Stops the test here if the count is wrong, because the loop below reads six rows of eight
    // values from the array.
    ASSERT_EQ(geo1_.conductivityValues, 6);
    EXPECT_EQ(fek::log1(50), 1);
    // The array holds one tensor component for all elements before the next one, so component k of
    // element e is at k * 8 + e. For e = 2 and k = 1 that is entry 10, with the value 2 * 3 / 1000
    // = 0.006 S/mm.
    const double* sigma = grid.getGridElementConductivity();
    for (int e = 0; e < 8; ++e) {
        const double f = (e + 1) / 1000.0;  // S/m to S/mm
        const double expected[6] = {f, 2 * f, 3 * f, 0.1 * f, 0.2 * f, 0.3 * f};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(sigma[k * 8 + e], expected[k], 1e-15) << e << " " << k;
    }
    EXPECT_EQ(inpu_.sigma0, 3.3e-4);
    EXPECT_NE(out.find("  Now permeb is fixed (in S/mm): 0.00033\n"), std::string::npos);
    EXPECT_NE(out.find("  8 Nodal DoF read from file "), std::string::npos);
    EXPECT_EQ(out.find("assigned twice"), std::string::npos);
    // Index 22 is node 23. The one electrode makes it evaluation node 1, and the same node is
    // marked as the Dirichlet node.
    EXPECT_EQ(grid.getGridEvaluationNodes()[22], 1);
    EXPECT_EQ(grid.getGridNodeDirichletIndex()[22], 1);
    EXPECT_EQ(fek::fileName(2), files.geometry);
    EXPECT_EQ(fek::fileName(5), files.tensors);
    // The symmetric map counts each node once and each pair of neighbours once, so a connected
    // mesh has more entries than its 27 nodes.
    EXPECT_GT(grid.n_GridNodeMapLengthSymmetric, 27);
}

// With an empty sensor set the electrodes and the Dirichlet node come from node files, whose names
// the test puts into slots 12 and 6 before the grid is generated.
TEST_F(MorvakHeads, HeadVolumeWithNodeFiles)
{
    CubeFiles files;
    writeMorvakNodeValues(files.dir / "diri.kno", {{1, 0.0}});
    // The nodes are listed in descending order on purpose: the numbering checked below follows the
    // node numbers, not the order in the file.
    writeMorvakNodeList(files.dir / "mess.kno", {20, 5});
    ASSERT_TRUE(fek::setFileName(6, files.dir / "diri.kno"));
    ASSERT_TRUE(fek::setFileName(12, files.dir / "mess.kno"));
    anEEGSensorConfiguration_c none;
    Grid_c grid;
    std::string out = capturedStdout([&] {
        anVolumeGridGeneratorVorlix_c g(files.geometry, none, files.tensors, CON_Vector_t<double>());
        grid = g.generateGrid();
    });
    for (int v = 1; v <= 27; ++v) {
        // Node 5 becomes evaluation node 1 and node 20 becomes 2, although the file names 20
        // first. All other nodes stay 0.
        EXPECT_EQ(grid.getGridEvaluationNodes()[v - 1], v == 5 ? 1 : v == 20 ? 2 : 0) << v;
        EXPECT_EQ(grid.getGridNodeDirichletIndex()[v - 1], v == 1 ? 1 : 0) << v;
    }
    EXPECT_EQ(meg1_.electrodes, 2);
    EXPECT_EQ(inf1_.evaluationNodes, 2);
    EXPECT_NE(out.find("  Dirichlet value of node 1 is: 0\n"), std::string::npos);

    CON_Vector_t<int> nodes;
    // This second generator gets no file names and builds no grid, so its answer rests on what the
    // kernel's slots and common words still hold from above. The nodes come back ascending and
    // counted from 1.
    out = capturedStdout([&] {
        anVolumeGridGeneratorVorlix_c g(none);
        g.getSensorNodes(nodes);
    });
    ASSERT_EQ(nodes.length(), 2u);
    EXPECT_EQ(nodes[0], 5);
    EXPECT_EQ(nodes[1], 20);
}

// A wrong number of tensors is reported but does not stop the generator: an exception from
// generateGrid would end this test as failed.
TEST_F(MorvakHeads, ConductivityCountChecks)
{
    struct Case {
        int elements;
        bool twice;
        // The expected text includes its line break, so the two halves must be printed directly
        // after one another.
        std::string printed;  // empty: neither message
    } cases[] = {{8, false, ""},
                 {8, true, "  The conductivity of at least\n  one element/node is assigned twice!\n"},
                 {5, false, "  Number of conductivities\n  does not match number of elements!\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        // All cases run within one test and share the kernel's global state, so it is reset by
        // hand before each of them.
        fek::resetKernelState();
        CubeFiles files(c.elements, c.twice);
        anEEGSensorConfiguration_c set = oneElectrode("Cz", {0.010, 0.010, 0.0205});
        const std::string out = capturedStdout([&] {
            anVolumeGridGeneratorVorlix_c g(files.geometry, set, files.tensors, CON_Vector_t<double>());
            g.generateGrid();
        });
        // Each message must be absent unless the case expects it. The case with a doubled entry
        // therefore also shows that nine entries do not set off the message about the number of
        // elements.
        for (const char* message : {"assigned twice!", "does not match number of elements!"}) {
            if (c.printed.find(message) == std::string::npos) {
                EXPECT_EQ(out.find(message), std::string::npos);
            }
        }
        // Searching for an empty string always succeeds, so the case without a message is left to
        // the loop above.
        if (!c.printed.empty()) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        }
    }
}

// The constructor alone fills slots 2 and 5, so the names used here need no files behind them.
TEST_F(MorvakHeads, FileNamesIntoTheKernelSlots)
{
    anEEGSensorConfiguration_c none;
    // 79 characters are the longest name a slot takes; 80 are one too many.
    const std::string name79(79, 'g'), name80(80, 'g');
    std::string out = capturedStdout([&] { anVolumeGridGeneratorVorlix_c g(name79, none, "perm.ten", {}); });
    EXPECT_EQ(fek::fileName(2), name79);
    EXPECT_EQ(fek::fileName(5), "perm.ten");
    // A shorter name leaves nothing of the longer one; an empty one changes nothing.
    capturedStdout([&] { anVolumeGridGeneratorVorlix_c g("a.geo", none, "b.ten", {}); });
    EXPECT_EQ(fek::fileName(2), "a.geo");
    // The tensor name would fit, but with an empty geometry name neither slot is written: slot 5
    // keeps b.ten.
    out = capturedStdout([&] { anVolumeGridGeneratorVorlix_c g("", none, "c.ten", {}); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(fek::fileName(5), "b.ten");

    // A name that does not fit is refused, and the generator then fails instead of
    // reading the files still named in the slots.
    for (auto names : {std::make_pair(name80, std::string("p.ten")), std::make_pair(std::string("h.geo"), name80)}) {
        // The generator is held by pointer because it is built inside one capture and run inside
        // another.
        anVolumeGridGeneratorVorlix_c* g = nullptr;
        out = capturedStdout([&] { g = new anVolumeGridGeneratorVorlix_c(names.first, none, names.second, {}); });
        EXPECT_NE(out.find("too long\n"), std::string::npos);
        // In the second pair the geometry name h.geo fits and just the tensor name is too long,
        // yet slot 2 is unchanged as well: the two names are stored together or not at all.
        EXPECT_EQ(fek::fileName(2), "a.geo");
        EXPECT_EQ(fek::fileName(5), "b.ten");
        EXPECT_THROW(capturedStdout([&] { g->generateGrid(); }), Error);
        delete g;
    }
}

// Each case spoils the geometry while the tensor file and the electrode stay usable, so the
// failure must come from the geometry.
TEST_F(MorvakHeads, BrokenFilesFailTheProcedure)
{
    TempFolder dir;
    // A single cell: eight nodes and one element. Node 9 in the cases below is therefore the first
    // number that does not exist.
    const VoxelCube cube = voxelCube(1, 10.0);
    struct Case {
        const char* name;
        // Gets the path to write to. The first case writes nothing, which leaves the file missing.
        std::function<void(const std::string&)> write;
        const char* message;
    } cases[] = {
        {"missing geometry", [](const std::string&) {}, "error in inigeo"},
        {"node count beyond the file", [&](const std::string& p) { writeMorvakGeometry(p, cube.points, cube.elements, {}, 900000); },
         "gives 900000 nodes"},
        {"element naming a missing node",
         [&](const std::string& p) { writeMorvakGeometry(p, cube.points, {{1, 2, 3, 4, 5, 6, 7, 9}}); }, "error in reageo"},
        {"element with a gap", [&](const std::string& p) { writeMorvakGeometry(p, cube.points, {{1, 2, 0, 4, 5, 6, 7, 8}}); },
         "Element 1 names node 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is shared by all cases, so each gets a file of its own name and cannot read
        // what another one wrote.
        const std::string path = dir / (std::string(c.name) + ".geo");
        c.write(path);
        writeMorvakTensors(dir / "t.ten", {{1, {1, 1, 1, 0, 0, 0}}});
        anEEGSensorConfiguration_c set = oneElectrode("Cz", {0.0, 0.0, 0.01});
        // Caught by hand instead of with EXPECT_THROW, since both the code and the text of the
        // error are checked.
        try {
            capturedStdout([&] {
                anVolumeGridGeneratorVorlix_c g(path, set, dir / "t.ten", {});
                g.generateGrid();
            });
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, unsigned(wq_error_grid));
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Reads triangles as a source space in each direction mode, then three special inputs: volume
// elements, a plane geometry and a name that is too long.
TEST_F(MorvakHeads, SurfaceSourceSpace)
{
    TempFolder dir;
    // Node 1 has three different coordinates, so exchanged axes would show in the position checks.
    const std::vector<Point> points{{10, 20, 30}, {-10, 0, 0}, {0, 10, 0}, {0, -10, 0}, {0, 0, 10}, {0, 0, -10}};
    const std::vector<Element> faces{{1, 3, 5}, {3, 2, 5}, {2, 4, 5}, {4, 1, 5}, {3, 1, 6}, {2, 3, 6}, {4, 2, 6}, {1, 4, 6}};
    // Node 3 is listed twice. It must be marked and counted once, which gives two influence nodes
    // from three entries.
    writeMorvakNodeList(dir / "influence.kno", {3, 3, 5});
    ASSERT_TRUE(fek::setFileName(11, dir / "influence.kno"));
    writeMorvakGeometry(dir / "cortex.geo", points, faces);
    struct Case {
        int mode;
        // Height of the direction matrix: mode 1 stores one vector of three components per node,
        // mode 2 stores six rows, and modes 0 and 3 store none.
        unsigned rows;
    } cases[] = {{0, 0}, {1, 3}, {2, 6}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        anSourceSpaceSurfaceGridGeneratorVorlix_c g(dir / "cortex.geo", c.mode);
        Grid_c grid;
        capturedStdout([&] { grid = g.generateGrid(); });
        const CON_Vector_t<double> p = grid.getNodePosition(0);
        // Source spaces are converted from millimetres to metres, whereas the head volumes above
        // keep millimetres.
        EXPECT_DOUBLE_EQ(p[0], 0.01);
        EXPECT_DOUBLE_EQ(p[1], 0.02);
        EXPECT_DOUBLE_EQ(p[2], 0.03);
        EXPECT_EQ(grid.getSourceDirectionMatrix().height(), c.rows);
        // The marks are plain 0 or 1 and not running numbers: nodes 3 and 5 sit at indices 2 and
        // 4.
        EXPECT_EQ(std::vector<int>(grid.getGridSourceSpaceNodes(), grid.getGridSourceSpaceNodes() + 6),
                  (std::vector<int>{0, 0, 1, 0, 1, 0}));
        EXPECT_EQ(inf1_.influenceNodes, 2);
        EXPECT_EQ(grid.getComptartemenType(), CORTEX_2D);
        // Six nodes plus twelve edges; eight triangles have 24 sides, and each edge is shared by
        // two of them.
        EXPECT_EQ(geo1_.lastGridSymmetricEntries, 6 + 12);
    }

    // Volume elements in a surface source space: reported, and the grid is still built.
    writeMorvakGeometry(dir / "tets.geo", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {9, 9, 9}, {8, 8, 9}},
                        {{1, 2, 3, 4}, {4, 5, 6, 1}});
    anSourceSpaceSurfaceGridGeneratorVorlix_c tets(dir / "tets.geo", 0);
    const std::string out = capturedStdout([&] { tets.generateGrid(); });
    EXPECT_NE(out.find("  Cortex geometry is incorrect!\n"), std::string::npos);
    EXPECT_EQ(tets.getGrid().n_GridElements, 2);

    // A plane geometry: the third coordinate is 0, and the node normals lie along z.
    writeMorvakGeometry(dir / "plane.geo", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}, {{1, 2, 3}, {2, 4, 3}}, {},
                        -1, 2);
    // The slot still names this file, so rewriting it is enough. The earlier list names node 5,
    // which the four nodes of the plane do not include.
    writeMorvakNodeList(dir / "influence.kno", {1, 2});
    anSourceSpaceSurfaceGridGeneratorVorlix_c plane(dir / "plane.geo", 1);
    // A reference to the generator's own grid, taken before generateGrid fills it and read
    // afterwards.
    Grid_c& flat = plane.getGrid();
    capturedStdout([&] { plane.generateGrid(); });
    EXPECT_DOUBLE_EQ(flat.getNodePosition(3)[1], 0.01);
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(flat.getNodePosition(v)[2], 0.0);
        // Row 2 is the z component. Its sign is left open by the absolute value. Both triangles
        // run in the same sense, so their normals add up at the shared nodes 2 and 3 instead of
        // cancelling.
        EXPECT_NEAR(std::fabs(flat.getSourceDirectionMatrix()[2][v]), 1.0, 1e-12) << v;
    }

    // The constructor accepts the object in spite of its 80 characters; the failure comes with
    // generateGrid.
    anSourceSpaceSurfaceGridGeneratorVorlix_c tooLong(std::string(80, 'c'), 1);
    EXPECT_THROW(capturedStdout([&] { tooLong.generateGrid(); }), Error);
}

// Reads one cube as a volume source space and then asks the same generator for the influence
// nodes.
TEST_F(MorvakHeads, VolumeSourceSpace)
{
    TempFolder dir;
    const VoxelCube cube = voxelCube(1, 10.0);
    writeMorvakGeometry(dir / "brain.geo", cube.points, cube.elements);
    writeMorvakNodeList(dir / "influence.kno", {2, 8});
    ASSERT_TRUE(fek::setFileName(11, dir / "influence.kno"));
    anSourceSpaceVolumeGridGeneratorVorlix_c g(dir / "brain.geo");
    Grid_c grid;
    const std::string out = capturedStdout([&] { grid = g.generateGrid(); });
    EXPECT_EQ(grid.getComptartemenType(), HEAD_3D);
    EXPECT_DOUBLE_EQ(grid.getNodePosition(7)[2], 0.01);
    // The influence list names nodes 2 and 8, yet in a volume source space all eight nodes are
    // marked, unlike in the surface case.
    EXPECT_EQ(std::vector<int>(grid.getGridSourceSpaceNodes(), grid.getGridSourceSpaceNodes() + 8),
              std::vector<int>(8, 1));
    EXPECT_NE(out.find("  8 Nodes read from file "), std::string::npos);
    // In a single cube every node is a neighbour of every other: 8 nodes + 28 pairs = 36.
    EXPECT_EQ(grid.n_GridNodeMapLengthSymmetric, 36);

    CON_Matrix_t<double> positions, directions;
    capturedStdout([&] { g.getInfluenceNodes(positions, directions); });
    // One column per influence node and one row per coordinate. The check must hold before column
    // 1 is read below.
    ASSERT_EQ(positions.length(), 2u);
    EXPECT_DOUBLE_EQ(positions[0][0], 0.01);  // node 2
    EXPECT_DOUBLE_EQ(positions[1][1], 0.01);  // node 8 = (0, 10, 10) mm
    EXPECT_DOUBLE_EQ(positions[2][1], 0.01);
    EXPECT_EQ(directions.height(), 0u);
}
