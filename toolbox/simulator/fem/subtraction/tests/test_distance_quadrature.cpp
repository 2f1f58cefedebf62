// The tetrahedral right-hand side with distance-dependent degrees and its helpers.
#include "toolbox/simulator/fem/subtraction/tests/SubtractionMeshes.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Checks how the tetrahedral right-hand side picks a quadrature degree from the distance between
// dipole and element, together with the small geometry and tensor helpers behind it. Tests that
// build a CubeMesh run on this HeadTest fixture; the helper tests use plain arrays and need no
// fixture. The degree tests compare whole node vectors from runs with different degree pairs, so a
// wrong choice in one element shows up as unequal vectors. Failed preconditions are expected to
// end the process, so they run in death tests.
class DistanceQuadrature : public HeadTest {};

TEST(DistanceQuadratureHelpers, CornersCloserThanTheDistanceMakeAnElementNear)
{
    // The corners lie 3, 4, 5 and about 10.4 from y, so p1 decides for both shapes and one
    // expected value serves the tetrahedron and the triangle. The result is 1 for far and 0 for
    // near. The comparison is strict: a limit of 3.0 still counts as far, 3.0000001 as near, and
    // with a limit of 0 no element can be near.
    double y[3] = {0, 0, 0}, p1[3] = {3, 0, 0}, p2[3] = {0, 4, 0}, p3[3] = {0, 0, 5}, p4[3] = {6, 6, 6};
    const struct {
        double distance;
        int far;
    } cases[] = {{0.0, 1}, {3.0, 1}, {3.0000001, 0}, {100, 0}};
    for (auto c : cases) {
        EXPECT_EQ(c.far, test_distance_tetraeder_dipole(y, p1, p2, p3, p4, c.distance)) << c.distance;
        EXPECT_EQ(c.far, test_distance_triangle_dipole(y, p1, p2, p3, c.distance)) << c.distance;
    }
    // A negative limit is rejected by an assertion instead of being treated as zero.
    EXPECT_EXIT(test_distance_tetraeder_dipole(y, p1, p2, p3, p4, -1.0), testing::ExitedWithCode(1),
                "min_distance_to_dipole >= 0.0");
}

TEST_F(DistanceQuadrature, DegreesFollowTheDistanceAndUnknownDegreesStop)
{
    // The conductivity is 0.13 in the lower half and 0.33, the value of sigmaInf, in the upper
    // half, so the volume part comes from the lower half.
    CubeMesh mesh(2, 0.5, true, [](const Point& c) { return c[2] < 0.5 ? 0.13 : 0.33; });
    IsotropicDipole dipole = outsideDipole();
    double sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    // Each call fills a fresh zeroed vector, so runs with different degrees can be compared
    // without carrying anything over.
    auto volume = [&](int first, int second, double distance) {
        std::vector<double> v(mesh.nodes());
        compute_vecbgo_volume_part_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, first, second, distance,
                                          mesh.grid(), v.data());
        return v;
    };
    auto surface = [&](int first, int second, double distance) {
        std::vector<double> v(mesh.nodes());
        compute_vecbgo_surface_part_newSub(dipole.y.data(), dipole.M.data(), sigmaInf, first, second, distance,
                                           mesh.grid(), mesh.surface(), v.data());
        return v;
    };
    // Every element near (huge distance) takes the first degree, every one far (0) the second.
    EXPECT_EQ(volume(7, 7, 0.0), volume(7, 1, 1e9));
    // At distance 0 the first degree has no influence: the pairs (1, 1) and (7, 1) both integrate
    // with degree 1 throughout.
    EXPECT_EQ(volume(1, 1, 0.0), volume(7, 1, 0.0));
    EXPECT_EQ(surface(5, 5, 0.0), surface(5, 2, 1e9));
    // Degrees 7 and 1 must give different vectors, otherwise the equalities above would hold
    // whichever degree was chosen.
    EXPECT_NE(volume(7, 7, 0.0), volume(1, 1, 0.0));
    // Mixed: the elements within 1.0 of the dipole use degree 7, the others degree 1.
    const std::vector<double> mixed = volume(7, 1, 1.0), low = volume(1, 1, 0.0), high = volume(7, 7, 0.0);
    EXPECT_NE(mixed, low);
    EXPECT_NE(mixed, high);
    // Degree 4 exists for neither shape; it stops only once an element needs it.
    EXPECT_EQ(volume(4, 2, 0.0), volume(2, 2, 0.0));
    // Here the missing degree is the second one and distance 0 makes every element far, so the
    // first element integrated reaches it.
    EXPECT_EXIT(volume(2, 4, 0.0), testing::ExitedWithCode(1), "Assertion `0' failed");
    EXPECT_EXIT(surface(2, 4, 0.0), testing::ExitedWithCode(1), "Assertion `0' failed");
    // Degree 0 is refused up front, even though at distance 0 no element would use the first
    // degree.
    EXPECT_EXIT(volume(0, 2, 0.0), testing::ExitedWithCode(1), "quadratur_degree_first != 0");
}

