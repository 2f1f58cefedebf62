// Unit tests of the triangle geometry routines against analytic results:
// octant and icosahedron solid angles, constructed local coordinates, planes z = 0.
#include "plugins/triangle/tri_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// Icosahedron vertices on the unit-ish sphere and its 20 faces, outward orientation.
std::vector<double> icosahedronVertices() {
    // The golden ratio gives all edges length 2 and puts the vertices about 1.902 from the origin.
    // The list is flat: vertex i occupies elements 3i to 3i + 2.
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    return {-1, g, 0, 1, g, 0, -1, -g, 0, 1, -g, 0, 0, -1, g, 0, 1, g,
            0, -1, -g, 0, 1, -g, g, 0, -1, g, 0, 1, -g, 0, -1, -g, 0, 1};
}
// The order of the corners matters: a single face turned the other way would flip the sign of its
// angle and spoil the sums below.
const int kFaces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                           {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                           {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                           {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};

// solang measures the angle seen from the origin, so the observation point is moved there by
// subtracting shift from each corner.
double surfaceAngleSum(const double* shift) {
    const std::vector<double> v = icosahedronVertices();
    double sum = 0.0;
    for (const auto& f : kFaces) {
        double r[3][3];
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) r[c][k] = v[3 * f[c] + k] - shift[k];
        // Preset to 1 so that a call which leaves the flag unwritten fails the check.
        int error = 1;
        sum += tri::solang(r[0], r[1], r[2], &error);
        EXPECT_EQ(error, 0);
    }
    return sum;
}

}  // namespace

TEST(TriangleSolidAngle, OctantTriangleSubtendsAnEighthOfTheSphereWithOrientationSign) {
    // The three unit vectors span one eighth of the sphere, 4 pi / 8 = pi / 2. In the order x, y,
    // z the angle is negative, and swapping two corners changes the sign.
    const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    int error = 1;
    // Tolerance 1e-14: a few roundings of atan2.
    EXPECT_NEAR(tri::solang(x, y, z, &error), -kPi / 2, 1e-14);
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(tri::solang(x, z, y, &error), kPi / 2, 1e-14);
}

TEST(TriangleSolidAngle, ClosedSurfaceSumsToMinusFourPiInsideAndZeroOutside) {
    // This point is about 0.37 from the centre, well within the surface. The outside point has x =
    // 3, beyond the vertex distance of 1.902, so its near and far faces cancel.
    const double inside[3] = {0.1, -0.2, 0.3};
    const double outside[3] = {3.0, 0.5, -0.25};
    EXPECT_NEAR(surfaceAngleSum(inside), -4 * kPi, 1e-12);
    EXPECT_NEAR(surfaceAngleSum(outside), 0.0, 1e-12);
}

TEST(TriangleSolidAngle, OriginInThePlaneIsUndefinedOnlyOnOrInsideTheTriangle) {
    struct Case { double r1[3], r2[3], r3[3]; int error; };
    // The angle is 0 in all four cases, so the flag alone separates an undefined angle from the
    // last case, where the triangle is seen edge-on and really covers nothing.
    const Case cases[] = {
        {{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}, 1},  // origin inside
        {{0, -1, 0}, {2, -1, 0}, {0, 2, 0}, 1},    // origin on an edge
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1},      // origin is a vertex
        {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, 0},      // plane through origin, origin outside
    };
    for (const Case& c : cases) {
        // Starts at -1, which is neither expected value, so an unwritten flag is noticed in each
        // case.
        int error = -1;
        const double omega = tri::solang(c.r1, c.r2, c.r3, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(omega, 0.0);
    }
}

