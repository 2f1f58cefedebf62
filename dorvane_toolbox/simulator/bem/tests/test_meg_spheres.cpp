/*
 * Compares the MEG gain of a spherical conductor with values obtained in other ways: the Sarvas
 * formula, a stored reference table and the primary-current field seen by radial sensors. A test
 * describes its coils, turns them into a sensor configuration, passes that and a centre to the
 * simulator and checks the gain matrix, channels by rows. The simulator follows later changes to
 * the sensor and centre objects it was given, so both must outlive it. Further tests pin down what
 * happens with singular geometry and with sizes that do not fit.
 */
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"
#include "toolbox/utilities/Error.h"
#include "dorvane_toolbox/simulator/bem/tests/MEGTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

/// Channels on a helmet of radius 0.12 around the origin with random normals.
PointCoils helmet(int count, bool radialNormals, unsigned seed)
{
    // The same seed and arguments reproduce the same set, on which tests rely when they rebuild
    // it.
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss;
    PointCoils pc;
    for (int i = 0; i < count; ++i) {
        // The added 0.2 keeps z positive, so the points stay in the upper half and l cannot be
        // zero.
        V3 d = {gauss(rng), gauss(rng), std::fabs(gauss(rng)) + 0.2};
        const double l = std::sqrt(dot(d, d));
        V3 p = {0.12 * d[0] / l, 0.12 * d[1] / l, 0.12 * d[2] / l};
        // Random normals draw three more numbers per channel, so the two modes give different
        // positions after the first channel even with the same seed.
        V3 n = radialNormals ? V3{d[0] / l, d[1] / l, d[2] / l} : V3{gauss(rng), gauss(rng), gauss(rng)};
        const double nl = std::sqrt(dot(n, n));
        pc.points.push_back(p);
        pc.normals.push_back({n[0] / nl, n[1] / nl, n[2] / nl});
        pc.areas.push_back(1.0);
        pc.windings.push_back(1);
        pc.weber.push_back(1.0);
    }
    return pc;
}

/// The gain expected of C channels and the given dipoles, three axes each, with
/// field(channel, dipole position, moment) giving one entry.
template <class Field>
std::vector<std::vector<double>> expectedGain(int C, const std::vector<std::vector<double>>& dipoles, Field field)
{
    const int n = int(dipoles.size());
    std::vector<std::vector<double>> expected(C, std::vector<double>(3 * n));
    for (int ch = 0; ch < C; ++ch)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < 3; ++k) {
                V3 q = {0, 0, 0};
                q[k] = 1;
                // Columns are grouped by axis, then by dipole: with n = 6, the y axis of dipole 2
                // is column 1 * 6 + 2 = 8.
                expected[ch][k * n + j] = field(ch, V3{dipoles[j][0], dipoles[j][1], dipoles[j][2]}, q);
            }
    return expected;
}

std::vector<std::vector<double>> randomDipoles(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    // x and y stay within 0.05 and z lies between -0.03 and 0.07, so a dipole is at most about
    // 0.0995 from the origin, inside the helmet radius of 0.12.
    std::uniform_real_distribution<double> u(-0.05, 0.05);
    std::vector<std::vector<double>> d;
    for (int j = 0; j < n; ++j) d.push_back({u(rng), u(rng), u(rng) + 0.02});
    return d;
}

} // namespace

