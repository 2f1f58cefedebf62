// Surface normals and space angle, the structure check, boundary-face extraction and the
// nearest-node search.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/KernelMeshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace fek;

namespace {

// Checks the kernel's surface routines on small hand-made meshes whose right answers are known in
// advance. The kernel reads its sizes, modes and tolerances from shared records such as fla1_,
// geo1_ and tol1_, so a test fills these before it calls a routine, and the fixture resets them
// around each test. Arrays follow Fortran layout: coordinates are stored axis by axis, node
// numbers start at 1, and unused node slots hold 0. TetSurface supplies a closed surface for the
// space angle and normal tests, while extract wraps the boundary-face search with its work arrays.
// Printed text is captured and compared along with the numbers.
class Surface : public ::testing::Test {
protected:
    void SetUp() override { resetKernelState(); }
    // Resetting again afterwards keeps the record values of the last test away from other suites
    // in the same process.
    void TearDown() override { resetKernelState(); }
};

/// A tetrahedron's surface (four triangles, outward corner order) shifted by offset.
struct TetSurface {
    // Coordinates are stored as all x, then all y, then all z, so axis c of vertex v (both from 0)
    // sits at c * 4 + v.
    std::vector<double> xyz;
    // Four slots per triangle with the last one 0. Reading 1 2 3 from the outside runs
    // counterclockwise: the cross product of its edges is (4, 4, -4), which points away from the
    // centre of the tetrahedron.
    std::vector<int32_t> nodes{1, 2, 3, 0, 1, 4, 2, 0, 2, 4, 3, 0, 3, 4, 1, 0}, types{302, 302, 302, 302},
        counts{3, 3, 3, 3}, order{0, 0, 0, 0};
    std::vector<double> normals = std::vector<double>(12, 0.0);
    explicit TetSurface(double offset)
    {
        // Alternate corners of a cube around the origin, so every vertex has length sqrt(3) and
        // the unshifted surface encloses the origin.
        const double p[4][3] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
        xyz.resize(12);
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < 3; ++c) xyz[static_cast<size_t>(c * 4 + v)] = p[v][c] + (c == 0 ? offset : 0.0);
        // The constructor also writes the shared sizes that go with these arrays. The surface
        // built last is therefore the one the kernel sees, and it must be built after
        // resetKernelState.
        fla1_.nodes = 4;
        fla1_.elements = 4;
    }
    // Adds up the signed angles of the four triangles as seen from the origin and converts radians
    // to degrees. A full sphere is 4 pi, which this conversion turns into 720.
    double spaceAngle()
    {
        double total = 0;
        for (int32_t e = 1; e <= 4; ++e) {
            double angle = 0;
            eleflf_(nodes.data(), types.data(), counts.data(), xyz.data(), normals.data(), &e, &angle);
            total += angle;
        }
        return total * 180 / std::acos(-1.0);
    }
};

}  // namespace

TEST_F(Surface, SpaceAngleOfAClosedSurface)
{
    // The integrand 1/r^2 is not a polynomial: the 16-point rule comes within 5 percent
    // of the exact angle on this coarse surface.
    tol1_.integrationDegree = 10;
    struct Case {
        double offset;
        bool inward;
        double degrees;
    };
    // The origin lies inside at offset 0. At offset 5 the x range is 4 to 6, so the origin is
    // outside and the contributions of near and far faces cancel. Reversed triangles change the
    // sign only.
    for (const Case& c : {Case{0.0, false, 720}, Case{5.0, false, 0}, Case{0.0, true, -720}}) {
        TetSurface s(c.offset);
        // Exchanging the second and third corner reverses the sense of a triangle without changing
        // its shape.
        if (c.inward)
            for (int e = 0; e < 4; ++e) std::swap(s.nodes[static_cast<size_t>(4 * e + 1)], s.nodes[static_cast<size_t>(4 * e + 2)]);
        // 36 degrees is 5 percent of 720; the same absolute margin serves the case that expects 0.
        EXPECT_NEAR(s.spaceAngle(), c.degrees, 36.0) << c.offset;
    }
}

