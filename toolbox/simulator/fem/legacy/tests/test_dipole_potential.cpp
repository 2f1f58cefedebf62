// Dipole potential of two smoothed poles: the point-dipole far field, a node at a pole,
// the closed-surface integral against the closed-form volume integral over a cube, and
// the surface-node helpers.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"
#include "toolbox/simulator/fem/legacy/tests/SurfaceMeshes.h"

#include <cmath>
#include <vector>

using fel::word;

namespace {

// The same value enters the expected strengths and far-field potentials, so it is kept to full
// double precision for the 1e-15 checks.
constexpr double pi = 3.141592653589793;

// Integral of 1/|x - p| over [-1, 1]^3: the potential of a uniform cuboid from its
// corner function.
double cubeIntegral(const double* p)
{
    // F is an antiderivative of 1/r in x, y and z at once, taken at the offset of a cube corner
    // from p. The offsets stand in denominators, so p must not lie in the plane of a cube face.
    // The poles used here are all inside the cube, which keeps each offset away from zero.
    auto F = [](double x, double y, double z) {
        const double r = std::sqrt(x * x + y * y + z * z);
        return x * y * std::log(z + r) + y * z * std::log(x + r) + z * x * std::log(y + r) -
               x * x / 2 * std::atan(y * z / (x * r)) - y * y / 2 * std::atan(z * x / (y * r)) -
               z * z / 2 * std::atan(x * y / (z * r));
    };
    double sum = 0;
    // Evaluating the antiderivative between the limits in three directions leaves a signed sum
    // over the eight corners: each lower limit flips the sign, so corner (1, 1, -1) counts -1 and
    // corner (1, -1, -1) counts +1.
    for (int sx : {1, -1})
        for (int sy : {1, -1})
            for (int sz : {1, -1}) sum += sx * sy * sz * F(sx - p[0], sy - p[1], sz - p[2]);
    return sum;
}

// Fixture that sets the shared blocks for two sources in three dimensions and keeps the strength
// and the pole positions of the latest potential() call, so that a test can check them next to the
// returned values.
class DipolePotential : public LegacyFileTest {
protected:
    void SetUp() override
    {
        LegacyFileTest::SetUp();
        // The poles lie half of this distance to either side of the source, which is where the 0.2
        // in the expected pole positions comes from.
        dip1_.modelDistance = 0.4;
        inpu_.sigma0 = 0.33;
        fla1_.nodes = 2;
        fla1_.dimension = 3;
        geo1_.dimension = 3;
    }
    // Source 2 of two at pos with moment mom; the potential at the nodes x (n x 3).
    std::vector<double> potential(const std::vector<double>& x, const double* pos, const double* mom)
    {
        // x holds all x coordinates, then all y, then all z, so the node count is a third of its
        // length and must be set before feynma_ walks the columns.
        geo1_.nodes = static_cast<int32_t>(x.size() / 3);
        // Both sources share the arrays direction by direction. Source 1 sits at (9, 9, 9) with
        // moment (1, 1, 1), so reading the wrong source would change the result.
        const std::vector<double> p{9, pos[0], 9, pos[1], 9, pos[2]}, m{1, mom[0], 1, mom[1], 1, mom[2]};
        std::vector<double> phi(x.size() / 3, 0.0);
        double poleP[3], poleM[3];
        const int32_t two = 2;
        // Everything goes by address, as in Fortran, and the source number counts from 1. The call
        // fills the potential, both pole positions and the strength d.
        feynma_(p.data(), x.data(), phi.data(), m.data(), poleP, poleM, &d, &two);
        std::copy(poleP, poleP + 3, plus);
        std::copy(poleM, poleM + 3, minus);
        return phi;
    }
    // d is |m| / (4 pi a sigma) for pole distance a: with |m| = 5, a = 0.4 and sigma = 0.33 it is
    // about 3.014.
    double d = 0, plus[3] = {}, minus[3] = {};
};

TEST_F(DipolePotential, FarFieldIsThePointDipole)
{
    const double pos[3] = {0.5, -0.25, 1.0}, mom[3] = {0.0, 3.0, 4.0};  // |m| = 5
    struct Case {
        double r, theta;
    };
    // The distances are large against the pole offset of 0.2. The first term missing from the
    // point-dipole formula is of relative order (0.2 / 40)^2 = 2.5e-5 at the nearest node, well
    // inside the 1e-3 allowed.
    for (const Case c : {Case{40.0, 0.3}, Case{100.0, 1.2}, Case{60.0, 2.8}}) {
        // Direction at angle theta from the moment, in the plane of m and x.
        const double e[3] = {0, 0.6, 0.8}, f[3] = {1, 0, 0};
        std::vector<double> x(3);
        for (int k = 0; k < 3; ++k) x[static_cast<size_t>(k)] = pos[k] + c.r * (std::cos(c.theta) * e[k] + std::sin(c.theta) * f[k]);
        const double phi = potential(x, pos, mom)[0];
        const double point = 5.0 * std::cos(c.theta) / (4 * pi * 0.33 * c.r * c.r);
        // The bound needs the absolute value, because at theta = 2.8 the cosine and with it the
        // potential are negative.
        EXPECT_NEAR(phi, point, 1e-3 * std::fabs(point)) << c.r;
        EXPECT_NEAR(d, 5.0 / (4 * pi * 0.4 * 0.33), 1e-15);
    }
    for (int k = 0; k < 3; ++k) {
        // The moment points from the negative to the positive pole. Here the unit moment is (0,
        // 0.6, 0.8), so the positive pole is (0.5, -0.13, 1.16) and the negative one (0.5, -0.37,
        // 0.84).
        EXPECT_NEAR(plus[k], pos[k] + 0.2 * mom[k] / 5.0, 1e-15);
        EXPECT_NEAR(minus[k], pos[k] - 0.2 * mom[k] / 5.0, 1e-15);
    }
}

TEST_F(DipolePotential, NodeAtAPoleIsFinite)
{
    const double pos[3] = {0, 0, 0}, mom[3] = {0, 0, 2};
    // Poles at z = +-0.2 (c = 0.2); nodes at the positive pole, halfway and at 0.1 beside.
    const std::vector<double> x{0, 0, 0.1, 0, 0, 0, 0.2, 0.0, 0.2};
    const std::vector<double> phi = potential(x, pos, mom);
    const double c = 0.2;
    // Inside a ball of radius c the potential is (3 - (r/c)^2) / (2c) in place of 1/r, which stays
    // finite at r = 0. At the positive pole this gives 7.5, and the other pole 0.4 away takes off
    // 2.5, leaving 5 d.
    EXPECT_NEAR(phi[0], d * (3.0 / (2 * c) - 1.0 / 0.4), 1e-12);
    EXPECT_NEAR(phi[1], 0.0, 1e-15);  // the middle of the two balls
    // At r = 0.1 the ball formula gives (3 - 0.25) / 0.4 = 6.875. The negative pole is sqrt(0.1^2
    // + 0.4^2) away, outside its ball, so plain 1/r applies there.
    EXPECT_NEAR(phi[2], d * ((3.0 - 0.01 / (c * c)) / (2 * c) - 1.0 / std::sqrt(0.01 + 0.16)), 1e-12);
}

TEST_F(DipolePotential, ClosedSurfaceGivesTheVolumeIntegral)
{
    const int32_t off = 0;
    fofini_(&off, &off);  // no degree reduction
    tol1_.integrationDegree = 9;
    SurfaceMesh cube = surfacemesh::cube(6);
    // Word 5 of fla1_ carries the number of surface elements the surface routines loop over.
    word<int32_t>(fla1_, 5) = cube.elements();
    struct Case {
        double pos[3], mom[3];
    };
    for (const Case& c : {Case{{0.1, 0.2, 0.3}, {0, 0, 1}}, Case{{-0.4, 0.1, 0.0}, {1, 2, -2}}}) {
        geo1_.nodes = cube.nodes();
        const std::vector<double> p{9, c.pos[0], 9, c.pos[1], 9, c.pos[2]}, m{1, c.mom[0], 1, c.mom[1], 1, c.mom[2]};
        std::vector<double> phi(static_cast<size_t>(cube.nodes()), 0.0);
        // A start value other than zero shows that the integral is added to the average rather
        // than stored over it.
        double avg = 0.25;
        const int32_t two = 2;
        fek::log1(49) = 1;
        avefey_(cube.kn.data(), cube.ktyp.data(), cube.nkn.data(), cube.xyz.data(), p.data(), m.data(), phi.data(),
                &avg, &two);
        double poleP[3], poleM[3], strength = 0;
        std::vector<double> again(phi.size(), 0.0);
        // The direct call must reproduce the nodal potentials of avefey_ exactly, and it also
        // delivers the poles and the strength that the closed-form value needs.
        feynma_(p.data(), cube.xyz.data(), again.data(), m.data(), poleP, poleM, &strength, &two);
        EXPECT_EQ(phi, again);
        // The potential is strength * (1/r+ - 1/r-), so its volume integral is the difference of
        // two cube integrals. These use plain 1/r right up to the poles, without the smoothing
        // balls.
        const double expected = strength * (cubeIntegral(poleP) - cubeIntegral(poleM));
        EXPECT_NEAR(avg - 0.25, expected, 1e-6 * std::fabs(expected)) << c.pos[0];
        // Without the switch the average is left alone.
        fek::log1(49) = 0;
        double untouched = 0.25;
        avefey_(cube.kn.data(), cube.ktyp.data(), cube.nkn.data(), cube.xyz.data(), p.data(), m.data(), phi.data(),
                &untouched, &two);
        EXPECT_EQ(untouched, 0.25);
    }
    // An element type without integration points stops.
    cube.ktyp[0] = 399;
    const int32_t one = 1;
    const double poleP[3] = {0, 0, 0.1}, poleM[3] = {0, 0, -0.1}, strength = 1;
    double result = 0;
    expectStop([&] { eleobf_(cube.kn.data(), cube.ktyp.data(), cube.nkn.data(), cube.xyz.data(), &one, poleP, poleM, &strength, &result); },
               "eleobf 1");
}

TEST_F(DipolePotential, SurfaceNodeHelpers)
{
    // The sphere gets one extra node that belongs to no element, so the helpers must tell surface
    // nodes from the rest.
    SurfaceMesh sphere = surfacemesh::icosphere(2.0, 1);
    const int32_t n = sphere.nodes() + 1;  // one node off the surface
    geo1_.nodes = n;
    std::vector<double> x(static_cast<size_t>(3 * n), 0.0);
    // The columns grow from n - 1 to n entries, so the y and z values move to new offsets and each
    // column gains a free last slot.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n - 1; ++i) x[static_cast<size_t>(c * n + i)] = sphere.xyz[static_cast<size_t>(c * (n - 1) + i)];
    x[static_cast<size_t>(n - 1)] = 7.0;
    // Starting at 5 shows that knodef_ writes each flag, including the zeros when there are no
    // elements.
    std::vector<int32_t> flag(static_cast<size_t>(n), 5);
    word<int32_t>(fla1_, 5) = 0;
    knodef_(sphere.kn.data(), sphere.nkn.data(), flag.data());
    EXPECT_EQ(flag, std::vector<int32_t>(static_cast<size_t>(n), 0));
    word<int32_t>(fla1_, 5) = sphere.elements();
    knodef_(sphere.kn.data(), sphere.nkn.data(), flag.data());
    std::vector<int32_t> expected(static_cast<size_t>(n), 1);
    expected.back() = 0;
    EXPECT_EQ(flag, expected);
    // The target radius is the sum of the three extents over 6: 12 / 6 = 2 here, and 15 / 6 = 2.5
    // once the third extent is 7.
    geo2_.extent[0] = geo2_.extent[1] = geo2_.extent[2] = 4.0;  // R = 2: the nodes stay
    const std::vector<double> before = x;
    EXPECT_EQ(output([&] { radcor_(sphere.kn.data(), sphere.nkn.data(), x.data()); }),
              " average radius of surface now      2.00000\n");
    for (size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], before[k], 1e-14);
    geo2_.extent[2] = 7.0;  // R = 2.5
    output([&] { radcor_(sphere.kn.data(), sphere.nkn.data(), x.data()); });
    for (int i = 0; i < n - 1; ++i) {
        const double r = std::hypot(x[static_cast<size_t>(i)], x[static_cast<size_t>(n + i)], x[static_cast<size_t>(2 * n + i)]);
        EXPECT_NEAR(r, 2.5, 1e-14);
    }
    // The extra node is in no surface element, so its x coordinate must survive the rescaling.
    EXPECT_EQ(x[static_cast<size_t>(n - 1)], 7.0);
    // Masked copy over geo1_ word 4 positions.
    geo1_.symmetricEntries = 3;
    const std::vector<int32_t> list{2, 1, 2}, mask{0, 1};
    const std::vector<double> src{1, 2, 3};
    std::vector<double> dst{-1, -1, -1};
    // Each list entry is a 1-based index into the mask. Positions 1 and 3 point to mask entry 2,
    // which is 1, and are copied; position 2 points to a zero entry and keeps its -1.
    rangko_(nullptr, list.data(), mask.data(), src.data(), dst.data());
    EXPECT_EQ(dst, (std::vector<double>{1, -1, 3}));
}

}  // namespace
