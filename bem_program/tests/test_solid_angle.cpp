// Solid angles, their corner shares and the magnetic corner weights, against numerical
// integration over finely subdivided triangles and against closed surfaces (4 pi / 0).
#include "bem_program/tests/icosphere.h"
#include "bem_program/solid_angle.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tesdak;

namespace {

// Compares solangle, rhoek and rxds with sums over finely divided triangles and with the known
// angles of a closed surface. Corners are given relative to the observation point, which is
// therefore the origin. The sign depends on the order of the corners, so the references must keep
// the same order as the call they check. rhoek gives the angle of a whole triangle and serves two
// purposes: it checks the sum of the three shares from solangle, and it supplies the small angles
// that numericShares weights.
struct Tri {
    double y[3][3];
};

// Shares by subdivision: every small triangle's exact solid angle times the corner's
// linear basis function at its centroid (error O(h^2)).
void numericShares(const Tri& T, int L, double w[3])
{
    w[0] = w[1] = w[2] = 0.0;
    auto point = [&](double a, double b, double* out) {  // barycentric (1-a-b, a, b)
        for (int q = 0; q < 3; ++q) out[q] = (1 - a - b) * T.y[0][q] + a * T.y[1][q] + b * T.y[2][q];
    };
    auto add = [&](double a0, double b0, double a1, double b1, double a2, double b2) {
        double p0[3], p1[3], p2[3];
        point(a0, b0, p0);
        point(a1, b1, p1);
        point(a2, b2, p2);
        int on;
        double om = rhoek(p0, p1, p2, &on);
        // At the centroid the basis functions are 1 - a - b, a and b. They add up to 1, so the
        // three shares add up to the sum of the small angles.
        double a = (a0 + a1 + a2) / 3, b = (b0 + b1 + b2) / 3;
        w[0] += om * (1 - a - b);
        w[1] += om * a;
        w[2] += om * b;
    };
    const double h = 1.0 / L;
    for (int i = 0; i < L; ++i)
        for (int j = 0; i + j < L; ++j) {
            // Each grid cell gives one triangle here and, unless it touches the slanted side, a
            // second one below: L * L in all, 90000 for L = 300. Both run through their corners in
            // the same sense as the parent, so all the angles carry its sign.
            add(i * h, j * h, (i + 1) * h, j * h, i * h, (j + 1) * h);
            if (i + j + 1 < L) add((i + 1) * h, j * h, (i + 1) * h, (j + 1) * h, i * h, (j + 1) * h);
        }
}

}  // namespace

TEST(SolidAngle, SharesSumToTheSolidAngleAndMatchIntegration)
{
    // Near, far, oblique and flat-on views; tolerance 2e-4 of the solid angle.
    const Tri cases[] = {
        {{{1, 0, 1}, {0, 1, 1}, {-1, -1, 1}}},
        {{{0.2, 0.1, 0.3}, {1.0, 0.0, 0.4}, {0.1, 0.9, 0.5}}},
        {{{3, 0.1, 0.2}, {3.2, 0.5, 0.1}, {2.9, 0.2, 0.7}}},
        {{{0.1, 0.0, 0.05}, {2.0, 0.3, 0.05}, {0.4, 1.5, 0.05}}},
    };
    for (const Tri& T : cases) {
        double w[3], ref[3];
        ASSERT_EQ(1, solangle(T.y[0], T.y[1], T.y[2], &w[0], &w[1], &w[2], 0.1));
        int on;
        double omega = rhoek(T.y[0], T.y[1], T.y[2], &on);
        EXPECT_NEAR(w[0] + w[1] + w[2], omega, 1e-12);
        // Below a solid angle of 0.1 only the sum is checked, not the single shares.
        if (std::fabs(omega) < 0.1) continue;
        numericShares(T, 300, ref);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(w[k], ref[k], 2e-4 * std::fabs(omega)) << "corner " << k;
    }
}

