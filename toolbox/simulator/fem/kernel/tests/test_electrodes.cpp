// Electrode insertion in its three modes and the projection onto a triangle.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/KernelMeshes.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fek;

namespace {

/// A unit square of nodes 1-4 in z = 0 (two surface triangles) and a node 5 below it, as
/// the volume mesh of one tetrahedron, enlarged for the electrodes.
struct Setting {
    // nele and nknot count the mesh before insertion. ld is the number of node slots per element,
    // for the surface list as well as the volume list; unused slots hold 0.
    int32_t nknot = 5, nele = 1, nsurf = 2, ld = 8, ncond = 1;
    int32_t ne;
    std::vector<int32_t> snodes, snanz{3, 3}, itype, nanz, knot;
    std::vector<double> xyz, cond, epos;

    explicit Setting(std::vector<double> electrodes) : ne(static_cast<int32_t>(electrodes.size() / 3)), epos(electrodes)
    {
        snodes.assign(static_cast<size_t>(ld * nsurf), 0);
        const int32_t tri[2][3] = {{1, 2, 3}, {1, 3, 4}};
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 3; ++k) snodes[static_cast<size_t>(s * ld + k)] = tri[s][k];
        // Leaves room for one extra node and one extra element per electrode. n is also the column
        // length of xyz, so x() must use nknot + ne and not nknot.
        const int32_t n = nknot + ne, m = nele + ne;
        const double base[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, -1}};
        // -99 marks coordinates that nothing has written, which shows whether the slot of a new
        // node was used.
        xyz.assign(static_cast<size_t>(3 * n), -99.0);
        for (int v = 0; v < 5; ++v)
            for (int c = 0; c < 3; ++c) xyz[static_cast<size_t>(c * n + v)] = base[v][c];
        itype.assign(static_cast<size_t>(m), 0);
        nanz.assign(static_cast<size_t>(m), 0);
        knot.assign(static_cast<size_t>(ld * m), 0);
        itype[0] = 303;
        nanz[0] = 4;
        // Gives the tetrahedron nodes 2, 3, 4 and 5.
        for (int k = 0; k < 4; ++k) knot[static_cast<size_t>(k)] = k + 2 > 5 ? 1 : k + 2;
        cond.assign(static_cast<size_t>(m), 0.33);
    }
    // Both flags 0 select bar mode, move = 1 shifts the nearest surface node, and tetra = 1 builds
    // a tetrahedron. The count starts at -1, so a valid result must come from newelement_.
    int32_t run(int32_t move, int32_t tetra, double sigma = 1.0)
    {
        int32_t count = -1;
        newelement_(snodes.data(), snanz.data(), itype.data(), nanz.data(), knot.data(), xyz.data(), cond.data(),
                    &count, &move, &tetra, &nele, &nknot, &nsurf, &ld, epos.data(), &ne, &ncond, &sigma);
        return count;
    }
    // Node numbers start at 1: with one electrode there are 6 nodes, and z of node 6 is xyz[2 * 6
    // + 5] = xyz[17].
    double x(int32_t node, int c) const { return xyz[static_cast<size_t>(c * (nknot + ne) + node - 1)]; }
    std::vector<int32_t> nodesOf(int32_t element) const
    {
        // Elements also count from 1, so element 2 starts at knot[8].
        auto first = knot.begin() + (element - 1) * ld;
        return std::vector<int32_t>(first, first + ld);
    }
};

}  // namespace