TEST_F(Surface, NodeNormalsPointOutwardWithUnitLength)
{
    tol1_.integrationDegree = 3;
    TetSurface s(0.0);
    const std::string out = capturedStdout([&] {
        detnrm_(s.nodes.data(), s.types.data(), s.counts.data(), s.order.data(), s.xyz.data(), s.normals.data());
    });
    EXPECT_NE(out.find(" Space angle for the origin <--> surface "), std::string::npos) << out;
    EXPECT_NE(out.find("    --> " + editG(720.0, 12, 5) + " if the origin is  inside the surface\n"), std::string::npos);
    for (int v = 0; v < 4; ++v) {
        double length = 0, outward = 0;
        for (int c = 0; c < 3; ++c) {
            const double n = s.normals[static_cast<size_t>(c * 4 + v)];
            length += n * n;
            outward += n * s.xyz[static_cast<size_t>(c * 4 + v)];
        }
        EXPECT_NEAR(length, 1.0, 1e-14);
        // The vertex vector has length sqrt(3) and the normal length 1, so their dot product
        // reaches sqrt(3) only if both point the same way. An inward normal would give the
        // negative value.
        EXPECT_NEAR(outward, std::sqrt(3.0), 1e-12);  // the vertex direction by symmetry
    }
    EXPECT_EQ(geo1_.dimension, 3);
}

TEST_F(Surface, StructureCheckBeforeTheNormalsReorientsAFlippedElement)
{
    tol1_.integrationDegree = 3;
    TetSurface s(0.0);
    // Slots 5 and 6 are the second and third corner of element 2, which turns 1 4 2 into 1 2 4.
    std::swap(s.nodes[5], s.nodes[6]);  // element 2 listed inward
    // With this word set, detnrm_ is expected to run the structure check first. The flipped
    // triangle must be turned back before the normals are averaged, or it would pull the normals
    // of its three vertices off direction.
    log1(21) = 1;
    const std::string out = capturedStdout([&] {
        detnrm_(s.nodes.data(), s.types.data(), s.counts.data(), s.order.data(), s.xyz.data(), s.normals.data());
    });
    EXPECT_NE(out.find("  Number of re-oriented surface elements   :" + editI(1, 12)), std::string::npos) << out;
    EXPECT_NE(out.find(" CPU-Time for surface structure check "), std::string::npos) << out;
    for (int v = 0; v < 4; ++v) {
        double outward = 0;
        // The same value as for the undamaged surface, which shows that the normals were built
        // from the repaired order.
        for (int c = 0; c < 3; ++c) outward += s.normals[static_cast<size_t>(c * 4 + v)] * s.xyz[static_cast<size_t>(c * 4 + v)];
        EXPECT_NEAR(outward, std::sqrt(3.0), 1e-12) << v;
    }
}

