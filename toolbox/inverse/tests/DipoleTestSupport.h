// Heads and data of the dipole-fit tests: a three-shell EEG sphere with 64 electrodes, a
// helmet of radial point magnetometers over the MEG sphere, dipole data and noise.
#ifndef INVERSE_TESTS_DIPOLETESTSUPPORT_H
#define INVERSE_TESTS_DIPOLETESTSUPPORT_H

#include "testsupport/DipoleFitRig.h"
#include "toolbox/inverse/tests/LinearTestSupport.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleFixed_c.h"
#include "toolbox/inverse/DV_GOA_GoalFunctionDipoleRotating_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"

#include <array>
#include <cmath>
#include <memory>
#include <random>

namespace diptest {

using lintest::matrix;
using lintest::vector;
constexpr double kPi = 3.14159265358979323846;

/// `count` points spread evenly (a Fibonacci lattice) over the part of a sphere of radius
/// `radius` around the origin above the height -0.3·radius.
inline std::vector<std::array<double, 3>> capPoints(int count, double radius)
{
    std::vector<std::array<double, 3>> points;
    const double golden = kPi * (3.0 - std::sqrt(5.0)), zLow = -0.3;
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - (1.0 - zLow) * (i + 0.5) / count, r = std::sqrt(1.0 - z * z);
        points.push_back({radius * r * std::cos(golden * i), radius * r * std::sin(golden * i), radius * z});
    }
    return points;
}

/// Three shells (scalp 0.09, skull 0.085, brain 0.08 m; 0.33, 0.0042, 0.33 S/m) around the
/// origin with `electrodes` electrodes on the scalp.
struct EEGHead {
    explicit EEGHead(int electrodes = 64)
        : radii(vector({0.09, 0.085, 0.08})), centre(vector({0.0, 0.0, 0.0})), sigma(vector({0.33, 0.0042, 0.33}))
    {
        int e = 0;
        for (const auto& p : capPoints(electrodes, 0.09))
            sensors.addEEGElectrode("E" + std::to_string(e++), vector({p[0], p[1], p[2]}));
        simulator = std::make_unique<DV_SIM_SimulatorEEGSpheres_c>(sensors, radii, centre, sigma);
    }
    anEEGSensorConfiguration_c sensors;
    CON_Vector_t<double> radii, centre, sigma;
    std::unique_ptr<DV_SIM_SimulatorEEGSpheres_c> simulator;
};

/// Radial point magnetometers at 0.12 m around the sphere centre (0, 0, 0).
struct MEGHead {
    explicit MEGHead(int channels = 60) : centre(vector({0.0, 0.0, 0.0}))
    {
        setPointMagnetometers(sensors, capPoints(channels, 0.12), capPoints(channels, 1.0));
        simulator = std::make_unique<DV_SIM_SimulatorMEGSpheres_c>(sensors, centre);
    }
    anMEGSensorConfiguration_c sensors;
    CON_Vector_t<double> centre;
    std::unique_ptr<DV_SIM_SimulatorMEGSpheres_c> simulator;
};

/// channels x samples data of dipoles (positions 3 x n, moments 3 x n) whose amplitudes
/// follow amplitude(t) per sample.
inline CON_Matrix_t<double> dipoleData(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const CON_Matrix_t<double>& positions,
                                       const CON_Matrix_t<double>& moments, const std::vector<double>& amplitudes)
{
    const int n = static_cast<int>(positions.length());
    CON_Matrix_t<double> gain, noDirections;
    simulator.computeGainMatrix(n, positions, noDirections, gain);
    const int channels = static_cast<int>(gain.height()), samples = static_cast<int>(amplitudes.size());
    CON_Matrix_t<double> data(channels, samples, 0.0);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < samples; ++t)
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) data[c][t] += gain[c][k * n + i] * moments[k][i] * amplitudes[t];
    return data;
}

/// channels x samples data of dipoles (positions 3 x n, moments 3 x n) with a time course
/// of their own each: dipole i has amplitude courses[i][t] at sample t.
inline CON_Matrix_t<double> dipoleCourseData(DV_SIM_AbstractSimulatorEEGMEG_c& simulator,
                                             const CON_Matrix_t<double>& positions, const CON_Matrix_t<double>& moments,
                                             const std::vector<std::vector<double>>& courses)
{
    const int n = static_cast<int>(positions.length());
    CON_Matrix_t<double> gain, noDirections;
    simulator.computeGainMatrix(n, positions, noDirections, gain);
    const int channels = static_cast<int>(gain.height()), samples = static_cast<int>(courses.at(0).size());
    CON_Matrix_t<double> data(channels, samples, 0.0);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < samples; ++t)
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 3; ++k) data[c][t] += gain[c][k * n + i] * moments[k][i] * courses.at(i)[t];
    return data;
}

/// A Marquardt fit of fixed dipoles (default settings and stop criteria) to the goal's data
/// from start positions (3 x n) and orientation angles (2 x n); false without a result.
inline bool fitFixedDipoles(DV_GOA_GoalFunctionDipoleFixed_c& goal, const CON_Matrix_t<double>& positions,
                            const CON_Matrix_t<double>& angles, CON_Matrix_t<double>& result)
{
    DV_OPT_OptimizerMarquardt_c optimizer(goal);
    DV_INI_InitialGuessStandard_c guess;
    CON_Matrix_t<double> starts(positions), startAngles(angles);
    guess.setInitialGuessPositions(starts);
    guess.setInitialGuessDirections(startAngles);
    int dipoles = static_cast<int>(positions.length());
    DV_INV_AnalyzerInverseDipoleFit_c fit(dipoles, guess, optimizer);
    fit.run();
    return fit.getResult(result);
}

/// Adds Gaussian noise of standard deviation `level` x the root-mean-square of the data.
inline void addNoise(CON_Matrix_t<double>& data, double level, std::mt19937& rng)
{
    double power = 0.0;
    for (unsigned c = 0; c < data.height(); ++c)
        for (unsigned t = 0; t < data.length(); ++t) power += data[int(c)][int(t)] * data[int(c)][int(t)];
    const double rms = std::sqrt(power / (data.height() * data.length()));
    std::normal_distribution<double> gauss(0.0, level * rms);
    for (unsigned c = 0; c < data.height(); ++c)
        for (unsigned t = 0; t < data.length(); ++t) data[int(c)][int(t)] += gauss(rng);
}

inline double distance(const CON_Matrix_t<double>& a, int ca, const CON_Matrix_t<double>& b, int cb)
{
    double sum = 0.0;
    for (int k = 0; k < 3; ++k) sum += (a[k][ca] - b[k][cb]) * (a[k][ca] - b[k][cb]);
    return std::sqrt(sum);
}

}  // namespace diptest

#endif