TEST(SolidAngle, EdgeCasesOfTheSharesTable)
{
    struct Case {
        const char* what;
        Tri T;
        int result;
    };
    const Case cases[] = {
        {"point in the plane inside the triangle", {{{1, 0, 0}, {-1, 1, 0}, {-1, -1, 0}}}, 0},
        {"point on an edge", {{{1, -1, 0}, {1, 1, 0}, {-1, 0, 0}}}, 0},
        {"point in the plane outside", {{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}}}, 1},
        {"point on an edge's prolongation", {{{1, 0, 0}, {2, 0, 0}, {1.5, 0.5, 0.5}}}, 1},
    };
    for (const Case& c : cases) {
        // If solangle returned 1 without setting the shares, their sum would be 27 and the check
        // against rhoek would fail.
        double w[3] = {9, 9, 9};
        int r = solangle(c.T.y[0], c.T.y[1], c.T.y[2], &w[0], &w[1], &w[2], 0.1);
        EXPECT_EQ(c.result, r) << c.what;
        // A result of 0 says that there are no shares to use, so they are looked at only after a
        // 1.
        if (r) {
            int on;
            double omega = rhoek(c.T.y[0], c.T.y[1], c.T.y[2], &on);
            EXPECT_NEAR(w[0] + w[1] + w[2], omega, 1e-12) << c.what;
            EXPECT_TRUE(std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2])) << c.what;
        }
    }
    // The flag starts at 0, so the 1 expected below must come from rhoek. For a point within the
    // triangle the angle is exactly 0, and the flag is what tells this from a point in the plane
    // outside.
    int on = 0;
    const Tri in = {{{1, 0, 0}, {-1, 1, 0}, {-1, -1, 0}}};
    EXPECT_EQ(0.0, rhoek(in.y[0], in.y[1], in.y[2], &on));
    EXPECT_EQ(1, on);
}

TEST(SolidAngle, FarTriangleGetsThreeEqualSharesAndReversalFlipsEverySign)
{
    const Tri far = {{{10, 0, 0}, {10, 0.1, 0}, {10, 0, 0.1}}};
    double w[3];
    ASSERT_EQ(1, solangle(far.y[0], far.y[1], far.y[2], &w[0], &w[1], &w[2], 0.1));
    // Exact equality is meant: a triangle this far away gets one value three times, not three
    // values that nearly agree.
    EXPECT_EQ(w[0], w[1]);
    EXPECT_EQ(w[1], w[2]);

    const Tri T = {{{0.2, 0.1, 0.3}, {1.0, 0.0, 0.4}, {0.1, 0.9, 0.5}}};
    double f[3], r[3];
    ASSERT_EQ(1, solangle(T.y[0], T.y[1], T.y[2], &f[0], &f[1], &f[2], 0.1));
    // Corners 2 and 3 change places, and so do their output arguments, so r[k] still belongs to
    // the same corner as f[k].
    ASSERT_EQ(1, solangle(T.y[0], T.y[2], T.y[1], &r[0], &r[2], &r[1], 0.1));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], -r[k], 1e-13);
}

TEST(SolidAngle, ClosedIcosphereSubtendsFourPiInsideZeroOutsideAndFlipsWhenReversed)
{
    const tesdak_test::Mesh m = tesdak_test::icosphere(162);
    // The first three points lie inside the sphere, the third close to its surface; the last two
    // lie outside.
    const double points[][3] = {{0, 0, 0}, {0.3, -0.2, 0.5}, {0, 0, 0.95}, {2, 0, 0}, {0.5, 1.5, -0.3}};
    const double expected[] = {4 * M_PI, 4 * M_PI, 4 * M_PI, 0, 0};
    for (int p = 0; p < 5; ++p) {
        double total = 0, reversed = 0;
        for (auto& t : m.t) {
            double y[3][3];
            // Moving the point to the origin gives rhoek the relative corners it works with.
            for (int k = 0; k < 3; ++k)
                for (int q = 0; q < 3; ++q) y[k][q] = m.v[t[k]][q] - points[p][q];
            int on;
            total += rhoek(y[0], y[1], y[2], &on);
            // Exchanging two corners turns the triangle over, so the total must change sign and
            // nothing else.
            reversed += rhoek(y[0], y[2], y[1], &on);
        }
        EXPECT_NEAR(total, expected[p], 1e-9) << "point " << p;
        EXPECT_NEAR(reversed, -expected[p], 1e-9) << "point " << p;
    }
}

