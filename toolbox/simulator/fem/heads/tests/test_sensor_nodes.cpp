// Electrodes onto the nodes of a head volume: a 2 x 2 x 2 voxel cube of 10 mm cells,
// whose only inner node is node 14 (the centre, 10 mm in each direction).
#include "testsupport/HeadTestMeshes.h"

namespace {

// The label decides the kind: a name beginning with DEPTH in capitals is a depth electrode, any
// other is a surface electrode.
struct Electrode {
    std::string label;
    Point position;  // m
};

/// The cube with its surface, ready for setSensorNodes.
void prepareCube(ServiceGenerator& g, bool withSurface = true)
{
    const VoxelCube cube = voxelCube(2, 10.0);
    g.setVolume(cube.points, cube.elements);
    capturedStdout([&] {
        g.setNodalElementStructure();
        // Left out on request, so that the failure cases can meet a generator whose volume is set
        // but whose surface is missing.
        if (withSurface) g.computeSurfaceGrid();
    });
}

// Keeps the order of the list, which matters because an electrode's channel is its place in the
// list, counted from 1.
anEEGSensorConfiguration_c electrodeSet(const std::vector<Electrode>& electrodes)
{
    anEEGSensorConfiguration_c set;
    for (const Electrode& e : electrodes) {
        CON_Vector_t<double> p;
        p.allocate(3);
        for (int c = 0; c < 3; ++c) p[c] = e.position[c];
        set.addEEGElectrode(e.label, p);
    }
    return set;
}

}  // namespace

using SensorNodes = HeadTest;

// Checks which node each electrode gets, which node becomes the reference, and that depth
// electrodes can reach the inner node while surface electrodes land on the surface.
TEST_F(SensorNodes, ElectrodesOntoSurfaceAndDepthNodes)
{
    // Fz lies exactly on node 23. Cz is 1 mm above node 19, the corner at (0, 0, 20) mm.
    const Electrode fz{"Fz", {0.010, 0.010, 0.020}}, cz{"Cz", {0.0, 0.0, 0.021}};
    const Electrode depth{"DEPTH1", {0.0101, 0.0099, 0.0102}};
    struct Case {
        const char* name;
        std::vector<Electrode> electrodes;
        // A node that is missing from the map must have channel 0.
        std::map<int, int> channelOfNode;  // 1-based node -> channel
        // The node of the first surface electrode in the list, even if a depth electrode comes
        // before it. With depth electrodes alone it falls back to the node with the smallest z,
        // which is index 0 here.
        int reference;                     // 0-based
        int surfaceElectrodes;
    } cases[] = {
        {"Fz, Cz, DEPTH1", {fz, cz, depth}, {{23, 1}, {19, 2}, {14, 3}}, 22, 2},
        {"a depth electrode listed first", {depth, fz}, {{14, 1}, {23, 2}}, 22, 1},
        {"labels that do not begin with DEPTH", {{"xDEPTH", fz.position}, {"depth1", {0.0101, 0.0001, 0.0102}}},
         {{23, 1}, {11, 2}}, 22, 2},
        {"an electrode exactly on a node", {{"T7", {0.0, 0.010, 0.010}}}, {{13, 1}}, 12, 1},
        {"a depth electrode between nodes 1 and 2", {{"Oz", {0.02, 0.02, 0.02}}, {"DEPTH2", {0.005, 0, 0}}},
         {{27, 1}, {1, 2}}, 26, 1},
        {"only depth electrodes", {depth}, {{14, 1}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceGenerator g;
        prepareCube(g);
        anEEGSensorConfiguration_c set = electrodeSet(c.electrodes);
        // No case expects -2, so a result that was never assigned would be noticed.
        int reference = -2;
        const std::string out = capturedStdout([&] { reference = g.setSensorNodes(set); });
        EXPECT_EQ(reference, c.reference);
        Grid_c& grid = g.getGrid();
        for (int v = 1; v <= 27; ++v) {
            const auto it = c.channelOfNode.find(v);
            EXPECT_EQ(grid.getGridEvaluationNodes()[v - 1], it == c.channelOfNode.end() ? 0 : it->second) << v;
            EXPECT_EQ(grid.getGridSurfaceNodes()[v - 1], v == 14 ? 0 : 1) << v;
        }
        // The array goes on past the 27 nodes with one entry for each surface electrode, and these
        // entries must be 0.
        for (int k = 0; k < c.surfaceElectrodes; ++k) EXPECT_EQ(grid.getGridSurfaceNodes()[27 + k], 0);
        EXPECT_EQ(meg1_.electrodes, static_cast<int>(c.electrodes.size()));
        // The surface nodes: all 27 except the centre.
        EXPECT_EQ(inf1_.correlationNodes, 26);
        // Depth electrodes are left out of this printed count, although meg1_.electrodes includes
        // them.
        EXPECT_NE(out.find("  " + std::to_string(c.surfaceElectrodes) + " sEEG sensor positions read from sensor-class"),
                  std::string::npos);
        if (c.surfaceElectrodes == 0) {
            EXPECT_NE(out.find("  Node number with ZMIN: 0 ZMIN= 0 (numbering starts with ZERO)\n"), std::string::npos)
                << out;
        }
        // The grid itself keeps its nodes and elements; the kernel worked on copies.
        EXPECT_EQ(grid.getNumberofGridNodes(), 27);
        EXPECT_EQ(grid.n_GridElements, 8);
    }
}

// Electrodes that cannot be placed must end in an Error with the grid code, not in a grid with a
// lost channel.
TEST_F(SensorNodes, FailuresReachTheProcedure)
{
    struct Case {
        const char* name;
        // In the first case Cz is 1 mm above Fz, and in the second DEPTH1 is 0.1 mm below it; all
        // of them are nearest to node 19. The third case has no electrodes at all and still fails,
        // because a reference node is needed in any event.
        std::vector<Electrode> electrodes;
        // False skips computeSurfaceGrid. The message then depends on whether a surface electrode
        // has to be placed or just the reference.
        bool withSurface;
        const char* message;
    } cases[] = {
        {"two electrodes on one node", {{"Fz", {0.0, 0.0, 0.02}}, {"Cz", {0.0, 0.0, 0.021}}}, true,
         "  Cannot affect two electrodes to the same FEM node !!!"},
        {"a depth electrode on a surface electrode's node", {{"Fz", {0.0, 0.0, 0.02}}, {"DEPTH1", {0, 0, 0.0199}}}, true,
         "  Cannot affect two electrodes to the same FEM node !!!"},
        {"no surface for the reference", {}, false, "  No surface node of the grid can be the reference node"},
        {"no surface for a surface electrode", {{"Fz", {0.0, 0.0, 0.02}}}, false, "the surface has no nodes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceGenerator g;
        prepareCube(g, c.withSurface);
        anEEGSensorConfiguration_c set = electrodeSet(c.electrodes);
        try {
            capturedStdout([&] { g.setSensorNodes(set); });
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, unsigned(wq_error_grid));
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}
