/*
 * Checks the potentials of dipoles inside one to four concentric spheres against stored reference
 * rows, a closed form for the homogeneous sphere, and properties such as linearity in the dipole
 * direction. A gain test builds a sensor set and a Model, constructs the simulator on them, and
 * passes dipole positions plus a direction matrix to computeGainMatrix; an empty direction matrix
 * requests the three axes. The gain has a row per electrode, and its columns are grouped by
 * direction first, then by dipole. The simulator writes conductivities back into the vector it was
 * constructed with, so a Model must outlive its simulator.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "toolbox/utilities/Error.h"
#include "dorvane_toolbox/simulator/bem/tests/SphereTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

/// Electrodes on (or off) a sphere around the centre, in a fixed random order.
anEEGSensorConfiguration_c electrodesAround(const double centre[3], double radius, int count, unsigned seed)
{
    // The same seed gives the same points again, which the projection test relies on. The standard
    // leaves the distributions' algorithms open, so points can differ between standard libraries
    // and no expected value should hard-code them.
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss;
    std::uniform_real_distribution<double> stretch(0.7, 1.3);
    anEEGSensorConfiguration_c set;
    for (int e = 0; e < count; ++e) {
        // The absolute value keeps the points in the upper half, at or above the centre's z.
        double d[3] = {gauss(rng), gauss(rng), std::fabs(gauss(rng))};
        // Dividing d by l leaves a vector of length radius * stretch, so an electrode lies between
        // 0.7 and 1.3 radii from the centre. With radius 0.09 that is 0.063 to 0.117.
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / (radius * stretch(rng));
        set.addEEGElectrode("E" + std::to_string(e), vec({centre[0] + d[0] / l, centre[1] + d[1] / l, centre[2] + d[2] / l}));
    }
    return set;
}

/// Closed forms of the homogeneous sphere (radius R, conductivity s) at the surface point of
/// angle gamma from a dipole at distance r0: potentials of a unit radial dipole and of a unit
/// tangential one pointing towards the electrode (sums of the generating function of P_n).
void homogeneous(double R, double s, double r0, double cosGamma, double& radial, double& tangential)
{
    // Both r0 and R must be positive because k divides by them, and t must stay below 1 or D can
    // reach zero. For t = 0.5 and x = 1, D is 0.5 and the radial potential is k * (4 + 2 - 1) =
    // 5k.
    const double t = r0 / R, x = cosGamma;
    const double D = std::sqrt(1 - 2 * x * t + t * t);
    const double k = 1.0 / (4 * M_PI * s * r0 * R);
    radial = k * (2 * t * (x - t) / (D * D * D) + 1 / D - 1);
    // Rounding can push the cosine slightly past 1; the max keeps the square root from turning
    // that into NaN.
    const double sine = std::sqrt(std::max(0.0, 1 - x * x));
    // On the dipole's axis the second term would be 0 / 0, while the tangential potential itself
    // vanishes there, so zero is returned directly.
    tangential = sine < 1e-12 ? 0.0 : k * sine * (2 * t / (D * D * D) + ((t - x) / D + x) / (1 - x * x));
}

// The fields are aggregate-initialised in this order: radii from the outermost sphere inwards,
// centre, conductivities. The vectors are named objects so that a test can read what the simulator
// wrote into sigma.
struct Model {
    CON_Vector_t<double> radii, centre, sigma;
};

} // namespace

TEST(EEGSpheres, SeriesMatchesTheIndependentBoundaryValueSolution)
{
    const auto rows = readFixture("sphere_series.txt");
    ASSERT_FALSE(rows.empty());
    anEEGSensorConfiguration_c sensors;
    // A placeholder one-sphere model: the series call below gets its own radii and conductivities
    // as arguments.
    Model m{vec({1}), vec({0, 0, 0}), vec({1})};
    DV_SIM_SimulatorEEGSpheres_c sim(sensors, m.radii, m.centre, m.sigma);
    for (const auto& r : rows) {
        // A fixture row holds four radii, four conductivities, the dipole's distance at 8, two
        // further arguments at 9 and 10, and three expected values from 11 on.
        double R[4] = {r[0], r[1], r[2], r[3]}, s[4] = {r[4], r[5], r[6], r[7]};
        CON_Vector_t<double> V(3, 0.0);
        sim.computeEEGFourLayerSphere(r[9], r[10], r[8], s, s, R, V);
        // The series stops after a term below 1e-6 of the sum; its terms fall about like
        // e^n (e the dipole's eccentricity), so the tail left out is up to 1e-6 / (1 - e).
        const double e = r[8] / r[3];
        // The largest of the three components sets the scale, so a component near zero is not held
        // to its own tiny size.
        const double scale = std::max({std::fabs(r[11]), std::fabs(r[12]), std::fabs(r[13])});
        // For e = 0.9 the factor is 10 and the tolerance 1e-5 of the scale. If e exceeds 1 the
        // quotient turns negative, and the inner max keeps the tolerance at 1e-6.
        const double tolerance = 1e-6 * std::max(1.0, 1.0 / (1.0 - e)) * scale;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(V[c], r[11 + c], tolerance) << "r0 " << r[8] << " R0 " << r[0];
    }
}

TEST(EEGSpheres, GainMatchesTheIndependentReference)
{
    const auto rows = readFixture("sphere_gain.txt");
    // The fixture stores the conductivities in row 1 and the centre in row 2, the reverse of
    // Model's field order.
    Model m{vec(rows[0]), vec(rows[2]), vec(rows[1])};
    const int E = int(rows[3][0]);
    anEEGSensorConfiguration_c sensors;
    for (int e = 0; e < E; ++e) sensors.addEEGElectrode("E", vec(rows[4 + e]));
    const int n = int(rows[4 + E][0]);
    // With E = 2 and n = 3, the electrodes are rows 4 and 5, n is row 6, the dipoles are rows 7 to
    // 9 and the expected gain starts at row 10. The size check below catches a fixture whose
    // counts don't fit its rows.
    const std::vector<std::vector<double>> dipoles(rows.begin() + 5 + E, rows.begin() + 5 + E + n);
    const std::vector<std::vector<double>> expected(rows.begin() + 5 + E + n, rows.end());
    ASSERT_EQ(int(expected.size()), E);

    DV_SIM_SimulatorEEGSpheres_c sim(sensors, m.radii, m.centre, m.sigma);
    EXPECT_TRUE(sim.isValidSimulator());
    CON_Matrix_t<double> gain;
    sim.computeGainMatrix(n, columns(dipoles), CON_Matrix_t<double>(), gain);
    ASSERT_EQ(gain.height(), unsigned(E));
    ASSERT_EQ(gain.length(), unsigned(3 * n));
    EXPECT_LT(relativeMaxError(gain, expected), 1e-6);
}

TEST(EEGSpheres, FourEqualShellsEqualTheHomogeneousClosedForm)
{
    const double centre[3] = {0.002, 0.001, 0.035};
    anEEGSensorConfiguration_c sensors = electrodesAround(centre, 0.09, 32, 3);
    std::vector<std::vector<double>> dipoles = {{0.01, 0.02, 0.06}, {-0.03, 0.0, 0.02}, {0.0, -0.04, 0.05}};
    // Four shells of equal conductivity are physically one sphere, so both models must reproduce
    // the same closed form with outer radius 0.09.
    for (const Model& m : {Model{vec({0.09, 0.088, 0.086, 0.085}), vec({centre[0], centre[1], centre[2]}),
                                 vec({0.33, 0.33, 0.33, 0.33})},
                           Model{vec({0.09}), vec({centre[0], centre[1], centre[2]}), vec({0.33})}}) {
        // The loop variable is const, whereas the simulator needs vectors it can write to.
        Model model = m;
        DV_SIM_SimulatorEEGSpheres_c sim(sensors, model.radii, model.centre, model.sigma);
        CON_Matrix_t<double> gain;
        sim.computeGainMatrix(3, columns(dipoles), CON_Matrix_t<double>(), gain);

        const int E = sensors.getNumberEEGElectrodes();
        std::vector<std::vector<double>> expected(E, std::vector<double>(9));
        for (int j = 0; j < 3; ++j) {
            double p[3], r0 = 0;
            for (int c = 0; c < 3; ++c) {
                p[c] = dipoles[j][c] - centre[c];
                r0 += p[c] * p[c];
            }
            r0 = std::sqrt(r0);
            for (int e = 0; e < E; ++e) {
                CON_Vector_t<double> x = sensors.getEEGElectrodePosition(e);
                double s[3], l = 0, cosG = 0;
                for (int c = 0; c < 3; ++c) {
                    s[c] = x[c] - centre[c];
                    l += s[c] * s[c];
                }
                l = std::sqrt(l);
                // Normalising removes the electrode's random distance and leaves just its
                // direction, which is what projection onto the sphere keeps.
                for (double& v : s) v /= l;
                for (int c = 0; c < 3; ++c) cosG += s[c] * p[c] / r0;
                double t[3], tl = 0;
                for (int c = 0; c < 3; ++c) {
                    // Subtracting the part of s along the dipole's position leaves the tangential
                    // direction towards the electrode. Its length tl is the sine of gamma, so an
                    // electrode must not lie exactly on that axis.
                    t[c] = s[c] - cosG * p[c] / r0;
                    tl += t[c] * t[c];
                }
                tl = std::sqrt(tl);
                double radial, tangential;
                homogeneous(0.09, 0.33, r0, cosG, radial, tangential);
                // A unit dipole along axis k splits into a radial part p[k] / r0 and a part t[k] /
                // tl towards the electrode; the remaining perpendicular part adds nothing by
                // symmetry. Column k * 3 + j puts the y axis of dipole 2 in column 5.
                for (int k = 0; k < 3; ++k) expected[e][k * 3 + j] = p[k] / r0 * radial + t[k] / tl * tangential;
            }
        }
        // The closed form has a different zero level from the gain, which is referenced to the
        // electrode average, so the mean is removed from each column before comparing.
        for (int col = 0; col < 9; ++col) {
            double mean = 0;
            for (int e = 0; e < E; ++e) mean += expected[e][col] / E;
            for (int e = 0; e < E; ++e) expected[e][col] -= mean;
        }
        EXPECT_LT(relativeMaxError(gain, expected), 1e-6) << model.radii.length() << " shells";
    }
}

TEST(EEGSpheres, ColumnsSumToZeroAndElectrodesAreProjectedOntoTheSphere)
{
    const double centre[3] = {0, 0, 0.04};
    anEEGSensorConfiguration_c sensors = electrodesAround(centre, 0.09, 20, 11);
    // The same seed repeats the electrodes of the first set, which the loop then moves along their
    // rays to exactly 0.09 from the centre.
    anEEGSensorConfiguration_c onSphere = electrodesAround(centre, 0.09, 20, 11);
    for (int e = 0; e < 20; ++e) {
        CON_Vector_t<double> p = onSphere.getEEGElectrodePosition(e);
        double l = 0;
        for (int c = 0; c < 3; ++c) l += (p[c] - centre[c]) * (p[c] - centre[c]);
        for (int c = 0; c < 3; ++c) p[c] = centre[c] + (p[c] - centre[c]) * 0.09 / std::sqrt(l);
        onSphere.changeEEGElectrodePosition(e, p);
    }
    Model m{vec({0.09, 0.085, 0.08}), vec({centre[0], centre[1], centre[2]}), vec({0.33, 0.0042, 0.33})};
    DV_SIM_SimulatorEEGSpheres_c off(sensors, m.radii, m.centre, m.sigma), on(onSphere, m.radii, m.centre, m.sigma);
    const CON_Matrix_t<double> dipoles = columns({{0.01, 0.0, 0.05}, {0.0, 0.03, 0.06}, {-0.02, -0.02, 0.03}});
    CON_Matrix_t<double> a, b;
    off.computeGainMatrix(3, dipoles, CON_Matrix_t<double>(), a);
    on.computeGainMatrix(3, dipoles, CON_Matrix_t<double>(), b);
    double scale = 0;
    for (int col = 0; col < 9; ++col) {
        double sum = 0;
        for (int e = 0; e < 20; ++e) {
            sum += a[e][col];
            // The scale is the largest entry met so far, including this column, so the zero-sum
            // check allows for rounding relative to the size of the summed values.
            scale = std::max(scale, std::fabs(a[e][col]));
            EXPECT_NEAR(a[e][col], b[e][col], 1e-12 * std::fabs(b[e][col]) + 1e-12);
        }
        EXPECT_NEAR(sum, 0.0, 1e-12 * scale);
    }
}

TEST(EEGSpheres, DipolesAtTheCentreOrOutsideAreClamped)
{
    const double centre[3] = {0.001, 0.002, 0.003};
    anEEGSensorConfiguration_c sensors = electrodesAround(centre, 0.09, 16, 5);
    Model m{vec({0.09, 0.085, 0.08, 0.07}), vec({centre[0], centre[1], centre[2]}), vec({0.33, 0.01, 0.3, 0.33})};
    DV_SIM_SimulatorEEGSpheres_c sim(sensors, m.radii, m.centre, m.sigma);
    struct Case {
        const char* what;
        std::vector<double> dipole;
        std::vector<double> equivalent;
    };
    // A dipole at the centre has no radial direction and must act like one 1e-10 above it. The
    // outside dipole is 0.1 away in direction (0.6, 0, 0.8), beyond the inner radius 0.07, and
    // must act like one at 0.9999 * 0.07 = 0.069993 on the same ray.
    const Case cases[] = {
        {"at the centre", {centre[0], centre[1], centre[2]}, {centre[0], centre[1], centre[2] + 1e-10}},
        {"outside the inner sphere", {centre[0] + 0.06, centre[1], centre[2] + 0.08},
         {centre[0] + 0.9999 * 0.07 * 0.6, centre[1], centre[2] + 0.9999 * 0.07 * 0.8}},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> a, b;
        sim.computeGainMatrix(1, columns({c.dipole}), CON_Matrix_t<double>(), a);
        sim.computeGainMatrix(1, columns({c.equivalent}), CON_Matrix_t<double>(), b);
        for (int e = 0; e < 16; ++e)
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(std::isfinite(a[e][k])) << c.what;
                EXPECT_NEAR(a[e][k], b[e][k], 1e-9 * std::fabs(b[e][k]) + 1e-9) << c.what;
            }
    }
}

TEST(EEGSpheres, DirectionsCombineTheAxisColumnsLinearly)
{
    const double centre[3] = {0, 0, 0};
    anEEGSensorConfiguration_c sensors = electrodesAround(centre, 0.1, 10, 9);
    Model m{vec({0.1, 0.09, 0.085}), vec({0, 0, 0}), vec({0.33, 0.0042, 0.33})};
    DV_SIM_SimulatorEEGSpheres_c sim(sensors, m.radii, m.centre, m.sigma);
    const CON_Matrix_t<double> dipoles = columns({{0.01, 0.02, 0.03}, {-0.02, 0.0, 0.05}});
    CON_Matrix_t<double> axes, one, each, wide;
    sim.computeGainMatrix(2, dipoles, CON_Matrix_t<double>(), axes);
    // One column of three rows applies the same direction to both dipoles. Six rows hold two
    // directions per dipole, stacked three by three, with a column for each dipole.
    CON_Matrix_t<double> q(3, 1, 0.0), perDipole(6, 2, 0.0);
    const double d0[3] = {1, -2, 0.5}, d1[3] = {0, 3, 1};
    for (int c = 0; c < 3; ++c) {
        // The factor 2 shows that directions are not normalised: the gain must double with them.
        q[c][0] = 2 * d0[c];
        perDipole[c][0] = d0[c];
        perDipole[c][1] = d1[c];
        // The second pair of directions swaps d0 and d1 between the dipoles, so mixing up
        // direction and dipole indices would show in the comparison.
        perDipole[3 + c][0] = d1[c];
        perDipole[3 + c][1] = d0[c];
    }
    sim.computeGainMatrix(2, dipoles, q, one);
    sim.computeGainMatrix(2, dipoles, perDipole, each);
    sim.computeGainMatrix(1, dipoles, perDipole, wide); // more columns than dipoles
    ASSERT_EQ(one.length(), 2u);
    ASSERT_EQ(each.length(), 4u);
    for (int e = 0; e < 10; ++e) {
        for (int j = 0; j < 2; ++j) {
            double viaAxes0 = 0, viaAxes1 = 0, doubled = 0;
            const double* first = j == 0 ? d0 : d1;
            const double* second = j == 0 ? d1 : d0;
            for (int k = 0; k < 3; ++k) {
                doubled += 2 * d0[k] * axes[e][k * 2 + j];
                viaAxes0 += first[k] * axes[e][k * 2 + j];
                viaAxes1 += second[k] * axes[e][k * 2 + j];
            }
            // The tolerance follows the sizes of the axis entries, not their sum, which may nearly
            // cancel. The factor 4 below covers the largest weight used, 2 * 2.
            const double tol = 1e-12 * (std::fabs(axes[e][j]) + std::fabs(axes[e][2 + j]) + std::fabs(axes[e][4 + j]));
            EXPECT_NEAR(one[e][j], doubled, 4 * tol);
            EXPECT_NEAR(each[e][j], viaAxes0, 4 * tol);
            EXPECT_NEAR(each[e][2 + j], viaAxes1, 4 * tol);
        }
        EXPECT_EQ(wide[e][0], 0.0);
        EXPECT_EQ(wide[e][1], 0.0);
    }
    // Four rows are not a multiple of three, so no directions can be read from them. The gain
    // starts as 3 by 3 to prove that it is emptied.
    CON_Matrix_t<double> four(4, 1, 1.0), gain(3, 3, 1.0);
    sim.computeGainMatrix(2, dipoles, four, gain);
    EXPECT_EQ(gain.length(), 0u);
}

TEST(EEGSpheres, ParametersNameTheShellsAndWriteTheCallersConductivities)
{
    anEEGSensorConfiguration_c sensors;
    Model m{vec({0.09, 0.085, 0.08}), vec({0, 0, 0}), vec({0.33, 0.0042, 0.3})};
    DV_SIM_SimulatorEEGSpheres_c sim(sensors, m.radii, m.centre, m.sigma);
    ASSERT_EQ(sim.getNumberofParameters(), 3);
    for (int i = 0; i < 3; ++i) {
        std::string name, unit;
        double value, deviant, minimum, maximum;
        sim.ParameterNgetName(i, name);
        sim.ParameterNgetUnit(i, unit);
        sim.ParameterNgetValue(i, value);
        sim.ParameterNgetDeviant(i, deviant);
        sim.ParameterNgetMinimum(i, minimum);
        sim.ParameterNgetMaximum(i, maximum);
        EXPECT_EQ(name, "Conductivity Sphere: " + std::to_string(i));
        EXPECT_EQ(unit, "S/m");
        EXPECT_EQ(value, m.sigma[i]);
        EXPECT_DOUBLE_EQ(deviant, 0.9 * m.sigma[i]);
        EXPECT_EQ(minimum, 0.0);
        EXPECT_EQ(maximum, 1e36);
    }
    std::string skull = "Conductivity Sphere: 1";
    // Setting a parameter by name must reach the caller's own vector, not just a copy inside the
    // simulator.
    EXPECT_TRUE(sim.ParameterNsetValue(skull, 0.0125));
    EXPECT_EQ(m.sigma[1], 0.0125);
    // The deviant is still that of the original value: 0.9 * 0.33 = 0.297.
    EXPECT_TRUE(sim.ParameterNsetToDeviant(0));
    EXPECT_DOUBLE_EQ(m.sigma[0], 0.297);

    // A conductivity vector shortened below the parameters: the extra parameter is skipped.
    CON_Vector_t<double> two = vec({0.2, 0.1});
    EXPECT_TRUE(sim.setConductivities(two));
    // Setting one parameter writes the others back too: sigma[1] was 0.1 after setConductivities
    // and returns to the stored 0.0125. Parameter 2 has no entry left to write to, yet the call
    // succeeds.
    EXPECT_TRUE(sim.ParameterNsetValue(2, 5.0));
    EXPECT_EQ(m.sigma.length(), 2u);
    EXPECT_EQ(m.sigma[1], 0.0125);

    // The qualified name runs the base class version without virtual dispatch. Index 3 is one past
    // the last parameter and must be refused.
    EXPECT_FALSE(sim.DV_SIM_AbstractSimulatorEEGMEG_c::ParameterNsetValue(3, 1.0));
    EXPECT_EQ(sim.getNumberofSpheres(), 3);
}

TEST(EEGSpheres, GettersAndSettersCheckTheLengths)
{
    anEEGSensorConfiguration_c sensors;
    Model m{vec({0.09, 0.085, 0.08}), vec({1, 2, 3}), vec({0.33, 0.0042, 0.3})};
    DV_SIM_SimulatorEEGSpheres_c sim(sensors, m.radii, m.centre, m.sigma);
    struct Case {
        std::vector<double> values;
        bool accepted;
    };
    // Radii and conductivities accept one to four entries, the centre exactly three. The refused
    // vectors come first, while the model still has its original three radii.
    const Case cases[] = {{{}, false}, {{1, 2, 3, 4, 5}, false}, {{3}, true}, {{3, 2, 1}, true}, {{4, 3, 2, 1}, true}};
    for (const Case& c : cases) {
        CON_Vector_t<double> v = vec(c.values), out;
        CON_Vector_t<double> before = m.radii;
        EXPECT_EQ(sim.setRadii(v), c.accepted);
        EXPECT_EQ(sim.setConductivities(v), c.accepted);
        EXPECT_TRUE(sim.getRadii(out));
        EXPECT_EQ(out.length(), c.accepted ? c.values.size() : before.length());
        const bool centre = c.values.size() == 3;
        EXPECT_EQ(sim.setCenter(v), centre);
        EXPECT_TRUE(sim.getCenter(out));
        EXPECT_EQ(out.length(), 3u);
    }
    CON_Vector_t<double> empty, out;
    // Construction accepts vectors of unusable length; the getters then report them by returning
    // false.
    Model bad{empty, vec({0, 0}), empty};
    DV_SIM_SimulatorEEGSpheres_c invalid(sensors, bad.radii, bad.centre, bad.sigma);
    EXPECT_FALSE(invalid.getRadii(out));
    EXPECT_FALSE(invalid.getConductivities(out));
    EXPECT_FALSE(invalid.getCenter(out));
}

TEST(EEGSpheres, ModelsThatCannotBeEvaluatedAreReported)
{
    const double centre[3] = {0, 0, 0};
    anEEGSensorConfiguration_c sensors = electrodesAround(centre, 0.09, 4, 1);
    struct Case {
        const char* what;
        std::vector<double> radii, centre, sigma;
    };
    const Case cases[] = {
        {"no radii", {}, {0, 0, 0}, {0.33}},
        {"five radii", {5, 4, 3, 2, 1}, {0, 0, 0}, {0.33}},
        {"growing radii", {0.08, 0.09}, {0, 0, 0}, {0.33}},
        {"no conductivity", {0.09}, {0, 0, 0}, {}},
        {"zero conductivity", {0.09}, {0, 0, 0}, {0.0}},
        {"two-entry centre", {0.09}, {0, 0}, {0.33}},
    };
    for (const Case& c : cases) {
        Model m{vec(c.radii), vec(c.centre), vec(c.sigma)};
        DV_SIM_SimulatorEEGSpheres_c sim(sensors, m.radii, m.centre, m.sigma);
        EXPECT_FALSE(sim.isValidSimulator()) << c.what;
        // A gain that starts filled shows that a failed call empties it and leaves no stale values
        // for the caller.
        CON_Matrix_t<double> gain(2, 2, 1.0);
        EXPECT_THROW(sim.computeGainMatrix(1, columns({{0, 0, 0.01}}), CON_Matrix_t<double>(), gain), Error)
            << c.what;
        EXPECT_EQ(gain.height(), 0u) << c.what;
    }
    // An electrode at the centre has no direction to the sphere.
    anEEGSensorConfiguration_c withCentre = sensors;
    // Projection divides by the electrode's distance from the centre, which is zero here, so the
    // error appears when the gain is computed.
    withCentre.addEEGElectrode("C", vec({0, 0, 0}));
    Model m{vec({0.09}), vec({0, 0, 0}), vec({0.33})};
    DV_SIM_SimulatorEEGSpheres_c sim(withCentre, m.radii, m.centre, m.sigma);
    CON_Matrix_t<double> gain;
    EXPECT_THROW(sim.computeGainMatrix(1, columns({{0, 0, 0.01}}), CON_Matrix_t<double>(), gain), Error);
    EXPECT_EQ(gain.height(), 0u);
}

TEST(EEGSpheres, AssociatedLegendreFunctions)
{
    struct Case {
        int l, m;
        double x, expected;
    };
    const double x = 0.5, root = std::sqrt(0.75);
    // The first three cases have m above l, x beyond 1 and negative m, which yield zero. The odd
    // orders carry the sign factor (-1)^m, so P(1,1) at 0.5 is -0.866, while P(3,2) is 15 * 0.5 *
    // 0.75 = 5.625. The last case checks a negative x.
    const Case cases[] = {
        {2, 3, 0.5, 0.0}, {1, 0, 1.5, 0.0}, {1, -1, 0.5, 0.0},
        {0, 0, x, 1.0}, {1, 0, x, x}, {3, 0, x, (5 * x * x * x - 3 * x) / 2},
        {1, 1, x, -root}, {2, 1, x, -3 * x * root}, {2, 2, x, 3 * (1 - x * x)},
        {3, 2, x, 15 * x * (1 - x * x)}, {4, 1, -0.3, -2.5 * (7 * -0.027 - 3 * -0.3) * std::sqrt(1 - 0.09)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DV_SIM_SimulatorEEGSpheres_c::plgndr(c.l, c.m, c.x), c.expected, 1e-14)
            << c.l << " " << c.m << " " << c.x;
}
