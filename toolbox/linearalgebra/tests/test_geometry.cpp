// Triangle and plane geometry against analytic values and numpy (data/sphere.txt).
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include "toolbox/linearalgebra/tests/VectorHelpers.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

// Checks small geometry routines on three-element vectors and triangle lists: spherical
// coordinates, norm, cross product, triangle normal, plane cuts, shading, and the edge and
// diagonal tests. The expected values are written out as tables, except in one test that reads its
// rows from sphere.txt. Several outputs start with filler values or another length, so that it
// shows what a call replaces, resizes or leaves alone. Calls that break a length rule run in a
// child process, because they abort.
TEST(Cart2Sphere, EdgeCasesOfTheAxesAndTheOrigin)
{
    const double pi = M_PI;
    // On the negative y axis phi jumps: x = 0 exactly gives 3π/2, while x = 1e-12 gives -π/2. Both
    // mean the same direction, so phi has no single 2π range that callers could rely on.
    const struct {
        double x, y, z, r, theta, phi;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1e-19, 0, 0, 0, 0, 0},  // r^2 = 1e-38
        {0, -2, 0, 2, pi / 2, 3 * pi / 2},
        {0, 2, 0, 2, pi / 2, pi / 2},
        {1e-12, -2, 0, 2, pi / 2, -pi / 2},
        {0, 0, -3, 3, pi, 0},
        {0, 0, 4, 4, 0, 0},
        {-1, 0, 0, 1, pi / 2, pi},
    };
    for (const auto& c : cases) {
        CON_Vector_t<double> out = vec<double>({-7, -7, -7, 42});
        Cart2Sphere(vec<double>({c.x, c.y, c.z}), out);
        EXPECT_NEAR(out[0], c.r, 1e-15) << c.x << ' ' << c.y << ' ' << c.z;
        // For the point (1e-19, 0, 0) this check tells the origin rule from the ordinary formula.
        // The r check passes either way, as 1e-19 is within 1e-15 of 0, but theta would be π/2
        // instead of 0.
        EXPECT_NEAR(out[1], c.theta, 1e-12) << c.x << ' ' << c.y << ' ' << c.z;
        EXPECT_NEAR(out[2], c.phi, 1e-12) << c.x << ' ' << c.y << ' ' << c.z;
        EXPECT_EQ(out[3], 42) << "the fourth element is left alone";
        EXPECT_EQ(out.length(), 4u);
    }
}