TEST(MEGSpheres, PointCoilsMatchTheSarvasFormula)
{
    const V3 centre = {0.001, -0.002, 0.003};
    PointCoils pc = helmet(40, false, 21);
    // Moving the coils along with the centre keeps them at distance 0.12 from it. The expected
    // values subtract the centre again, because the formula assumes a sphere around the origin.
    for (V3& p : pc.points)
        for (int c = 0; c < 3; ++c) p[c] += centre[c];
    // Areas cycle through 1e-4, 2e-4 and 3e-4 and windings through 1 and 2, so a factor that is
    // dropped or taken from the wrong coil shows.
    for (size_t i = 0; i < pc.areas.size(); ++i) {
        pc.areas[i] = 1e-4 * (1 + i % 3);
        pc.windings[i] = 1 + int(i % 2);
    }
    anMEGSensorConfiguration_c sensors = pc.build();
    CON_Vector_t<double> c = vec({centre[0], centre[1], centre[2]});
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, c);
    EXPECT_TRUE(sim.isValidSimulator());
    EXPECT_EQ(sim.getNumberofParameters(), 0);
    EXPECT_FALSE(sim.DoSetParameterValues());
    const auto dipoles = randomDipoles(6, 4);
    CON_Matrix_t<double> gain;
    sim.computeGainMatrix(6, columns(dipoles), CON_Matrix_t<double>(), gain);
    ASSERT_EQ(gain.height(), 40u);
    ASSERT_EQ(gain.length(), 18u);
    const auto expected = expectedGain(40, dipoles, [&](int ch, const V3& p, const V3& q) {
        const V3 B = sarvas(sub(pc.points[ch], centre), sub(p, centre), q);
        return dot(B, pc.normals[ch]) * pc.areas[ch] * pc.windings[ch];
    });
    EXPECT_LT(relativeMaxError(gain, expected), 1e-6);
}

TEST(MEGSpheres, PointMagnetometersMatchMnesSphereForward)
{
    // Rows of the fixture in order: the sphere centre, the channel count C, C rows of position and
    // normal, the dipole count n, n dipole positions, and the expected gain with one row per
    // channel.
    const auto rows = readFixture("mne_meg_sphere.txt");
    const int C = int(rows[1][0]);
    PointCoils pc;
    for (int i = 0; i < C; ++i) {
        const auto& r = rows[2 + i];
        pc.points.push_back({r[0], r[1], r[2]});
        pc.normals.push_back({r[3], r[4], r[5]});
        pc.areas.push_back(1.0);
        pc.windings.push_back(1);
        pc.weber.push_back(1.0);
    }
    const int n = int(rows[2 + C][0]);
    const std::vector<std::vector<double>> dipoles(rows.begin() + 3 + C, rows.begin() + 3 + C + n);
    const std::vector<std::vector<double>> expected(rows.begin() + 3 + C + n, rows.end());
    // Stops at a table of the wrong length before the comparison relies on its rows.
    ASSERT_EQ(int(expected.size()), C);
    anMEGSensorConfiguration_c sensors = pc.build();
    CON_Vector_t<double> centre = vec(rows[0]);
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, centre);
    CON_Matrix_t<double> gain;
    sim.computeGainMatrix(n, columns(dipoles), CON_Matrix_t<double>(), gain);
    EXPECT_LT(relativeMaxError(gain, expected), 1e-6);
}

TEST(MEGSpheres, RadialFieldIsThatOfThePrimaryCurrentAlone)
{
    // Volume currents of a spherical conductor add nothing to the radial field component:
    // B_r = mu0 / (4 pi) (q x (r - r0)) . r / (|r| |r - r0|^3), independent of the Sarvas form.
    PointCoils pc = helmet(30, true, 5);
    anMEGSensorConfiguration_c sensors = pc.build();
    CON_Vector_t<double> c = vec({0, 0, 0});
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, c);
    const auto dipoles = randomDipoles(8, 6);
    CON_Matrix_t<double> gain;
    sim.computeGainMatrix(8, columns(dipoles), CON_Matrix_t<double>(), gain);
    const auto expected = expectedGain(30, dipoles, [&](int ch, const V3& p, const V3& q) {
        const V3 r = pc.points[ch], d = sub(r, p);
        const double dl = std::sqrt(dot(d, d));
        // Dividing by the length of r makes it the unit radial direction, which is also the coil
        // normal here because the sphere is centred at the origin.
        return 1e-7 * dot(cross(q, d), r) / (std::sqrt(dot(r, r)) * dl * dl * dl);
    });
    EXPECT_LT(relativeMaxError(gain, expected), 1e-6);
}