TEST_F(DistanceQuadrature, HomogeneousModelAddsNoVolumePart)
{
    CubeMesh mesh(2, 0.5, true, [](const Point&) { return 0.33; });
    // The mesh and sigmaInf share the value 0.33, so the conductivity difference is zero in each
    // element and the result is exactly 0.0, whatever the dipole or the degrees.
    double y[3] = {-0.3, 0.2, 0.2}, M[3] = {1, 0, 0}, sigmaInf[6] = {0.33, 0.33, 0.33, 0, 0, 0};
    std::vector<double> v(mesh.nodes());
    compute_vecbgo_volume_part_newSub(y, M, sigmaInf, 5, 3, 0.4, mesh.grid(), v.data());
    for (double value : v) EXPECT_EQ(0.0, value);
}

TEST_F(DistanceQuadrature, StrictInteriorSearchWithinTheRadius)
{
    CubeMesh mesh(2, 1.0, true, [](const Point&) { return 1.0; });
    Point inside{0.6, 0.3, 0.1}, onFace{0.6, 0.6, 0.2};
    // The start value -2 is neither a valid index nor the -1 for a failed search, so the first
    // check proves that the call set it.
    long found = -2;
    std::string out = capturedStdout([&] { found = find_source_Element_newSub(mesh.grid(), inside.data(), 2); });
    EXPECT_EQ(0, found);  // Kuhn order x > y > z
    EXPECT_NE(std::string::npos, out.find("Found tetrahedra with element # 1 for dipole"));
    // With x = y the point lies on a face between two tetrahedra. This search accepts interior
    // points alone and returns -1, whereas find_source_elem assigns the same point to element 0.
    out = capturedStdout([&] { found = find_source_Element_newSub(mesh.grid(), onFace.data(), 2); });
    EXPECT_EQ(-1, found);
    EXPECT_NE(std::string::npos, out.find("[New SUBTRACTION] No SourceElement found"));
    // The element's first node is at distance 0.67 from the point: a radius of 0 passes it over.
    capturedStdout([&] { found = find_source_Element_newSub(mesh.grid(), inside.data(), 0); });
    EXPECT_EQ(-1, found);
}

