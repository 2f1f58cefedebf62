// The simulators compute the gain of many dipoles in blocks on worker threads: the columns
// of a block gain equal those of each dipole asked for alone, whatever the thread count, and
// a failure inside a worker's block reaches the caller with the gain left empty.
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGBEM_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"
#include "dorvane_toolbox/simulator/bem/tests/MEGTestSupport.h"
#include "toolbox/container/CON_MatrixProduct.h"
#include "toolbox/utilities/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

/// 150 dipoles (blocks of 64, 64 and 22) at depths 0.2 to 0.8 of the unit sphere.
constexpr int dipoleCount = 150;
CON_Matrix_t<double> dipoles()
{
    CON_Matrix_t<double> p(3, dipoleCount, 0.0);
    for (int i = 0; i < dipoleCount; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / dipoleCount, r = std::sqrt(1.0 - z * z), a = 2.4 * i;
        const double depth = 0.2 + 0.6 * i / dipoleCount;
        p[0][i] = depth * r * std::cos(a), p[1][i] = depth * r * std::sin(a), p[2][i] = depth * z;
    }
    return p;
}

/// Unit points spread over the upper part of a sphere of the given radius.
std::vector<V3> spread(int count, double radius)
{
    std::vector<V3> out;
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - 1.3 * (i + 0.5) / count, r = std::sqrt(1.0 - z * z), a = 2.4 * i;
        out.push_back({radius * r * std::cos(a), radius * r * std::sin(a), radius * z});
    }
    return out;
}

CON_Vector_t<double> v3(const V3& v) { return vec({v[0], v[1], v[2]}); }

/// The gain of all dipoles on the given thread count.
CON_Matrix_t<double> gainOnThreads(DV_SIM_AbstractSimulatorEEGMEG_c& sim, const CON_Matrix_t<double>& positions,
                                   const CON_Matrix_t<double>& directions, unsigned threads)
{
    con_set_kernel_threads(threads);
    CON_Matrix_t<double> gain;
    sim.computeGainMatrix(int(positions.length()), positions, directions, gain);
    con_set_kernel_threads(0);
    return gain;
}

/// The same gain from one dipole at a time.
CON_Matrix_t<double> gainDipoleByDipole(DV_SIM_AbstractSimulatorEEGMEG_c& sim, const CON_Matrix_t<double>& positions,
                                        const CON_Matrix_t<double>& directions)
{
    const int n = int(positions.length());
    const int D = directions.height() ? int(directions.height()) / 3 : 3;
    CON_Matrix_t<double> gain;
    for (int i = 0; i < n; ++i) {
        CON_Matrix_t<double> one(3, 1, 0.0), direction(directions.height(), 1, 0.0), column;
        for (int c = 0; c < 3; ++c) one[c][0] = positions[c][i];
        for (unsigned r = 0; r < directions.height(); ++r) direction[int(r)][0] = directions[int(r)][i];
        sim.computeGainMatrix(1, one, directions.height() ? direction : CON_Matrix_t<double>(), column);
        if (i == 0) gain = CON_Matrix_t<double>(column.height(), D * n, 0.0);
        for (unsigned s = 0; s < column.height(); ++s)
            for (int k = 0; k < D; ++k) gain[int(s)][k * n + i] = column[int(s)][k];
    }
    return gain;
}

/// Three shells of 42 vertices, radii 1, 0.92, 0.87.
struct Shells {
    Shells() : unit(readIcosphere(42)), generator(shells(unit, {1.0, 0.92, 0.87})) {}
    Icosphere unit;
    SurfaceGenerator generator;
};

} // namespace