TEST(MEGSpheres, RadialDipolesAndDipolesAtTheCentreGiveZeroColumns)
{
    PointCoils pc = helmet(12, false, 8);
    anMEGSensorConfiguration_c sensors = pc.build();
    CON_Vector_t<double> c = vec({0.001, 0.002, 0.003});
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, c);
    // The first dipole is offset from the centre by (0.02, 0.03, 0.04), the second sits on the
    // centre itself.
    const std::vector<std::vector<double>> positions = {{0.021, 0.032, 0.043}, {0.001, 0.002, 0.003}};
    CON_Matrix_t<double> directions(3, 2, 0.0);
    for (int i = 0; i < 3; ++i) {
        // Three rows mean one direction per dipole, so the gain has two columns. 2.5 times the
        // offset gives (0.05, 0.075, 0.1), parallel to it.
        directions[i][0] = 2.5 * (positions[0][i] - c[i]); // radial
        directions[i][1] = 1.0;
    }
    CON_Matrix_t<double> gain;
    sim.computeGainMatrix(2, columns(positions), directions, gain);
    for (int ch = 0; ch < 12; ++ch) {
        // A field outside a sphere depends on the moment through its cross product with the
        // dipole's offset from the centre. That product vanishes in both cases, and the result
        // must be exactly zero, not merely small.
        EXPECT_EQ(gain[ch][0], 0.0);
        EXPECT_EQ(gain[ch][1], 0.0);
    }
}

TEST(MEGSpheres, CoilsWindingsWeightsFactorsAndCorrectionEnterTheGain)
{
    // Channel 0 = coils 0 and 1 (channel-coil entries +1 and -1, summed with the same
    // sign), channel 1 = coil 2 with two integration points.
    CON_Matrix_t<double> channelCoil(2, 3, 0.0), pos(3, 3, 0.0), nrm(3, 3, 0.0), points(4, 3, 0.0), weights(3, 2, 0.0);
    channelCoil[0][0] = 1;
    channelCoil[0][1] = -1;
    channelCoil[1][2] = 0.25;
    // The points are stored coil after coil and split by counts: rows 0 and 1 belong to coils 0
    // and 1, rows 2 and 3 to coil 2. The coil positions in pos stay zero, and the expected values
    // use only these points.
    const double pts[4][3] = {{0, 0, 0.1}, {0, 0, 0.15}, {0.1, 0.01, 0}, {0.1, -0.01, 0}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) points[i][c] = pts[i][c];
    nrm[0][2] = nrm[1][2] = 1;
    nrm[2][0] = 1;
    weights[0][0] = weights[1][0] = 1;
    // Weights are laid out as coil by point, so the two points of coil 2 share its row.
    weights[2][0] = 0.3;
    weights[2][1] = 0.7;
    CON_Vector_t<double> areas = vec({2e-4, 2e-4, 5e-4}), weber = vec({0.5, 4.0}), none;
    CON_Vector_t<int> windings, counts;
    windings.allocate(3);
    windings[0] = 1;
    // A negative winding does reverse the flux of its coil, unlike the sign of a channel-coil
    // entry.
    windings[1] = -1;
    windings[2] = 3;
    counts.allocate(3);
    counts[0] = counts[1] = 1;
    counts[2] = 2;
    CON_Matrix_t<double> correction(2, 2, 0.0), empty;
    // Row 0 becomes ch0 + 0.5 * ch1 and row 1 becomes 2 * ch1, applied after the Weber factors.
    correction[0][0] = 1;
    correction[0][1] = 0.5;
    correction[1][1] = 2;
    CON_Matrix_t<int> polygons;
    CON_Vector_t<int> polygonCoil;
    anMEGSensorConfiguration_c sensors;
    sensors.setMatrices(channelCoil, correction, pos, nrm, areas, windings, polygons, counts, points, weights, none,
                        empty, weber, empty, polygonCoil);
    CON_Vector_t<double> centre = vec({0, 0, 0});
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, centre);

    const V3 r0 = {0.01, 0.02, 0.03}, q = {0.3, -0.2, 0.5};
    CON_Matrix_t<double> dir(3, 1, 0.0), dir2(3, 1, 0.0);
    for (int c = 0; c < 3; ++c) {
        dir[c][0] = q[c];
        // Twice the moment must give twice the gain, which shows that directions are used at their
        // own length and not normalised.
        dir2[c][0] = 2 * q[c];
    }
    CON_Matrix_t<double> gain, doubled;
    sim.computeGainMatrix(1, columns({{r0[0], r0[1], r0[2]}}), dir, gain);
    sim.computeGainMatrix(1, columns({{r0[0], r0[1], r0[2]}}), dir2, doubled);

    auto flux = [&](int p, const V3& n) { return dot(sarvas({pts[p][0], pts[p][1], pts[p][2]}, r0, q), n); };
    // Each coil contributes flux times area times windings, and the channel sum is divided by its
    // factor: 0.5 for channel 0, 4 for channel 1. The entry 0.25 of coil 2 does not appear.
    const double ch0 = (flux(0, {0, 0, 1}) * 2e-4 * 1 + flux(1, {0, 0, 1}) * 2e-4 * -1) / 0.5;
    const double ch1 = (flux(2, {1, 0, 0}) * 0.3 + flux(3, {1, 0, 0}) * 0.7) * 5e-4 * 3 / 4.0;
    ASSERT_EQ(gain.height(), 2u);
    ASSERT_EQ(gain.length(), 1u);
    EXPECT_NEAR(gain[0][0], ch0 + 0.5 * ch1, 1e-6 * std::fabs(ch0 + 0.5 * ch1));
    EXPECT_NEAR(gain[1][0], 2 * ch1, 1e-6 * std::fabs(ch1));
    EXPECT_DOUBLE_EQ(doubled[0][0], 2 * gain[0][0]);
    EXPECT_DOUBLE_EQ(doubled[1][0], 2 * gain[1][0]);
}