TEST(Geometry, SphericalCoordinatesAndCrossProductsAgreeWithNumpy)
{
    std::ifstream in(LIN_TEST_DATA "/sphere.txt");
    ASSERT_TRUE(in.is_open());
    double p[3], r, theta, phi, q[3], c[3];
    int rows = 0;
    // A row holds twelve numbers: point, r, theta, phi, second operand, cross product. The loop
    // ends at the first value that cannot be read, not just at the end of the file.
    while (in >> p[0] >> p[1] >> p[2] >> r >> theta >> phi >> q[0] >> q[1] >> q[2] >> c[0] >> c[1] >> c[2]) {
        CON_Vector_t<double> out(3, 0.0), product(10, 1.0);
        Cart2Sphere(vec<double>({p[0], p[1], p[2]}), out);
        EXPECT_NEAR(out[0], r, 1e-13);
        EXPECT_NEAR(out[1], theta, 1e-13);
        EXPECT_NEAR(out[2], phi, 1e-13);
        Crossprod(product, vec<double>({p[0], p[1], p[2]}), vec<double>({q[0], q[1], q[2]}));
        ASSERT_EQ(product.length(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(product[i], c[i], 1e-12);
        ++rows;
    }
    // Without this count an empty or cut-off file would pass with few or no comparisons.
    EXPECT_EQ(rows, 12);
}

TEST(Geometry, NormIsZeroBelowTheTinyThreshold)
{
    CON_Vector_t<float> tiny = fvec({1e-19f, 0, 0}), pythagorean = fvec({3, 4, 0, 99});
    EXPECT_EQ(Norm(tiny), 0.0f);
    EXPECT_EQ(Norm(pythagorean), 5.0f);  // a fourth element is not read
}

TEST(Geometry, ShortOrLongOperandsAreContractViolations)
{
    // Each call breaks one length rule and keeps the others, so a failure points to a single
    // check. In the last one only a is wrong, with four elements instead of three.
    const std::function<void()> violations[] = {
        [] {
            CON_Vector_t<float> v = fvec({3, 4});
            Norm(v);
        },
        [] {
            CON_Vector_t<double> out;
            Crossprod(out, vec<double>({1, 2, 3, 4}), vec<double>({1, 2, 3}));
        },
        [] {
            CON_Vector_t<double> out(2, 0.0);
            Cart2Sphere(vec<double>({1, 2, 3}), out);
        },
        [] {
            CON_Vector_t<float> a = fvec({0, 0, 0, 0}), b = fvec({0, 0, 1});
            CrossSectionLinePlane(a, b, fvec({0, 0, 1}), fvec({0, 0, 1}));
        },
    };
    for (const auto& call : violations) {
        ChildOutcome outcome = runInChild(call);
        EXPECT_FALSE(outcome.exited);
        EXPECT_EQ(outcome.signal, SIGABRT);
        EXPECT_NE(outcome.err.find("Assertion"), std::string::npos) << outcome.err;
    }
}

TEST(Geometry, CrossprodReplacesWhateverTheOutputHeld)
{
    CON_Vector_t<double> out(10, 5.0);
    Crossprod(out, vec<double>({1, 0, 0}), vec<double>({0, 1, 0}));
    ASSERT_EQ(out.length(), 3u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1);
    EXPECT_TRUE(out.owns_storage());
    // The output may be one of the operands.
    CON_Vector_t<double> a = vec<double>({0, 1, 0});
    // This works only if the old elements are read before any is overwritten. Storing a[0] = 1
    // first would make a[1] = 0*0 - 1*1 = -1 instead of 0.
    Crossprod(a, a, vec<double>({0, 0, 1}));
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 0);
}

TEST(Geometry, TriangleNormalIsTwiceTheAreaAlongTheRightHandNormal)
{
    // The edges Q - P = (2, 0, 0) and R - P = (0, 3, 0) have the cross product (0, 0, 6), and the
    // triangle's area is 3. The normal is not scaled to unit length.
    CON_Vector_t<float> normal(7, 1.0f), P = fvec({1, 1, 1}), Q = fvec({3, 1, 1}), R = fvec({1, 4, 1});
    TriangleNorm(normal, P, Q, R);
    ASSERT_EQ(normal.length(), 3u);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_EQ(normal[1], 0.0f);
    EXPECT_EQ(normal[2], 6.0f);
}

TEST(Geometry, LinePlaneCrossingParameter)
{
    // With a at the origin, t is n·p / n·b: the last row gives 1 / 6. A value above 1, as in the
    // third row, means that the plane lies beyond b. A parallel line has n·b = 0 and is reported
    // as 1e30.
    const struct {
        std::initializer_list<float> b, n, p;
        float t;
    } cases[] = {
        {{0, 0, 2}, {0, 0, 1}, {0, 0, 1}, 0.5f},
        {{0, 0, 2}, {1, 0, 0}, {5, 0, 0}, 1e30f},  // parallel
        {{0, 0, 0.5f}, {0, 0, 1}, {0, 0, 1}, 2.0f},
        {{2, 2, 2}, {1, 1, 1}, {1, 0, 0}, 1.0f / 6.0f},
    };
    for (const auto& c : cases) {
        CON_Vector_t<float> a = fvec({0, 0, 0}), b = fvec(c.b);
        EXPECT_FLOAT_EQ(CrossSectionLinePlane(a, b, fvec(c.n), fvec(c.p)), c.t);
    }
}

TEST(Geometry, TriangleEdgesCutByAPlane)
{
    // The four outputs are two x, y pairs, in the edge order V1V2, V2V3, V3V1. The plane x = 0.5
    // meets V1V2 at (0.5, 0) and V2V3 at (0.5, 0.5). A plane through a corner yields that corner
    // twice.
    const struct {
        std::initializer_list<float> n, p;
        bool cut;
        float out[4];
    } cases[] = {
        {{1, 0, 0}, {0.5f, 0, 0}, true, {0.5f, 0, 0.5f, 0.5f}},
        {{1, 0, 0}, {2, 0, 0}, false, {-1, -1, -1, -1}},
        {{1, 0, 0}, {1, 0, 0}, true, {1, 0, 1, 0}},          // touches corner V2 only
        {{0, 1, 0}, {0, 0.25f, 0}, true, {0.75f, 0.25f, 0, 0.25f}},  // edges V2V3 and V3V1
        {{1, 1, 0}, {0.25f, 0.25f, 0}, true, {0.5f, 0, 0, 0.5f}},      // edges V1V2 and V3V1
    };
    for (const auto& c : cases) {
        CON_Vector_t<float> V1 = fvec({0, 0, 0}), V2 = fvec({1, 0, 0}), V3 = fvec({0, 1, 0});
        CON_Vector_t<float> n = fvec(c.n), p = fvec(c.p), out(4, -1.0f);
        EXPECT_EQ(TriEdgesInPlane(V1, V2, V3, n, p, out), c.cut);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.out[i]) << i;
    }
}

