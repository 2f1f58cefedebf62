// Simulates and fits single rotating dipoles on a sphere model, for the comparison with mne
// (compare_dipole_fit_with_mne.py writes the input and reads the output).
//
//   dipole_fit_compare INPUT OUTPUT
//
// INPUT, whitespace-separated:
//   EEG R1 R2 R3 S1 S2 S3      three shells, radii (m, outermost first) and conductivities
//   | MEG                      point magnetometers around a sphere centred at the origin
//   C, then C sensors          EEG: x y z; MEG: x y z nx ny nz
//   N, then N dipoles          x y z qx qy qz
//   S, then S noise levels     standard deviation of the noise over the signal's RMS
//   RMS                        the signal's root-mean-square over the channels
//   S x N rows of C values     standard-normal noise per level and dipole
// OUTPUT, one line per level and dipole: level, dipole, fitted x y z, seconds of the fit,
// then the C data values that were fitted.
//
// Every fit is the rotating-dipole Marquardt fit from the standard initial guess without a
// search volume, with the least-squares criterion and a truncated-SVD moment estimate.
#include "testsupport/DipoleFitRig.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGSpheres_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGSpheres_c.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

CON_Vector_t<double> values(std::istream& in, int count)
{
    CON_Vector_t<double> v(count, 0.0);
    for (int i = 0; i < count; ++i) in >> v[i];
    return v;
}

/// The fitted position of one rotating dipole.
void fitDipole(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const CON_Matrix_t<double>& data, double fitted[3])
{
    diptest::RotatingFit rotating(simulator, data, 1);
    rotating.fit.run();
    CON_Matrix_t<double> result;
    rotating.fit.getResult(result);
    for (int k = 0; k < 3; ++k) fitted[k] = result[k][0];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: dipole_fit_compare INPUT OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    std::string modality;
    in >> modality;
    CON_Vector_t<double> radii, sigmas, centre(3, 0.0);
    if (modality == "EEG") {
        radii = values(in, 3);
        sigmas = values(in, 3);
    } else if (modality != "MEG") {
        std::cerr << "dipole_fit_compare: the first word must be EEG or MEG\n";
        return 2;
    }
    int C = 0, N = 0, S = 0;
    in >> C;
    std::vector<std::array<double, 3>> sensorPositions(C), sensorNormals(C);
    for (int c = 0; c < C; ++c) {
        for (double& v : sensorPositions[c]) in >> v;
        if (modality == "MEG")
            for (double& v : sensorNormals[c]) in >> v;
    }
    in >> N;
    std::vector<std::vector<double>> dipoles(N, std::vector<double>(6));
    for (auto& row : dipoles)
        for (double& v : row) in >> v;
    in >> S;
    const CON_Vector_t<double> levels = values(in, S);
    double rms = 0.0;
    in >> rms;
    if (!in || C <= 0 || N <= 0 || S <= 0) {
        std::cerr << "dipole_fit_compare: cannot read " << argv[1] << "\n";
        return 1;
    }

    anEEGSensorConfiguration_c electrodes;
    anMEGSensorConfiguration_c magnetometers;
    std::unique_ptr<DV_SIM_AbstractSimulatorEEGMEG_c> simulator;
    if (modality == "EEG") {
        for (int e = 0; e < C; ++e) {
            CON_Vector_t<double> p(3, 0.0);
            for (int k = 0; k < 3; ++k) p[k] = sensorPositions[e][k];
            electrodes.addEEGElectrode("E" + std::to_string(e), p);
        }
        simulator = std::make_unique<DV_SIM_SimulatorEEGSpheres_c>(electrodes, radii, centre, sigmas);
    } else {
        diptest::setPointMagnetometers(magnetometers, sensorPositions, sensorNormals);
        simulator = std::make_unique<DV_SIM_SimulatorMEGSpheres_c>(magnetometers, centre);
    }

    // Noiseless data of every dipole, scaled to the requested RMS.
    std::vector<std::vector<double>> clean(N, std::vector<double>(C));
    for (int d = 0; d < N; ++d) {
        CON_Matrix_t<double> position(3, 1, 0.0), direction(3, 1, 0.0), gain;
        for (int k = 0; k < 3; ++k) {
            position[k][0] = dipoles[d][k];
            direction[k][0] = dipoles[d][3 + k];
        }
        simulator->computeGainMatrix(1, position, direction, gain);
        double power = 0.0;
        for (int c = 0; c < C; ++c) power += gain[c][0] * gain[c][0];
        const double scale = rms / std::sqrt(power / C);
        for (int c = 0; c < C; ++c) clean[d][c] = gain[c][0] * scale;
    }

    std::ofstream out(argv[2]);
    out.precision(17);
    for (int s = 0; s < S; ++s)
        for (int d = 0; d < N; ++d) {
            CON_Matrix_t<double> data(C, 1, 0.0);
            for (int c = 0; c < C; ++c) {
                double noise = 0.0;
                in >> noise;
                data[c][0] = clean[d][c] + levels[s] * rms * noise;
            }
            double fitted[3];
            const auto start = std::chrono::steady_clock::now();
            fitDipole(*simulator, data, fitted);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            out << s << " " << d << " " << fitted[0] << " " << fitted[1] << " " << fitted[2] << " " << seconds;
            for (int c = 0; c < C; ++c) out << " " << data[c][0];
            out << "\n";
        }
    if (!in || !out) {
        std::cerr << "dipole_fit_compare: input ended early or the output could not be written\n";
        return 1;
    }
    return 0;
}
