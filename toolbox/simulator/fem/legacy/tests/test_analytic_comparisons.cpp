// Analytic comparisons: the Sarvas field against the gradient of its scalar potential,
// a radial dipole without field, the sphere potential's zero normal current at the
// surface, and the MEG flux of coil loops.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <cmath>
#include <vector>

using fel::word;

namespace {

// s (v . r) / F, whose gradient is the Sarvas field.
double scalarPotential(const double* q, const double* r0, const double* r)
{
    // Vector from the dipole at r0 to the field point r.
    const double a[3] = {r[0] - r0[0], r[1] - r0[1], r[2] - r0[2]};
    const double alpha = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double rho = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // F becomes zero when the field point coincides with the dipole, so the potential cannot be
    // evaluated there.
    const double F = alpha * (rho * alpha + rho * rho - (r0[0] * r[0] + r0[1] * r[1] + r0[2] * r[2]));
    // The cross product of q and r0. It vanishes for a moment along the position vector, and the
    // potential with it.
    const double v[3] = {q[1] * r0[2] - q[2] * r0[1], q[2] * r0[0] - q[0] * r0[2], q[0] * r0[1] - q[1] * r0[0]};
    // The factor 1e5 has to agree with the scale of fluana_, as the test compares the two without
    // rescaling.
    return 1e5 * (v[0] * r[0] + v[1] * r[1] + v[2] * r[2]) / F;
}

// Checks fluana_ against a central difference of the potential for three dipoles, then against an
// exact zero for a radial one.
TEST(SarvasField, GradientOfItsPotentialAndRadialDipoles)
{
    struct Case {
        double q[3], r0[3], r[3];
    };
    const Case cases[] = {{{1, 0, 0}, {0, 0, 70}, {10, 20, 110}},
                          {{0.3, -2, 1}, {20, -10, 40}, {-60, 30, 90}},
                          {{0, 1, 0}, {5, 5, 5}, {0, 0, 120}}};
    for (const Case& c : cases) {
        double b[3];
        fluana_(c.q, c.r0, c.r, b);
        for (int k = 0; k < 3; ++k) {
            // The step is small against coordinates of up to 120, yet large enough that rounding
            // in the difference of two potentials stays below the tolerance.
            const double h = 1e-4;
            double up[3] = {c.r[0], c.r[1], c.r[2]}, down[3] = {c.r[0], c.r[1], c.r[2]};
            up[k] += h;
            down[k] -= h;
            const double gradient = (scalarPotential(c.q, c.r0, up) - scalarPotential(c.q, c.r0, down)) / (2 * h);
            // The tolerance scales with the whole field vector, so a component near zero is not
            // held to a relative error of its own tiny size.
            EXPECT_NEAR(b[k], gradient, 1e-6 * (std::fabs(gradient) + std::fabs(b[0]) + std::fabs(b[1]) + std::fabs(b[2])));
        }
    }
    // A radial dipole (moment along its position) gives no field outside.
    const double q[3] = {0.0, 0.6, 0.8}, r0[3] = {0.0, 30.0, 40.0}, r[3] = {15.0, -40.0, 95.0};
    double b[3];
    fluana_(q, r0, r, b);
    // The exact comparison works because r0 is 50 q: the one part of the cross product without
    // zero factors is 0.6 * 40 - 0.8 * 30 = 24 - 24.
    for (double v : b) EXPECT_EQ(v, 0.0);
}

// Sets up a unit sphere with two source nodes in the legacy records. run adds the sizes that
// depend on the nodes, while each test has to choose analyticSolution before calling it.
class SpherePotential : public LegacyFileTest {
protected:
    // Nodes: directions on the sphere at radius R - h, R + h and R, then the extra nodes.
    void SetUp() override
    {
        // The base class resets the legacy records, so it must come before the assignments.
        LegacyFileTest::SetUp();
        dip1_.modelDistance = 0.1;
        dip1_.halfLargestExtent = 1.0;
        inpu_.sigma0 = 0.33;
        // With the centre away from the origin, a formula that forgets to subtract it gives wrong
        // potentials.
        geo2_.centreOfGravity[0] = 0.5;
        geo2_.centreOfGravity[1] = -0.25;
        geo2_.centreOfGravity[2] = 2.0;
        fla1_.nodes = 2;
        fla1_.dimension = 3;
    }
    // Takes points relative to the centre and returns the analytic potentials. Flags, moments and
    // positions are stored by component: entry c * 2 + s belongs to component c of source s, both
    // from 0.
    std::vector<double> run(const std::vector<std::array<double, 3>>& points, const std::vector<int32_t>& flags,
                            const std::vector<double>& mom, const std::vector<double>& pos, std::string* said = nullptr)
    {
        const int32_t n = static_cast<int32_t>(points.size());
        geo1_.nodes = n;
        geo1_.symmetricEntries = n;
        geo3_.volume = n;
        std::vector<double> xyz(static_cast<size_t>(3 * n));
        for (int32_t i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) xyz[static_cast<size_t>(c * n + i)] = points[static_cast<size_t>(i)][static_cast<size_t>(c)] + geo2_.centreOfGravity[c];
        std::vector<int32_t> ia(static_cast<size_t>(n)), marker(static_cast<size_t>(n), 1);
        // The matrix pattern has one entry per row, matching symmetricEntries = n, so the same
        // array 1..n serves both index arguments.
        for (int32_t i = 0; i < n; ++i) ia[static_cast<size_t>(i)] = i + 1;
        std::vector<double> V(static_cast<size_t>(n), 1.0), ua(static_cast<size_t>(n)), ufe(static_cast<size_t>(n), 1.0),
            diff(static_cast<size_t>(n)), work(static_cast<size_t>(n));
        const std::string text = output([&] {
            dipana_(flags.data(), ia.data(), ia.data(), nullptr, marker.data(), mom.data(), xyz.data(), ua.data(),
                    ufe.data(), diff.data(), nullptr, work.data(), V.data(), nullptr, pos.data());
        });
        if (said) *said = text;
        // The numerical solution ufe is 1 everywhere, so the difference must be exactly the
        // analytic value minus 1.
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(diff[static_cast<size_t>(i)], ua[static_cast<size_t>(i)] - 1.0);
        return ua;
    }
};

TEST_F(SpherePotential, NoNormalCurrentThroughTheSurface)
{
    geo1_.analyticSolution = 1;
    // Source 1: components x and z on; source 2 at the centre, component y on.
    const std::vector<int32_t> flags{1, 0, 0, 1, 1, 0};
    // By component this reads (2, 0, -1) for source 1 and (0, 1.5, 0) for source 2.
    const std::vector<double> mom{2.0, 0.0, 0.0, 1.5, -1.0, 0.0};
    // Source 1 sits at (0.2, -0.3, 0.1) from the centre. Positions are absolute here, unlike the
    // points given to run.
    std::vector<double> pos{0.5 + 0.2, 0.5, -0.25 - 0.3, -0.25, 2.0 + 0.1, 2.0};
    const double h = 1e-5;
    std::vector<std::array<double, 3>> points;
    const double directions[4][3] = {{1, 0, 0}, {0, 0.6, -0.8}, {-0.48, 0.6, 0.64}, {0, 0, 1}};
    // Each direction adds its inner point and then its outer one, so u[2k] and u[2k + 1] form a
    // pair across the surface.
    for (const auto& d : directions)
        for (double r : {1.0 - h, 1.0 + h}) points.push_back({d[0] * r, d[1] * r, d[2] * r});
    std::string said;
    const std::vector<double> u = run(points, flags, mom, pos, &said);
    // Three of the six flags are on, and dipana_ leaves that count here.
    EXPECT_EQ(word<int32_t>(anli_, 2), 3);
    for (size_t k = 0; k < 4; ++k) {
        // Radial difference quotient over the distance 2h; no current through the surface means
        // that it vanishes.
        const double derivative = (u[2 * k + 1] - u[2 * k]) / (2 * h);
        EXPECT_NEAR(derivative, 0.0, 1e-4) << k;
        EXPECT_TRUE(std::isfinite(u[2 * k]));
    }
    EXPECT_NE(said.find("Mid-Potential analytical: "), std::string::npos);
    // Four directions with two radii each make 8 nodes.
    EXPECT_NE(said.find("surface (difference) nodes        8\n"), std::string::npos) << said;
}

TEST_F(SpherePotential, TestKernelsAndUnknownKind)
{
    const std::vector<int32_t> flags{1, 0, 0, 0, 0, 0};
    const std::vector<double> mom{2.0, 0, 0, 0, 0, 0};
    const std::vector<double> pos{0.5, 0, -0.25, 0, 2.0, 0};  // at the centre
    geo1_.analyticSolution = 3;
    // Moment over distance * 4 pi * sigma, with the 0.1 and 0.33 from SetUp.
    const double each = 2.0 / (0.1 * 4 * 3.141592653589793 * 0.33);
    const std::vector<double> u = run({{0.3, 0.1, 0.2}, {0, 0, 0.9}}, flags, mom, pos);
    // Two different points must give the same value, as kind 3 does not depend on the position.
    EXPECT_NEAR(u[0], each, 1e-12);
    EXPECT_NEAR(u[1], each, 1e-12);
    geo1_.analyticSolution = 2;
    const std::vector<double> v = run({{0.0, 0.0, 0.5}}, flags, mom, pos);
    // The poles lie half the model distance, 0.05, either side of the centre along x; the node is
    // 0.5 above it.
    const double distance = std::sqrt(0.05 * 0.05 + 0.25);  // from (0.05, 0, 0)
    EXPECT_NEAR(v[0], each * distance / 0.125, 1e-12);
    geo1_.analyticSolution = 4;
    // Run in a child process because the stop ends the process.
    expectStop([&] { run({{0, 0, 0.5}}, flags, mom, pos); }, "numana not defined properly");
}

TEST_F(SpherePotential, BallAroundAPointSource)
{
    geo1_.analyticSolution = 1;
    const std::vector<int32_t> flags{0, 0, 0, 0, 1, 0};
    const std::vector<double> mom{0, 0, 0, 0, 1.0, 0};
    const std::vector<double> pos{0.5, 0, -0.25, 0, 2.0, 0};
    // The node at the positive pole (0, 0, 0.05) gets the ball's value 3/(2 delta) = 30
    // and 1/0.1 from the other pole; the images sit at z = +-20.
    const std::vector<double> u = run({{0.0, 0.0, 0.05}}, flags, mom, pos);
    // s is the distance of a pole from the centre and rho that of the node. The images at 1 / s =
    // 20 are therefore 19.95 and 20.05 away from the node.
    const double s = 0.05, rho = 0.05;
    // Comes to 3.99, and minus to 4.01.
    const double plus = (1 + s * 19.95) * (1 + s * 19.95) - s * s * rho * rho;
    const double minus = (1 + s * 20.05) * (1 + s * 20.05) - s * s * rho * rho;
    // The node coincides with the positive pole, where 1 / distance would be infinite, hence the
    // 30 of the ball. With the other pole, the images and the logarithm the sum is about 20.01.
    const double expected = 30.0 - 10.0 + 1 / (s * 19.95) - 1 / (s * 20.05) - std::log(plus / minus);
    EXPECT_NEAR(u[0], expected / (0.1 * 4 * 3.141592653589793 * 0.33), 1e-9);
}

class MegFlux : public LegacyFileTest {};

TEST_F(MegFlux, LoopsOfACoil)
{
    // A gradiometer type: loop 1 elements 1..4 at z = 100, loop 2 elements 5..8 at z = 130
    // wound the other way; one channel pointing along z.
    meg1_.coilNodes = 8;
    meg1_.channels = 1;
    meg1_.sensorTypes = 1;
    fla1_.nodes = 1;
    fla1_.dimension = 3;
    std::vector<double> nodes(24);
    const double corner[4][2] = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
    for (int k = 0; k < 8; ++k) {
        nodes[static_cast<size_t>(k)] = corner[k % 4][0];
        nodes[static_cast<size_t>(8 + k)] = corner[k % 4][1];
        nodes[static_cast<size_t>(16 + k)] = k < 4 ? 100.0 : 130.0;
    }
    // Three places per element, of which a line uses two. Loop 1 runs 1-2-3-4 and loop 2 runs
    // 5-8-7-6, so they turn in opposite senses.
    const std::vector<int32_t> elements{1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 0, 5, 8, 0, 8, 7, 0, 7, 6, 0, 6, 5, 0};
    std::vector<double> channels(16, 0.0);
    channels[10] = 1.0;
    const std::vector<int32_t> types{1}, table{1, 8, 4, 0, 0};
    const std::vector<double> mom{1.0, 0.0, 0.0}, pos{0.0, 20.0, 60.0}, factors{0.5};
    const std::vector<int32_t> flags{1, 0, 0};
    // The -1 is a marker that shows whether the routine has written a result.
    std::vector<double> mapped(24), analytic(1, -1.0), numeric{0.0};
    // Copies all 8 nodes unchanged, so the coil stays where it was defined.
    const fel::CoilMapping identity = [](const double*, const double* xyz, double* out, int32_t) {
        std::copy(xyz, xyz + 24, out);
    };
    const std::string said = output([&] {
        fel::compareMegFluxes(nodes.data(), mapped.data(), channels.data(), elements.data(), types.data(),
                              table.data(), mom.data(), flags.data(), pos.data(), analytic.data(), numeric.data(),
                              factors.data(), identity);
    });
    double near[3], far[3];
    const double c1[3] = {0, 0, 100}, c2[3] = {0, 0, 130};
    // The expected flux takes the field at the centre of each loop, and its z component because
    // the loops lie in planes of constant z.
    fluana_(mom.data(), pos.data(), c1, near);
    fluana_(mom.data(), pos.data(), c2, far);
    // Loop 1: node 1 at (10, 0) wound counterclockwise about z: positive; loop 2 negative,
    // as geoana_ takes node number p (here node 5) for the sign.
    EXPECT_NEAR(analytic[0], 0.5 * near[2] - 0.5 * far[2], 1e-12 * std::fabs(near[2]));
    // A single channel has no spread, so a correlation cannot be formed.
    EXPECT_NE(said.find(" MEG (ana-num)  Correlation   is:  not defined\n"), std::string::npos) << said;
    EXPECT_EQ(said.find(" Comparing MEG sensor fluxes [fT]!\n      #   analytical   numerical    difference\n"
                        "      1 "),
              0u);
    // With two dimensions the routine must print its refusal and return without touching analytic,
    // which is set back to the marker first.
    fla1_.dimension = 2;
    analytic[0] = -1.0;
    EXPECT_EQ(output([&] {
                  fel::compareMegFluxes(nodes.data(), mapped.data(), channels.data(), elements.data(), types.data(),
                                        table.data(), mom.data(), flags.data(), pos.data(), analytic.data(),
                                        numeric.data(), factors.data(), identity);
              }),
              "meg analytical solution not possible!\n      ndmflf=3 is necessary!         \n");
    EXPECT_EQ(analytic[0], -1.0);
}

}  // namespace