TEST(TriangleLocalCoords, RecoversConstructedCoordinatesAndUnsignedDistance) {
    const double p1[3] = {0.3, -1.2, 2.0}, p2[3] = {2.1, 0.4, 1.5}, p3[3] = {-0.7, 1.9, 0.2};
    double a[3], b[3], n[3];
    for (int k = 0; k < 3; ++k) a[k] = p2[k] - p1[k], b[k] = p3[k] - p1[k];
    tri::cross(a, b, n);
    const double len = tri::pdist(n);
    for (double sign : {1.0, -1.0}) {
        // la + mu is 1.75, more than 1, so the point lies over the plane outside the triangle and
        // the coordinates must come back unclamped.
        const double la = 0.25, mu = 1.5, d = 0.75 * sign;
        double r[3];
        for (int k = 0; k < 3; ++k) r[k] = p1[k] + la * a[k] + mu * b[k] + d * n[k] / len;
        double gla, gmu, gd;
        tri::lmoutr(p1, p2, p3, r, &gla, &gmu, &gd);
        EXPECT_NEAR(gla, la, 1e-13);
        EXPECT_NEAR(gmu, mu, 1e-13);
        // Both signs of d must give 0.75, since the distance doesn't tell the side of the plane.
        EXPECT_NEAR(gd, 0.75, 1e-13);
        double back[3];
        // routlm goes the other way, from coordinates to the point in the plane. It therefore
        // returns r without its offset along the normal.
        tri::routlm(p1, p2, p3, gla, gmu, back);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], r[k] - d * n[k] / len, 1e-13);
    }
}

TEST(TriangleLocalCoords, PointAtFirstVertexIsZeroAndDegenerateTriangleIsNaN) {
    const double p1[3] = {1, 2, 3}, p2[3] = {2, 2, 3}, p3[3] = {1, 4, 3}, r[3] = {5, 5, 5};
    double la = -1, mu = -1, d = -1;
    tri::lmoutr(p1, p2, p3, p1, &la, &mu, &d);
    EXPECT_EQ(la, 0.0);
    EXPECT_EQ(mu, 0.0);
    EXPECT_EQ(d, 0.0);
    // Using p1 twice makes one edge zero, so the triangle has no plane and all three outputs must
    // be NaN.
    tri::lmoutr(p1, p1, p3, r, &la, &mu, &d);
    EXPECT_TRUE(std::isnan(la) && std::isnan(mu) && std::isnan(d));
}

TEST(TriangleLineIntersect, FindsCrossingKeepsInPlaneEndPointsAndRefusesParallelLines) {
    const double p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0}, p3[3] = {0, 1, 0};
    struct Case { double l1[3], l2[3], expect[3]; };
    const double nan = std::nan("");
    // In the second case the line rises from z = 1 to 2 along (2, 4, 1). One step back from l1
    // reaches z = 0 at (-1, -3, 0), outside the segment and the triangle.
    const Case cases[] = {
        {{0.2, 0.3, 1}, {0.2, 0.3, -3}, {0.2, 0.3, 0}},   // crossing
        {{1, 1, 1}, {3, 5, 2}, {-1, -3, 0}},              // both above: extended line
        {{7, 8, 0}, {1, 1, 0}, {7, 8, 0}},                // both in the plane: l1
        {{1, 1, 2}, {4, -2, 0}, {4, -2, 0}},              // only l2 in the plane
        {{0, 0, 1}, {5, 2, 1}, {nan, nan, nan}},          // parallel
    };
    for (const Case& c : cases) {
        double r[3];
        tri::ltrisect(p1, p2, p3, c.l1, c.l2, r);
        for (int k = 0; k < 3; ++k) {
            // NaN fails any EXPECT_NEAR comparison, so an expected NaN needs its own check.
            if (std::isnan(c.expect[k]))
                EXPECT_TRUE(std::isnan(r[k]));
            else
                EXPECT_NEAR(r[k], c.expect[k], 1e-14);
        }
    }
}