TEST_F(Surface, StructureCheck)
{
    struct Case {
        const char* name;
        std::vector<int32_t> nodes;  // 4 per element
        int structures, reoriented;
        std::vector<int32_t> after;  // element node array after the check
    };
    // Neighbours agree when they run along their common edge in opposite directions. In the first
    // case 1 2 3 runs from 2 to 3 and 2 4 3 from 3 to 2, so nothing changes, and 5 6 7 shares no
    // node and forms a second structure. In the second case both triangles run from 2 to 3, so the
    // later one is reversed to 4 3 2 and the first keeps its order.
    const Case cases[] = {
        {"two disjoint patches", {1, 2, 3, 0, 2, 4, 3, 0, 5, 6, 7, 0}, 2, 0, {1, 2, 3, 0, 2, 4, 3, 0, 5, 6, 7, 0}},
        {"one triangle listed the other way", {1, 2, 3, 0, 2, 3, 4, 0}, 1, 1, {1, 2, 3, 0, 4, 3, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check works in place on this copy, so the table entry stays unchanged.
        std::vector<int32_t> nodes = c.nodes, types(nodes.size() / 4, 302), order(types.size());
        int32_t n = static_cast<int32_t>(types.size()), ld = 4;
        const std::string out = capturedStdout([&] { norchk_(&n, &ld, nodes.data(), types.data(), order.data()); });
        EXPECT_NE(out.find(" Testing the surface structure ...\n"), std::string::npos);
        EXPECT_NE(out.find("  Number of independent Surface structures :" + editI(c.structures, 12)), std::string::npos)
            << out;
        EXPECT_NE(out.find("  Number of re-oriented surface elements   :" + editI(c.reoriented, 12)), std::string::npos)
            << out;
        EXPECT_EQ(nodes, c.after);
    }
}

namespace {

struct Faces {
    std::vector<int32_t> nodes, types, counts, flags;
    // Neither a face count nor the error status -1, so a call that never sets its result is
    // noticed.
    int32_t n = -2;
    std::string out;
};

// Runs the boundary-face search with fresh work arrays and returns what it stored and printed. ld
// is the number of node slots per element, capacity the number of faces the store may hold, and
// nnodes the highest valid node number.
Faces extract(const std::vector<int32_t>& elnodes, const std::vector<int32_t>& eltypes, int32_t ld, int32_t capacity,
              int32_t nnodes)
{
    Faces f;
    // At least one entry is allocated even for a capacity of 0, while the routine is still told
    // the capacity asked for.
    const size_t cap = static_cast<size_t>(std::max(capacity, 1));
    // Twelve node slots per face. The fill of -1 makes slots the routine did not write differ from
    // the 0 it uses for padding.
    f.nodes.assign(12 * cap, -1);
    f.types.assign(cap, -1);
    f.counts.assign(cap, -1);
    f.flags.assign(cap, -1);
    // The links and the chain have one entry per stored face; head, size and marker have one per
    // mesh node.
    std::vector<int32_t> link1(cap), link2(cap), chain(cap), head(static_cast<size_t>(nnodes)), size(head.size()),
        marker(head.size()), counts(eltypes.size(), ld);
    int32_t keep = 0, nelem = static_cast<int32_t>(eltypes.size());
    f.out = capturedStdout([&] {
        findobfl_(elnodes.data(), eltypes.data(), counts.data(), f.nodes.data(), f.types.data(), f.counts.data(),
                  f.flags.data(), link1.data(), link2.data(), chain.data(), head.data(), size.data(), marker.data(),
                  &keep, &nelem, &nnodes, &f.n, &capacity, &ld);
    });
    return f;
}

}  // namespace

TEST_F(Surface, BoundaryFacesOfHexahedra)
{
    const std::vector<int32_t> hex{1, 2, 3, 4, 5, 6, 7, 8};
    Faces one = extract(hex, {323}, 8, 6, 8);
    ASSERT_EQ(one.n, 6);
    // Corner order matters as well as the set of nodes: two faces that meet run along their common
    // edge in opposite directions. The first face runs from 1 to 4, for example, and the fifth
    // from 4 back to 1.
    const int32_t expected[6][4] = {{1, 4, 3, 2}, {4, 8, 7, 3}, {8, 5, 6, 7}, {5, 1, 2, 6}, {1, 5, 8, 4}, {2, 3, 7, 6}};
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(std::vector<int32_t>(one.nodes.begin() + 12 * f, one.nodes.begin() + 12 * f + 12),
                  (std::vector<int32_t>{expected[f][0], expected[f][1], expected[f][2], expected[f][3], 0, 0, 0, 0, 0, 0,
                                        0, 0}));
        EXPECT_EQ(one.types[static_cast<size_t>(f)], 12);
        EXPECT_EQ(one.counts[static_cast<size_t>(f)], 4);
        EXPECT_EQ(one.flags[static_cast<size_t>(f)], 0);
    }
    // A full store ends early with an error status.
    Faces full = extract(hex, {323}, 8, 1, 8);
    // The result is the status -1, not the number of faces stored before space ran out.
    EXPECT_EQ(full.n, -1);
    EXPECT_EQ(full.out, " ZU VIELE FLAECHEN (PARAMETER MIWRKP ERHOEHEN)\n");
    // Two hexahedra sharing the face 5 6 7 8.
    std::vector<int32_t> two = hex;
    for (int32_t v : {5, 6, 7, 8, 9, 10, 11, 12}) two.push_back(v);
    // The two elements have 12 faces. The common one is listed by both and drops out twice,
    // leaving 10. Only 11 faces are distinct, so a store of 11 is enough.
    EXPECT_EQ(extract(two, {323, 323}, 8, 11, 12).n, 10);
    EXPECT_EQ(extract(two, {323, 323}, 8, 9, 12).n, -1);  // the shared face comes first
}

TEST_F(Surface, BoundaryFacesOfQuadraticAndLinearTetrahedra)
{
    // A 10-node tetrahedron (nodes 1-10) and a 4-node one on its face 2 4 3.
    std::vector<int32_t> elnodes(32, 0);
    for (int k = 0; k < 10; ++k) elnodes[static_cast<size_t>(k)] = k + 1;
    const int32_t linear[4] = {2, 3, 4, 11};
    // Elements are 16 slots apart, so the second one starts at index 16, whatever the number of
    // nodes the first one uses.
    for (int k = 0; k < 4; ++k) elnodes[static_cast<size_t>(16 + k)] = linear[k];
    Faces f = extract(elnodes, {303, 303}, 16, 20, 11);
    ASSERT_EQ(f.n, 8);  // the quadratic and the linear face differ: both stay
    // The second face lists its three corners first, then its three mid-edge nodes, then zeros up
    // to slot 12.
    EXPECT_EQ(std::vector<int32_t>(f.nodes.begin() + 12, f.nodes.begin() + 24),
              (std::vector<int32_t>{2, 4, 3, 9, 10, 6, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.counts[1], 6);
    EXPECT_EQ(f.types[1], 2);
}

TEST_F(Surface, ExtractionFailuresReturnAnErrorStatus)
{
    struct Case {
        std::vector<int32_t> elnodes;
        int32_t type;
        const char* message;
    };
    // An element without nodes, a type the search does not accept, and node 99 in a mesh of 8
    // nodes, for which the per-node work arrays have no entry.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, 303, " ES WURDE EINE NULL-FLAECHE GEFUNDEN!\n"},
        {{1, 2, 3, 4, 0, 0, 0, 0}, 304, " ILLEGALER FLAECHENTYP:    304\n"},
        {{1, 2, 3, 99, 0, 0, 0, 0}, 303, " KNOTENNUMMER AUSSERHALB DES NETZES:           99\n"},
    };
    for (const Case& c : cases) {
        Faces f = extract(c.elnodes, {c.type}, 8, 10, 8);
        EXPECT_EQ(f.n, -1);
        EXPECT_EQ(f.out, c.message);
    }
}

TEST_F(Surface, NearestNodes)
{
    // Ties go to the lower node; the tree agrees with a full search on random points.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> uniform(-50, 50);
    const int32_t n = 400, ns = 300;
    std::vector<double> vol(3 * n), src(3 * ns);
    // Whole coordinates here and multiples of 0.5 for the sources make every squared distance a
    // multiple of 0.25, which a double holds exactly. Ties are therefore true ties, and the
    // largest distance can be compared without a margin.
    for (double& v : vol) v = std::round(uniform(random));  // many equal distances
    for (double& v : src) v = std::round(uniform(random)) + 0.5 * (random() % 2);
    geo1_.nodes = n;
    fla1_.nodes = ns;
    inv1_.nodadjMode = 2;
    std::vector<int32_t> map(static_cast<size_t>(ns));
    const std::string first = capturedStdout([&] { nodadj_(map.data(), src.data(), vol.data()); });
    double largest = 0;
    for (int32_t i = 0; i < ns; ++i) {
        int32_t best = 0;
        double bestSquared = 0;
        for (int32_t j = 0; j < n; ++j) {
            double squared = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = vol[static_cast<size_t>(c * n + j)] - src[static_cast<size_t>(c * ns + i)];
                squared += d * d;
            }
            // The strict comparison keeps the earlier node on a tie, which is the rule the
            // kernel's tree search has to reproduce. A best of 0 means no node has been looked at
            // yet.
            if (best == 0 || squared < bestSquared) best = j + 1, bestSquared = squared;
        }
        ASSERT_EQ(map[static_cast<size_t>(i)], best) << i;
        largest = std::max(largest, std::sqrt(bestSquared));
    }
    EXPECT_EQ(geo2_.largestSourceDistance, largest);
    // rfind with position 0 can only match at the start, so the header must come first in the
    // output.
    EXPECT_EQ(first.rfind(" Finding neighbours for all influence geometry nodes: \n", 0), 0u);
    EXPECT_NE(first.find(" Max. distance to a volume node "), std::string::npos);
    // Later calls print neither the header nor the progress display.
    const std::string later = capturedStdout([&] { nodadj_(map.data(), src.data(), vol.data()); });
    EXPECT_EQ(later, " Max. distance to a volume node " + editG(largest, 12, 5) + "\n");

    // Mode 1 maps every position to the node of its number.
    inv1_.nodadjMode = 1;
    EXPECT_EQ(capturedStdout([&] { nodadj_(map.data(), src.data(), vol.data()); }),
              " Shortcut search if influence equals volume geometry\n");
    // The positions play no part here: although the two point sets differ, source i still gets
    // node i.
    for (int32_t i = 0; i < ns; ++i) EXPECT_EQ(map[static_cast<size_t>(i)], i + 1);
}

TEST_F(Surface, NearestNodeTieGoesToTheLowerNumber)
{
    const double vol[] = {2, 0, 0, 0, 0, 0};  // nodes (2,0,0) and (0,0,0)
    const double src[] = {1, 0, 0};
    geo1_.nodes = 2;
    fla1_.nodes = 1;
    inv1_.nodadjMode = 2;
    int32_t map = 0;
    capturedStdout([&] { nodadj_(&map, src, vol); });
    // Both nodes are at distance 1 from the source, so only the tie rule decides.
    EXPECT_EQ(map, 1);
    EXPECT_EQ(geo2_.largestSourceDistance, 1.0);
}
