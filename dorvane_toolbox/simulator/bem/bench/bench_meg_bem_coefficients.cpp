// The MEG BEM coefficient matrix of three concentric icospheres and a MEG sensor set: its
// time (coefficients and product with the EEG system matrix) and, for the dipoles of the
// data, the MEG BEM gains on standard error (one line per dipole, one value per channel).
//
// The data come from the file named by MEG_BEM_BENCH_DATA (written by
// compare_meg_bem_with_mne.py), lengths in metres: the unit surface (vertex count, rows
// x y z, triangle count, rows i j k), the three radii, the three conductivities, the channel
// count and per channel its point count and per point x y z nx ny nz weight (one coil of
// area 1 and one winding per channel), then the dipole count and per dipole x y z qx qy qz.
// BEM_THREADS sets the threads of the row fills.
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerMagSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorMEGBEM_c.h"
#include "toolbox/container/CON_MatrixProduct.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

struct Data {
    Points vertices;
    Triangles triangles;
    double radii[3] = {0, 0, 0};
    CON_Vector_t<float> sigma;
    std::vector<std::vector<std::array<double, 7>>> channels;
    std::vector<std::array<double, 6>> dipoles;
};

bool readData(Data& d)
{
    const char* path = std::getenv("MEG_BEM_BENCH_DATA");
    if (!path) return false;
    std::ifstream in(path);
    readSurface(in, d.vertices, d.triangles);
    int channels = 0, dipoles = 0;
    d.sigma.allocate(3);
    for (double& r : d.radii) in >> r;
    for (int k = 0; k < 3; ++k) in >> d.sigma[k];
    in >> channels;
    d.channels.resize(channels > 0 ? channels : 0);
    for (auto& points : d.channels) {
        int count = 0;
        in >> count;
        points.resize(count > 0 ? count : 0);
        for (auto& p : points)
            for (double& v : p) in >> v;
    }
    in >> dipoles;
    d.dipoles.resize(dipoles > 0 ? dipoles : 0);
    for (auto& row : d.dipoles)
        for (double& v : row) in >> v;
    return static_cast<bool>(in) && !d.vertices.empty();
}

anMEGSensorConfiguration_c sensorSet(const Data& d)
{
    const int M = static_cast<int>(d.channels.size());
    size_t total = 0, widest = 0;
    for (const auto& points : d.channels) total += points.size(), widest = std::max(widest, points.size());
    CON_Matrix_t<double> channelCoil(M, M, 0.0), correction, positions(M, 3, 0.0), normals(M, 3, 0.0);
    CON_Matrix_t<double> points(static_cast<long>(total), 3, 0.0), weights(M, static_cast<long>(widest), 0.0);
    CON_Vector_t<double> areas(M, 1.0), weber(M, 1.0), radii;
    CON_Vector_t<int> windings(M, 1), count(M, 0), polygonCoil;
    CON_Matrix_t<int> polygons;
    CON_Matrix_t<double> circles, polygonPoints;
    int row = 0;
    for (int k = 0; k < M; ++k) {
        channelCoil[k][k] = 1.0;
        count[k] = static_cast<int>(d.channels[k].size());
        for (size_t i = 0; i < d.channels[k].size(); ++i, ++row) {
            const auto& p = d.channels[k][i];
            for (int c = 0; c < 3; ++c) {
                points[row][c] = p[c];
                positions[k][c] += p[c] / d.channels[k].size();
                normals[k][c] = p[3 + c];
            }
            weights[k][int(i)] = p[6];
        }
    }
    anMEGSensorConfiguration_c set;
    set.setMatrices(channelCoil, correction, positions, normals, areas, windings, polygons, count, points, weights,
                    radii, circles, weber, polygonPoints, polygonCoil);
    return set;
}

void BM_MEGBEMCoefficients(benchmark::State& state)
{
    Data data;
    if (!readData(data)) {
        state.SkipWithError("MEG_BEM_BENCH_DATA names no readable data file");
        return;
    }
    if (const char* threads = std::getenv("BEM_THREADS")) con_set_kernel_threads(std::atoi(threads));
    SurfaceGenerator generator(shells({data.vertices, data.triangles}, {data.radii[0], data.radii[1], data.radii[2]}));
    anMEGSensorConfiguration_c sensors = sensorSet(data);

    const auto start = std::chrono::steady_clock::now();
    DV_SIM_AnalyzerSystemMatrixComputation_c eeg(generator, data.sigma);
    eeg.run();
    CON_Matrix_t<double> T;
    if (!eeg.getResult(T)) {
        state.SkipWithError("the EEG system matrix could not be computed");
        return;
    }
    state.counters["eeg_matrix_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    CON_Matrix_t<double> coefficients;
    for (auto _ : state) {
        DV_SIM_AnalyzerMagSystemMatrixComputation_c analyzer(generator, sensors, T, data.sigma);
        analyzer.run();
        if (!analyzer.getResult(coefficients)) {
            state.SkipWithError("the coefficient matrix could not be computed");
            return;
        }
    }
    state.counters["channels"] = coefficients.height();
    state.counters["nodes"] = coefficients.length();
    T.clear();

    DV_SIM_SimulatorMEGBEM_c simulator(sensors, generator, data.sigma);
    simulator.setSystemMatrix(coefficients);
    for (const auto& row : data.dipoles) {
        CON_Matrix_t<double> position(3, 1, 0.0), moment(3, 1, 0.0), gain;
        for (int c = 0; c < 3; ++c) position[c][0] = row[c], moment[c][0] = row[3 + c];
        simulator.computeGainMatrix(1, position, moment, gain);
        for (unsigned k = 0; k < gain.height(); ++k) std::fprintf(stderr, "%.12g ", gain[int(k)][0]);
        std::fprintf(stderr, "\n");
    }
}

BENCHMARK(BM_MEGBEMCoefficients)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