TEST(Geometry, ShadingFactorClipsAndNormalisesTheNormal)
{
    // With the light behind, both other terms must be suppressed: the diffuse one would subtract
    // 150, and an even power of a negative s would add up to 85.
    const struct {
        std::initializer_list<float> view, light, normal;
        int shade;
    } cases[] = {
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, 255},   // 150 + 50 + 85, clipped
        {{0, 0, 1}, {0, 0, -1}, {0, 0, 1}, 50},   // light from behind
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 2}, 255},
        {{1, 0, 0}, {0, 0, 1}, {0, 0, 1}, 200},   // no specular: s = 0
        {{0, 0, 1}, {0, 0.6f, 0.8f}, {0, 0, 1}, 179},  // s = 0.8: 120 + 50 + 85 * 0.8^10 = 179.13
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 0}, 50},    // zero normal: only the ambient term
    };
    for (const auto& c : cases) {
        CON_Vector_t<float> view = fvec(c.view), light = fvec(c.light), normal = fvec(c.normal);
        EXPECT_EQ(ShadingFactor(view, light, normal), c.shade);
    }
    // The table cannot show the scaling, since a normal of length 2 would be clipped to 255
    // anyway. The call writes the unit normal back into the caller's vector, which is checked
    // here.
    CON_Vector_t<float> view = fvec({0, 0, 1}), light = fvec({0, 0, 1}), normal = fvec({0, 0, 2});
    ShadingFactor(view, light, normal);
    EXPECT_EQ(normal[2], 1.0f);
}

TEST(Geometry, CommonEdgeOfTwoTriangles)
{
    CON_Matrix_t<unsigned int> t = mat<unsigned int>({{1, 2, 3}, {3, 2, 7}, {3, 8, 9}, {1, 1, 9}});
    EXPECT_TRUE(HasCommonEdge(t, 0, 1));
    EXPECT_FALSE(HasCommonEdge(t, 0, 2));
    // Three matches also count, so the condition is at least two and not exactly two.
    EXPECT_TRUE(HasCommonEdge(t, 0, 0));
    EXPECT_TRUE(HasCommonEdge(t, 3, 0));  // positions are counted, not distinct nodes
}

TEST(Geometry, DiagonalIsSwappedOnlyForAConvexBalancedQuadrilateral)
{
    const struct {
        float node3[3];
        unsigned t0[3], t1[3];
        bool swapped;
        unsigned after0[3], after1[3];
    } cases[] = {
        {{0, 1, 0}, {0, 1, 2}, {2, 1, 3}, true, {0, 1, 3}, {3, 2, 0}},
        {{1.9f, 0.05f, 0}, {0, 1, 2}, {2, 1, 3}, false, {0, 1, 2}, {2, 1, 3}},  // ratio 20
        {{3, 0.2f, 0}, {0, 1, 2}, {2, 1, 3}, false, {0, 1, 2}, {2, 1, 3}},      // not convex
        {{0, 1, 0}, {4, 4, 2}, {2, 4, 1}, false, {4, 4, 2}, {2, 4, 1}},         // repeated node
    };
    for (const auto& c : cases) {
        CON_Matrix_t<float> nodes = mat<float>({{0, -1, 0}, {2, 0, 0}, {-2, 0, 0}, {0, 0, 0}, {0, 0, 1}});
        for (int i = 0; i < 3; ++i) nodes[3][i] = c.node3[i];
        CON_Matrix_t<unsigned int> t(2, 3, 0u);
        for (int i = 0; i < 3; ++i) {
            t[0][i] = c.t0[i];
            t[1][i] = c.t1[i];
        }
        EXPECT_EQ(CheckDiagonal(t, nodes, 0, 1), c.swapped);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(t[0][i], c.after0[i]);
            EXPECT_EQ(t[1][i], c.after1[i]);
        }
    }
    // The unit square: both diagonals are sqrt(2); the shared one is not strictly longer.
    CON_Matrix_t<float> square = mat<float>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    CON_Matrix_t<unsigned int> t = mat<unsigned int>({{0, 1, 2}, {2, 1, 3}});
    EXPECT_FALSE(CheckDiagonal(t, square, 0, 1));
    // A swap as in the first table row would change both of these entries.
    EXPECT_EQ(t[0][2], 2u);
    EXPECT_EQ(t[1][2], 3u);
}