TEST(GainBlocks, EqualTheDipolesAskedForAloneOnOneOrThreeThreads)
{
    const CON_Matrix_t<double> positions = dipoles();
    CON_Matrix_t<double> twoDirections(6, dipoleCount, 0.0);
    for (int i = 0; i < dipoleCount; ++i)
        for (int r = 0; r < 6; ++r) twoDirections[r][i] = std::sin(0.3 * i + 1.7 * r);

    // EEG BEM with its computed system matrix, electrodes off the vertices.
    Shells bem;
    anEEGSensorConfiguration_c electrodes;
    for (const V3& p : spread(12, 1.02)) electrodes.addEEGElectrode("E", v3(p));
    CON_Vector_t<float> sigma(3, 0.33f);
    sigma[1] = 0.0042f;
    CON_Matrix_t<float> single;
    ASSERT_TRUE(singleSystemMatrix(bem.generator, sigma, single));
    DV_SIM_SimulatorEEGBEM_c eegBem(electrodes, bem.generator);
    eegBem.setSystemMatrix(single);
    ASSERT_TRUE(eegBem.isValidSimulator());

    // MEG BEM with an arbitrary coefficient matrix of the right shape.
    PointCoils coils;
    for (const V3& p : spread(10, 1.2)) {
        coils.points.push_back(p);
        coils.normals.push_back({p[0] / 1.2, p[1] / 1.2, p[2] / 1.2});
        coils.areas.push_back(1.0);
        coils.windings.push_back(1);
        coils.weber.push_back(1.0);
    }
    coils.correction = CON_Matrix_t<double>(10, 10, 0.0);
    for (int k = 0; k < 10; ++k) coils.correction[k][k] = 1.0;
    anMEGSensorConfiguration_c magnetometers = coils.build();
    CON_Vector_t<float> conductivities(3, 0.33f);
    DV_SIM_SimulatorMEGBEM_c megBem(magnetometers, bem.generator, conductivities);
    CON_Matrix_t<double> coefficients(10, 126, 0.0);
    for (int k = 0; k < 10; ++k)
        for (int g = 0; g < 126; ++g) coefficients[k][g] = std::sin(0.1 * k * g + g);
    megBem.setSystemMatrix(coefficients);
    ASSERT_TRUE(megBem.isValidSimulator());

    // The sphere models.
    CON_Vector_t<double> radii = vec({1.0, 0.92, 0.87}), centre = vec({0.0, 0.0, 0.0}),
                         shellSigmas = vec({0.33, 0.0042, 0.33});
    DV_SIM_SimulatorEEGSpheres_c eegSphere(electrodes, radii, centre, shellSigmas);
    DV_SIM_SimulatorMEGSpheres_c megSphere(magnetometers, centre);

    const struct {
        const char* name;
        DV_SIM_AbstractSimulatorEEGMEG_c& sim;
        double tolerance;  // the BEM products sum in another order for one dipole than for 64
    } simulators[] = {{"EEG BEM", eegBem, 1e-13},
                      {"MEG BEM", megBem, 1e-13},
                      {"EEG sphere", eegSphere, 0.0},
                      {"MEG sphere", megSphere, 0.0}};
    const CON_Matrix_t<double> axes;
    const struct {
        const char* name;
        const CON_Matrix_t<double>& directions;
    } requests[] = {{"the axes", axes}, {"two directions", twoDirections}};
    for (const auto& s : simulators)
        for (const auto& r : requests) {
            const CON_Matrix_t<double> alone = gainDipoleByDipole(s.sim, positions, r.directions);
            const CON_Matrix_t<double> serial = gainOnThreads(s.sim, positions, r.directions, 1);
            const CON_Matrix_t<double> threaded = gainOnThreads(s.sim, positions, r.directions, 3);
            EXPECT_LE(largestColumnError(serial, alone), s.tolerance) << s.name << ", " << r.name;
            EXPECT_EQ(largestColumnError(threaded, serial), 0.0) << s.name << ", " << r.name;
        }
}

TEST(GainBlocks, AFailureInAWorkersBlockReachesTheCallerWithTheGainEmpty)
{
    // An integration point on dipole 140, in the third block.
    const CON_Matrix_t<double> positions = dipoles();
    PointCoils coils;
    for (const V3& p : spread(6, 1.2)) {
        coils.points.push_back(p);
        coils.normals.push_back({0.0, 0.0, 1.0});
        coils.areas.push_back(1.0);
        coils.windings.push_back(1);
        coils.weber.push_back(1.0);
    }
    coils.points[4] = {positions[0][140], positions[1][140], positions[2][140]};
    anMEGSensorConfiguration_c magnetometers = coils.build();
    CON_Vector_t<double> centre = vec({0.0, 0.0, 0.0});
    DV_SIM_SimulatorMEGSpheres_c sim(magnetometers, centre);
    for (unsigned threads : {1u, 3u}) {
        con_set_kernel_threads(threads);
        CON_Matrix_t<double> gain(2, 2, 1.0);
        try {
            sim.computeGainMatrix(dipoleCount, positions, CON_Matrix_t<double>(), gain);
            ADD_FAILURE() << "no error on " << threads << " threads";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 17u) << threads;
        }
        EXPECT_EQ(gain.height(), 0u) << threads;
        con_set_kernel_threads(0);
    }
}