TEST(Electrodes, BarModeTiesEachElectrodeToItsNearestSurfaceNode)
{
    struct Case {
        const char* name;
        std::vector<double> electrode;
        int32_t nearest;
        std::vector<double> position;  // of the new node
    };
    // An electrode exactly on a node would give a bar of length zero, so the new node is expected
    // 3e-8 away along each axis. In the tie, nodes 1 and 2 are both sqrt(0.25 + 0.09) = 0.583
    // away, and the lower number wins.
    const Case cases[] = {
        {"off the mesh", {1.1, 0.9, 0.2}, 3, {1.1, 0.9, 0.2}},
        {"on a node: shifted", {1, 0, 0}, 2, {1 + 3e-8, 3e-8, 3e-8}},
        {"tie between nodes 1 and 2: the first met", {0.5, 0, 0.3}, 1, {0.5, 0, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Setting s(c.electrode);
        std::string out = capturedStdout([&] { EXPECT_EQ(s.run(0, 0, 1.0), 1); });
        EXPECT_EQ(s.itype[1], 301);
        EXPECT_EQ(s.nanz[1], 2);
        // The bar joins the nearest surface node to node 6, the first number after the five mesh
        // nodes.
        EXPECT_EQ(s.nodesOf(2), (std::vector<int32_t>{c.nearest, 6, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(s.cond[1], 1.0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(s.x(6, k), c.position[static_cast<size_t>(k)]);
        EXPECT_EQ(s.x(c.nearest, 2), 0.0);  // the surface stays
        EXPECT_NE(out.find(" new element / permeability      2     1.000\n"), std::string::npos) << out;
        // The position line is looked for only in the case where the new node differs from the
        // given electrode.
        if (c.position != c.electrode) {
            EXPECT_NE(out.find(" new electrode pos     1.000000030    0.000000030    0.000000030\n"), std::string::npos)
                << out;
        }
    }
}

TEST(Electrodes, ReportLinesOfOneElectrode)
{
    Setting s({1.1, 0.9, 0.2});
    const std::string out = capturedStdout([&] { s.run(0, 0, 1.0); });
    // The text is compared whole, so column widths count too. The distance to node 3 is sqrt(0.01
    // + 0.01 + 0.04) = 0.24495, and with a single electrode the sum repeats it and both ends of
    // each range agree.
    EXPECT_EQ(out,
              " searching the nodes next to the electrodes\n"
              " electrode   1 : Position  X Y Z:     1.100     0.900     0.200\n"
              "clos. node / pos / distance      3     1.000     1.000     0.000   0.24495\n"
              " new element / permeability      2     1.000\n"
              " sum of all distances:    0.245\n"
              " range of electrodes positions\n"
              "   1.10 < x <   1.10\n"
              "   0.90 < y <   0.90\n"
              "   0.20 < z <   0.20\n");
}

TEST(Electrodes, MoveModeMovesTheNearestNodeOnly)
{
    Setting s({1.1, 0.9, 0.2});
    // Copies from before the run, to show that move mode adds no element and changes no
    // connectivity.
    const std::vector<int32_t> itype = s.itype, knot = s.knot;
    const std::string out = capturedStdout([&] { EXPECT_EQ(s.run(1, 0), 1); });
    EXPECT_EQ(out.rfind(" moving the nodes next to the electrodes\n", 0), 0u);
    EXPECT_EQ(s.x(3, 0), 1.1);
    EXPECT_EQ(s.x(3, 1), 0.9);
    EXPECT_EQ(s.x(3, 2), 0.2);
    // The slot of node 6 still holds its marker, so no node was added, although the call still
    // returns 1 for the electrode.
    EXPECT_EQ(s.x(6, 0), -99.0);
    EXPECT_EQ(s.itype, itype);
    EXPECT_EQ(s.knot, knot);
}

TEST(Electrodes, TetrahedronModeClosesTheGapToTheNearestTriangle)
{
    struct Case {
        std::vector<double> electrode;
        std::vector<int32_t> nodes;
        const char* line;
    };
    // In triangle 1 the first point has area coordinates 0.1, 0.7, 0.2, all positive, hence POS.
    // The second has -0.5, 0.6, 0.9 there and 0.1, 1.5, -0.6 in triangle 2; the smallest values
    // are -0.5 and -0.6, so triangle 1 wins, marked NEG. The distance is the height above the
    // plane, 0.1, not the way to the triangle's edge.
    const Case cases[] = {
        // Above triangle 1 (1, 2, 3), nearest node 2: projection inside.
        {{0.9, 0.2, 0.5}, {1, 3, 2, 6, 0, 0, 0, 0}, " next (POS.) surface element / dist.    1  0.500\n"},
        // Beyond the square next to node 3: outside every triangle of node 3; the largest
        // smallest area coordinate belongs to triangle 1.
        {{1.5, 0.9, 0.1}, {1, 3, 2, 6, 0, 0, 0, 0}, " next (NEG.) surface element / dist.    1  0.100\n"},
    };
    for (const Case& c : cases) {
        Setting s(c.electrode);
        const std::string out = capturedStdout([&] { EXPECT_EQ(s.run(0, 1, 0.5), 1); });
        EXPECT_EQ(s.itype[1], 303);
        EXPECT_EQ(s.nanz[1], 4);
        // Triangle 1, 2, 3 enters with its second and third nodes swapped, followed by the new
        // node 6.
        EXPECT_EQ(s.nodesOf(2), c.nodes);
        EXPECT_EQ(s.cond[1], 0.5);
        EXPECT_EQ(s.x(6, 0), c.electrode[0]);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find(" surface nodes      1     2     3\n"), std::string::npos) << out;
    }
}

// Without electrodes there is no position to narrow the ranges, and the bounds print as asterisks,
// the Fortran sign for a number too wide for its field. The call still succeeds and returns 0.
TEST(Electrodes, NoElectrodesReportTheEmptyBox)
{
    Setting s({});
    const std::string out = capturedStdout([&] { EXPECT_EQ(s.run(0, 0), 0); });
    EXPECT_EQ(out,
              " searching the nodes next to the electrodes\n"
              " sum of all distances:    0.000\n"
              " range of electrodes positions\n"
              " ****** < x < ******\n"
              " ****** < y < ******\n"
              " ****** < z < ******\n");
}

TEST(Electrodes, BadSurfacesEndTheRun)
{
    struct Case {
        int32_t badNode;  // written into the first surface element
        int32_t tetra;
        const char* err;
    };
    const Case cases[] = {
        {9, 0, "STOP newelement: surface node 9 of element 1 not in the mesh\n"},
        {-1, 0, "STOP newelement: surface node -1 of element 1 not in the mesh\n"},
    };
    for (const Case& c : cases) {
        const ChildOutcome out = runInChild([&] {
            Setting s({0.2, 0.2, 0.2});
            // Overwrites the first node of surface element 1. The mesh has nodes 1 to 5, so 9 lies
            // above the range and -1 below it.
            s.snodes[0] = c.badNode;
            s.run(0, c.tetra);
        });
        EXPECT_EQ(out.exitStatus, 1);
        EXPECT_EQ(out.err, c.err);
    }
    // A surface without nodes: tetrahedron mode stops with its own message.
    const ChildOutcome out = runInChild([&] {
        Setting s({0.2, 0.2, 0.2});
        s.nsurf = 0;
        s.run(0, 1);
    });
    // The status is 1 as in the cases above, but the message carries no STOP prefix.
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_EQ(out.err, " Error at making tetrahedrons.\n");
}

// flawrt_ returns the area coordinates of the point's projection and its distance from the plane.
// The distance has no sign: a point 2 below the plane gives 2.
TEST(Electrodes, ProjectionOntoATriangle)
{
    const double p1[3] = {0, 0, 0}, p2[3] = {3, 0, 0}, p3[3] = {0, 3, 0};
    struct Case {
        double x[3];
        double l1, l2, l3, dist;
    };
    // For this triangle l2 = x / 3, l3 = y / 3 and l1 = 1 - l2 - l3, so (3, 3) gives -1, 1, 1. A
    // negative coordinate means the projection lies outside, beyond the edge opposite that corner.
    const Case cases[] = {
        {{1, 1, 0}, 1.0 / 3, 1.0 / 3, 1.0 / 3, 0.0},    // centroid in the plane
        {{1, 1, -2}, 1.0 / 3, 1.0 / 3, 1.0 / 3, 2.0},   // below it
        {{3, 3, 1}, -1.0, 1.0, 1.0, 1.0},               // beyond the edge opposite p1
        {{0, 0, 0}, 1.0, 0.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        double l1, l2, l3, dist;
        const std::string out = capturedStdout([&] { flawrt_(p1, p2, p3, c.x, &l1, &l2, &l3, &dist); });
        EXPECT_NEAR(l1, c.l1, 1e-14);
        EXPECT_NEAR(l2, c.l2, 1e-14);
        EXPECT_NEAR(l3, c.l3, 1e-14);
        EXPECT_NEAR(dist, c.dist, 1e-14);
        EXPECT_EQ(out, "");
    }
    const double a[3] = {1, 2, 3}, b[3] = {-2, 0.5, 4};
    double c[3];
    crosp_(a, b, c);
    // First component 2 * 4 - 3 * 0.5 = 6.5; the scalar product is -2 + 1 + 12 = 11. These numbers
    // are exact in binary, so equality can be tested without a tolerance.
    EXPECT_EQ(std::vector<double>(c, c + 3), (std::vector<double>{6.5, -10, 4.5}));
    EXPECT_EQ(scalp_(a, b), 11.0);
}