TEST(DistanceQuadratureHelpers, CofactorsInvertTheTensorAndGiveTheGradient)
{
    double s[6] = {0.9, 0.4, 0.6, 0.1, -0.05, 0.2};
    // The call returns the determinant, not an inverse; the inverse is put together below from the
    // getSig minors divided by this value.
    const double det = getInverse_newSub(s);
    expectClose(det_sigma(s), det, 1e-14);
    // The minors come without their checkerboard sign, so the xy and yz entries are negated here
    // and the xz entry is not. The first one, for xx, is 0.4 * 0.6 - 0.05^2 = 0.2375.
    const double inv[3][3] = {{getSig_4_newSub(s), -getSig_1_newSub(s), getSig_5_newSub(s)},
                              {-getSig_1_newSub(s), getSig_2_newSub(s), -getSig_3_newSub(s)},
                              {getSig_5_newSub(s), -getSig_3_newSub(s), getSig_6_newSub(s)}};
    // The six values are stored as xx, yy, zz, xy, yz, xz, which puts s[5] in the corner and s[4]
    // beside zz.
    const double S[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(i == j ? 1.0 : 0.0, (S[i][0] * inv[0][j] + S[i][1] * inv[1][j] + S[i][2] * inv[2][j]) / det, 1e-14);
    double x[3] = {0.7, -0.4, 0.2}, y[3] = {0.2, 0.1, -0.3}, M[3] = {0.3, -0.8, 0.5}, grad[3];
    grad_infinity_potential_optimized(grad, 1, x, y, M, s);
    // The closed form uses its own ten-digit constant for 3 / (8 pi).
    expectClose(grad[0], aniso_du_dx_newSub(s, x[0], x[1], x[2], y[0], y[1], y[2], M[0], M[1], M[2]), 1e-9);
    expectClose(grad[1], aniso_du_dy_newSub(s, x[0], x[1], x[2], y[0], y[1], y[2], M[0], M[1], M[2]), 1e-9);
    expectClose(grad[2], aniso_du_dz_newSub(s, x[0], x[1], x[2], y[0], y[1], y[2], M[0], M[1], M[2]), 1e-9);
    EXPECT_DOUBLE_EQ(13.0, distanceToDipole_newSub(3, 4, 12, 0, 0, 0));
}

TEST(DistanceQuadratureHelpers, ExtentDirectionAndSurfaceTest)
{
    // The extent h is the largest side of the box and direction is the axis with zero extent. If
    // several axes are flat the last one wins, as the point box with direction 2 shows; if none is
    // flat, direction is left untouched and keeps its -7.
    const struct {
        double cmin[3], cmax[3];
        double h;
        int direction;
    } cases[] = {{{0, 0, 0}, {1, 2, 0}, 2, 2}, {{0, 5, 0}, {1, 5, 3}, 3, 1}, {{0, 0, 0}, {0, 0, 0}, 0, 2},
                 {{0, 0, 0}, {1, 1, 1}, 1, -7}};
    for (auto c : cases) {
        double cmin[3] = {c.cmin[0], c.cmin[1], c.cmin[2]}, cmax[3] = {c.cmax[0], c.cmax[1], c.cmax[2]};
        int direction = -7;
        EXPECT_EQ(c.h, special_calculate_h(cmin, cmax, &direction));
        EXPECT_EQ(c.direction, direction);
    }
    // Entry i holds the elements that contain node i. Nodes 0, 1 and 2 have elements 0 and 1 in
    // common, so their face is interior; nodes 0, 1 and 3 share element 0 alone, so that face is
    // on the surface.
    std::set<int> sets[5] = {{0, 1}, {0, 1}, {0, 1}, {0}, {1}};
    EXPECT_FALSE(checkIfSurface_newSub(0, 1, 2, sets));  // the face shared by both elements
    EXPECT_TRUE(checkIfSurface_newSub(0, 1, 3, sets));
}

TEST(DistanceQuadratureHelpers, NormalPointsAwayFromTheOppositeCornerAndFilesAreWritten)
{
    char dir[] = "/tmp/femsub_filesXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    // The helpers write their files under relative names, so the test moves into a scratch
    // directory first.
    ASSERT_EQ(0, chdir(dir));
    // Node numbers start at 1 here: slot 0 holds a filler of 9 that would distort the normal if it
    // were read. The face of nodes 1, 2 and 3 lies in z = 0 with node 4 above it, hence the normal
    // (0, 0, -1).
    double X[5] = {9, 0, 1, 0, 0}, Y[5] = {9, 0, 0, 1, 0}, Z[5] = {9, 0, 0, 0, 1}, normal[3];
    int nodes[5] = {0, 1, 2, 3, 4};
    getNormalVec_newSub(normal, X, Y, Z, nodes);
    EXPECT_EQ(0.0, normal[0]);
    EXPECT_EQ(0.0, normal[1]);
    EXPECT_EQ(-1.0, normal[2]);
    std::ifstream normals("NormalDir.mat");
    std::string line;
    std::getline(normals, line);
    EXPECT_EQ("0\t0\t-1", line);

    ServiceGenerator generator;
    capturedStdout([&] { generator.setVolume({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {0, 0, 1}}, {{1, 2, 3, 4}}); });
    inf1_.evaluationNodes = 2;
    CON_Vector_t<int> sensorNodes(2, 0);
    // Sensor nodes count from 0, unlike the corner numbers passed to setVolume: 2 selects (7, 8,
    // 9) and 0 selects (1, 2, 3), written in this order after the count.
    sensorNodes[0] = 2;
    sensorNodes[1] = 0;
    capturedStdout([&] { write_error_points_newSub(generator.generateGrid(), sensorNodes); });
    std::ifstream points("SensorNodes.pts");
    std::stringstream text;
    text << points.rdbuf();
    EXPECT_EQ("2\n7.000000e+00\t8.000000e+00\t9.000000e+00\n1.000000e+00\t2.000000e+00\t3.000000e+00\n", text.str());
    // This test changes the global inf1_ without the HeadTest fixture, so it calls the reset
    // itself.
    fek::resetKernelState();
    ASSERT_EQ(0, chdir(previous));
    std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