TEST(MagneticWeights, SumEqualsTheIntegralOfYCrossNOverTheTriangle)
{
    // r1..r3 are corners minus observation point; numerical midpoint rule on a fine grid,
    // tolerance 1e-3 relative to the largest component.
    const double r1[3] = {0.3, -0.2, 1.0}, r2[3] = {1.2, 0.1, 0.8}, r3[3] = {0.1, 1.1, 1.3};
    double m1[3], m2[3], m3[3];
    ASSERT_EQ(1, rxds(r1, r2, r3, m1, m2, m3));
    double u[3], v[3], n[3];
    // The normal is (r3 - r1) x (r2 - r1). Exchanging u and v would reverse it, and with it the
    // sign of the reference.
    for (int q = 0; q < 3; ++q) {
        u[q] = r3[q] - r1[q];
        v[q] = r2[q] - r1[q];
    }
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    // The cross product is as long as twice the area, hence the extra division by 2 in dA, which
    // is the area of one of the L * L small triangles.
    double area2 = norm(n);
    for (int q = 0; q < 3; ++q) n[q] /= area2;
    const int L = 400;
    double ref[3][3] = {};
    const double dA = area2 / 2 / (static_cast<double>(L) * L);
    for (int i = 0; i < L; ++i)
        for (int j = 0; i + j < L; ++j)
            for (int up = 0; up < 2; ++up) {
                // A cell on the slanted side has no second triangle; counting one would add area
                // outside the large triangle.
                if (up && i + j + 1 >= L) continue;
                // The centroids lie one third and two thirds into the cell: for i = 0 and L = 400,
                // a is 1/1200 or 2/1200.
                double a = (i + (up ? 2.0 : 1.0) / 3) / L, bb = (j + (up ? 2.0 : 1.0) / 3) / L;
                double y[3];
                for (int q = 0; q < 3; ++q) y[q] = (1 - a - bb) * r1[q] + a * r2[q] + bb * r3[q];
                double ly = norm(y), l3 = ly * ly * ly;
                // This is y x n; divided by the cube of the distance and weighted with phi, it
                // adds to the share of each corner.
                double c[3] = {y[1] * n[2] - y[2] * n[1], y[2] * n[0] - y[0] * n[2], y[0] * n[1] - y[1] * n[0]};
                const double phi[3] = {1 - a - bb, a, bb};
                for (int k = 0; k < 3; ++k)
                    for (int q = 0; q < 3; ++q) ref[k][q] += phi[k] * c[q] / l3 * dA;
            }
    // The tolerance follows the largest component of the sum, so a component near zero is not held
    // to its own size.
    double scale = 0;
    for (int q = 0; q < 3; ++q) scale = std::fmax(scale, std::fabs(ref[0][q] + ref[1][q] + ref[2][q]));
    for (int q = 0; q < 3; ++q)
        EXPECT_NEAR(m1[q] + m2[q] + m3[q], ref[0][q] + ref[1][q] + ref[2][q], 1e-3 * scale) << q;
}

TEST(MagneticWeights, PointOnAnEdgeGivesInfiniteWeights)
{
    // The origin is the midpoint of the edge from r1 to r2. The return value 0 comes with infinite
    // weights, so a caller has to test it before using them.
    const double r1[3] = {-1, 0, 0}, r2[3] = {1, 0, 0}, r3[3] = {0, 1, 0};
    double m1[3], m2[3], m3[3];
    EXPECT_EQ(0, rxds(r1, r2, r3, m1, m2, m3));
    EXPECT_TRUE(std::isinf(m1[0]) && std::isinf(m2[1]) && std::isinf(m3[2]));
}