TEST(MEGSpheres, PointsAtTheCentreOrAtADipoleAreReportedNotLeftPartial)
{
    PointCoils pc = helmet(6, false, 2);
    // This set has a coil at the sphere centre. The second is rebuilt from the same seed, which
    // restores coil 4, and has coil 3 on a dipole instead.
    pc.points[4] = {0, 0, 0};
    anMEGSensorConfiguration_c atCentre = pc.build();
    pc = helmet(6, false, 2);
    const std::vector<double> dipole = {0.01, 0.02, 0.03};
    pc.points[3] = {dipole[0], dipole[1], dipole[2]};
    anMEGSensorConfiguration_c atDipole = pc.build();
    for (anMEGSensorConfiguration_c* sensors : {&atCentre, &atDipole}) {
        CON_Vector_t<double> c = vec({0, 0, 0});
        DV_SIM_SimulatorMEGSpheres_c sim(*sensors, c);
        // The gain starts filled, so the zero sizes checked below show that a failed call empties
        // it instead of leaving old or partial values.
        CON_Matrix_t<double> gain(2, 2, 1.0);
        try {
            // The coinciding dipole comes second, so the error must also be caught after a usable
            // dipole.
            sim.computeGainMatrix(2, columns({{0.0, 0.01, 0.02}, dipole}), CON_Matrix_t<double>(), gain);
            ADD_FAILURE() << "no error reported";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 17u);
        }
        EXPECT_EQ(gain.height(), 0u);
        EXPECT_EQ(gain.length(), 0u);
    }
}

