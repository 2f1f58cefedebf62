// The EEG BEM system matrix of three concentric icospheres (radii 1, 0.92, 0.87;
// conductivities 1, 0.0125, 1), its time and the process's peak memory, and, when the data
// holds reference potentials, the accuracy of the EEG BEM simulator built on it (electrodes
// at the outer vertices): RDM and MAG per dipole on standard error, the largest as counters.
//
// The surfaces and references come from the file named by BEM_BENCH_DATA (written by
// compare_bem_with_mne.py): the unit surface (vertex count, rows x y z, triangle count, rows
// i j k), then the dipole count and per dipole x y z qx qy qz and the average-referenced
// series potential at every outer vertex. BEM_THREADS sets the threads of the row fill.
#include "dorvane_toolbox/simulator/bem/DV_SIM_AnalyzerSystemMatrixComputation_c.h"
#include "dorvane_toolbox/simulator/bem/DV_SIM_SimulatorEEGBEM_c.h"
#include "toolbox/container/CON_MatrixProduct.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"
#include "dorvane_toolbox/simulator/bem/tests/BEMTestSupport.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

struct Data {
    Points vertices; // unit sphere
    Triangles triangles;
    std::vector<std::vector<double>> dipoles; // x y z qx qy qz, then one value per vertex
};

bool readData(Data& d)
{
    const char* path = std::getenv("BEM_BENCH_DATA");
    if (!path) return false;
    std::ifstream in(path);
    readSurface(in, d.vertices, d.triangles);
    const int n = static_cast<int>(d.vertices.size());
    int count = 0;
    in >> count;
    d.dipoles.assign(count, std::vector<double>(6 + static_cast<size_t>(n)));
    for (auto& row : d.dipoles)
        for (double& v : row) in >> v;
    return static_cast<bool>(in) && n > 0;
}

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_EEGBEMSystemMatrix(benchmark::State& state)
{
    Data data;
    if (!readData(data)) {
        state.SkipWithError("BEM_BENCH_DATA names no readable surface file");
        return;
    }
    if (const char* threads = std::getenv("BEM_THREADS")) con_set_kernel_threads(std::atoi(threads));
    lin_blas_program_start();  // as dorvane does at start
    SurfaceGenerator generator(shells({data.vertices, data.triangles}, {1.0, 0.92, 0.87}));
    CON_Vector_t<float> sigma(3, 0.0f);
    sigma[0] = 1.0f, sigma[1] = 0.0125f, sigma[2] = 1.0f;
    CON_Matrix_t<double> full;
    for (auto _ : state) {
        DV_SIM_AnalyzerSystemMatrixComputation_c analyzer(generator, sigma);
        analyzer.run();
        if (!analyzer.getExecutionState()) {
            state.SkipWithError("the system matrix could not be computed");
            return;
        }
        state.PauseTiming();
        state.counters["peak_rss_MiB"] = peakMiB();
        full = std::move(analyzer.m_ResultMatrix);
        state.ResumeTiming();
    }
    state.counters["N"] = full.height();
    if (data.dipoles.empty()) return;

    const int n = static_cast<int>(data.vertices.size());
    CON_Matrix_t<float> single(full.height(), full.length(), 0.0f);
    for (unsigned r = 0; r < full.height(); ++r)
        for (unsigned c = 0; c < full.length(); ++c) single[int(r)][int(c)] = static_cast<float>(full[int(r)][int(c)]);
    full.clear();
    anEEGSensorConfiguration_c electrodes;
    for (int i = 0; i < n; ++i) {
        CON_Vector_t<double> p(3, 0.0);
        for (int c = 0; c < 3; ++c) p[c] = data.vertices[i][c];
        electrodes.addEEGElectrode("E", p);
    }
    DV_SIM_SimulatorEEGBEM_c simulator(electrodes, generator);
    simulator.setSystemMatrix(single);
    single.clear();
    double worstRdm = 0.0, worstMag = 0.0;
    std::fprintf(stderr, "vertices %d: dipole (x y z | qx qy qz)  RDM  MAG\n", n);
    for (const auto& row : data.dipoles) {
        CON_Matrix_t<double> position(3, 1, 0.0), moment(3, 1, 0.0), gain;
        for (int c = 0; c < 3; ++c) position[c][0] = row[c], moment[c][0] = row[3 + c];
        simulator.computeGainMatrix(1, position, moment, gain);
        double na = 0.0, nb = 0.0, d = 0.0;
        for (int e = 0; e < n; ++e) na += gain[e][0] * gain[e][0], nb += row[6 + e] * row[6 + e];
        na = std::sqrt(na), nb = std::sqrt(nb);
        for (int e = 0; e < n; ++e) d += std::pow(gain[e][0] / na - row[6 + e] / nb, 2);
        const double rdm = std::sqrt(d), mag = na / nb;
        worstRdm = std::max(worstRdm, rdm);
        worstMag = std::max(worstMag, std::fabs(mag - 1.0));
        std::fprintf(stderr, "%.4f %.4f %.4f | %.3f %.3f %.3f  %.4f  %.4f\n", row[0], row[1], row[2], row[3], row[4],
                     row[5], rdm, mag);
    }
    state.counters["rdm_max"] = worstRdm;
    state.counters["mag_err_max"] = worstMag;
}

BENCHMARK(BM_EEGBEMSystemMatrix)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