TEST(TriangleProjection, ClampsToTheFarEdgeOnlyWhenAskedTo) {
    const double p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0}, p3[3] = {0, 2, 0};
    const double r[3] = {2, 2, 1};  // beyond the edge p2–p3, above the plane
    double proj[3];
    // With flag 0 the foot may leave the triangle: straight down from (2, 2, 1) is (2, 2, 0), at
    // distance 1.
    EXPECT_NEAR(tri::ptriproj(p1, p2, p3, r, proj, 0), 1.0, 1e-14);
    EXPECT_NEAR(proj[0], 2, 1e-14);
    EXPECT_NEAR(proj[1], 2, 1e-14);
    EXPECT_NEAR(proj[2], 0, 1e-14);
    // With flag 1 the foot moves to the nearest point of the edge p2–p3, (1, 1, 0), at distance
    // sqrt(1 + 1 + 1).
    EXPECT_NEAR(tri::ptriproj(p1, p2, p3, r, proj, 1), std::sqrt(3.0), 1e-14);
    EXPECT_NEAR(proj[0], 1, 1e-14);
    EXPECT_NEAR(proj[1], 1, 1e-14);
    EXPECT_NEAR(proj[2], 0, 1e-14);
    // Beyond the end of a segment the foot is its end point.
    const double q[3] = {5, 1, 0};
    // The segment ends at x = 2, so the clamped foot is (2, 0, 0) and the distance sqrt(9 + 1).
    // Unclamped, the foot is (5, 0, 0) at distance 1.
    EXPECT_NEAR(tri::plinproj(p1, p2, q, proj, 1), std::sqrt(10.0), 1e-14);
    EXPECT_EQ(proj[0], 2.0);
    EXPECT_NEAR(tri::plinproj(p1, p2, q, proj, 0), 1.0, 1e-14);
    EXPECT_EQ(proj[0], 5.0);
}

TEST(TriangleSolidAngleList, RefusesVertexNumbersOutsideTheListBeforeWritingAnything) {
    // pos is 3-by-3, column-major: the unit vectors x, y, z.
    const double pos[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Vertex numbers start at 1. -0.5 truncates to 0 and 4 exceeds the three vertices, while the
    // non-finite and huge values must be refused before a conversion to an integer.
    const double bad[] = {0.0, -0.5, 4.0, std::nan(""), INFINITY, -1e300};
    for (double v : bad) {
        // The array may share its name with the namespace, because the lookup of a name before ::
        // ignores variables.
        const double tri[3] = {1, 2, v};
        double out = 42.0;
        EXPECT_FALSE(tri::solidAnglesOfList(pos, 3, tri, 1, &out)) << v;
        // The 42 must survive, which shows that the list is checked before any output is written.
        EXPECT_EQ(out, 42.0);
    }
    // Fractions are cut, not rounded: these become 1, 2, 3 and give the octant's -pi / 2.
    const double truncated[3] = {1.9, 2.5, 3.999};
    double out = 0.0;
    ASSERT_TRUE(tri::solidAnglesOfList(pos, 3, truncated, 1, &out));
    EXPECT_NEAR(out, -kPi / 2, 1e-14);
    // An empty list succeeds even with null pointers, as nothing is read or written.
    EXPECT_TRUE(tri::solidAnglesOfList(pos, 3, nullptr, 0, nullptr));
}

TEST(TriangleSolidAngleList, UndefinedAnglesBecomeNaN) {
    // Stored by column, all x first, then y, then z: the vertices are (-1, -1, 0), (2, -1, 0) and
    // (-1, 2, 0).
    const double pos[9] = {-1, 2, -1, -1, -1, 2, 0, 0, 0};  // triangle around the origin, z = 0
    const double tri[3] = {1, 2, 3};
    double out = 0.0;
    ASSERT_TRUE(tri::solidAnglesOfList(pos, 3, tri, 1, &out));
    // solang reports this case as angle 0 with its flag set. The list has no flag for each
    // triangle, so the undefined angle is marked by NaN while the call itself succeeds.
    EXPECT_TRUE(std::isnan(out));
}