TEST(MEGSpheres, SetsWithoutFactorsScaleByOneAndTheCentreIsChecked)
{
    PointCoils pc = helmet(5, false, 13);
    pc.weber.clear();
    anMEGSensorConfiguration_c sensors = pc.build();
    ASSERT_EQ(sensors.m_weber2tesla.length(), 0u);
    CON_Vector_t<double> c = vec({0, 0, 0});
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, c);
    CON_Matrix_t<double> gain;
    sim.computeGainMatrix(1, columns({{0.01, 0.0, 0.02}}), CON_Matrix_t<double>(), gain);
    for (int ch = 0; ch < 5; ++ch) {
        // With a single dipole column 1 is its y axis.
        const V3 B = sarvas(pc.points[ch], {0.01, 0.0, 0.02}, {0, 1, 0});
        // The tolerance follows the length of B, because its component along the normal may be
        // close to zero.
        EXPECT_NEAR(gain[ch][1], dot(B, pc.normals[ch]), 1e-6 * std::sqrt(dot(B, B)));
    }

    CON_Vector_t<double> out, two = vec({1, 2}), three = vec({1, 2, 3});
    EXPECT_TRUE(sim.getCenter(out));
    // A centre needs three elements: two are rejected, and the accepted one is written through to
    // c, the vector given to the constructor.
    EXPECT_FALSE(sim.setCenter(two));
    EXPECT_TRUE(sim.setCenter(three));
    EXPECT_EQ(c[2], 3.0);
    // Construction with a short centre succeeds. The fault shows up as an invalid simulator, a
    // refused getCenter and an error from the gain computation.
    CON_Vector_t<double> shortCentre = vec({0, 0});
    DV_SIM_SimulatorMEGSpheres_c bad(sensors, shortCentre);
    EXPECT_FALSE(bad.isValidSimulator());
    EXPECT_FALSE(bad.getCenter(out));
    EXPECT_THROW(bad.computeGainMatrix(1, columns({{0.01, 0.0, 0.02}}), CON_Matrix_t<double>(), gain), Error);
}

TEST(MEGSpheres, ACorrectionMatrixOfTheWrongWidthIsAMismatch)
{
    PointCoils pc = helmet(2, false, 17);
    anMEGSensorConfiguration_c sensors = pc.build();
    CON_Vector_t<double> c = vec({0, 0, 0});
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, c);
    // Two channels need two columns; only the width is wrong. The matrix is swapped in after the
    // simulator exists, so the check must take place in the gain computation.
    CON_Matrix_t<double> wide(2, 3, 0.0);
    wide[0][0] = wide[1][1] = 1.0;
    sensors.m_correctionMatrix = wide;
    CON_Matrix_t<double> gain;
    try {
        sim.computeGainMatrix(1, columns({{0.01, 0.0, 0.02}}), CON_Matrix_t<double>(), gain);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, 4u);
        EXPECT_EQ(e.What(), "Dimension mismatch!");
    }
}

TEST(MEGSpheres, GainFollowsNewSensorMatricesAndAMovedCentre)
{
    // The gathered integration points are reused between calls: a second set of matrices
    // on the same sensor object, or a moved centre, must give the gain of the new model.
    struct Step {
        unsigned seed;
        V3 centre;
    };
    // The steps repeat a model unchanged, then change only the coils, then only the centre, and
    // finally return to the first model, so stale points from an earlier step would be noticed.
    const Step steps[] = {{21, {0, 0, 0}}, {21, {0, 0, 0}}, {28, {0, 0, 0}}, {28, {0.002, 0, -0.001}}, {21, {0, 0, 0}}};
    anMEGSensorConfiguration_c sensors;
    CON_Vector_t<double> c = vec({0, 0, 0});
    DV_SIM_SimulatorMEGSpheres_c sim(sensors, c);
    const auto dipoles = randomDipoles(2, 9);
    for (const Step& step : steps) {
        // With equal sizes in each step, a change cannot be recognised from the matrix dimensions
        // alone.
        const PointCoils pc = helmet(10, false, step.seed);  // same channel count for every set
        sensors = pc.build();
        // The centre is changed element by element in the vector the simulator was given, without
        // a call to setCenter.
        for (int k = 0; k < 3; ++k) c[k] = step.centre[k];
        CON_Matrix_t<double> gain;
        sim.computeGainMatrix(2, columns(dipoles), CON_Matrix_t<double>(), gain);
        const auto expected = expectedGain(int(pc.points.size()), dipoles, [&](int ch, const V3& p, const V3& q) {
            return dot(sarvas(sub(pc.points[ch], step.centre), sub(p, step.centre), q), pc.normals[ch]);
        });
        ASSERT_EQ(gain.height(), pc.points.size());
        EXPECT_LT(relativeMaxError(gain, expected), 1e-6) << step.seed;
    }
}
