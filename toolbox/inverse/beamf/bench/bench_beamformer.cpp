// Vector and scalar (max-power orientation) beamformer scans of 8,196 nodes and 306
// channels on a stored random lead field (one BLAS-3 product of the inverse covariance
// with all lead fields), and the same scans node by node through a simulator. Argument:
// BLAS threads (0: the program's own rule, which OPENBLAS_NUM_THREADS may set).
// time_mne_lcmv.py times mne's make_lcmv + apply_lcmv on the same shapes.
#include "toolbox/inverse/beamf/INV_WorkFiles.h"
#include "toolbox/inverse/beamf/anAnalyzerInverseBeamformer_c.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"

#include "toolbox/inverse/bench/BenchLeadfield.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

extern "C" void openblas_set_num_threads(int threads);

namespace {

const int channels = 306, nodes = 8196, samples = 500;

/// Node i sits at x = 0.001 i; the simulator hands out that node's three columns.
class NodeLeadfield : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    explicit NodeLeadfield(const CON_Matrix_t<double>& G) : leadField(G) {}
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void computeGainMatrix(int, const CON_Matrix_t<double>& position, const CON_Matrix_t<double>&,
                           CON_Matrix_t<double>& gain) override
    {
        const long node = std::lround(position[0][0] / 0.001);
        gain.allocate(leadField.height(), 3);
        for (unsigned r = 0; r < leadField.height(); ++r)
            for (int k = 0; k < 3; ++k) gain[r][k] = leadField[r][static_cast<int>(k * nodes + node)];
    }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}
    const CON_Matrix_t<double>& leadField;
};

void scan(benchmark::State& state, double variant, bool stored)
{
    if (state.range(0) > 0) openblas_set_num_threads(static_cast<int>(state.range(0)));
    else lin_blas_program_start();
    static const CON_Matrix_t<double> G = benchlead::randomMatrix(channels, 3 * nodes, 1);
    static const CON_Matrix_t<double> data = benchlead::randomMatrix(channels, samples, 2);
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    for (int i = 0; i < nodes; ++i) {
        CON_Vector_t<double> position(3, 0.0);
        position[0] = 0.001 * i;
        generator.addSourceSpaceNode(position, CON_Vector_t<double>());
    }
    char folder[] = "/tmp/bench-beamformer-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    CON_Vector_t<double> params(9, 0.0);
    params[0] = variant;
    params[2] = params[3] = params[4] = 9.0;  // no node near the expected position
    params[7] = 1.0;
    params.save(INV_workFile(folder, "PARAMS").c_str());
    NodeLeadfield simulator(G);
    anAnalyzerInverseBeamformer_c analyzer(data, simulator, generator);
    analyzer.setWorkingFolder(folder);
    if (stored) analyzer.setLeadFieldMatrix(&G);
    std::streambuf* quiet = std::cout.rdbuf(nullptr);  // parameter and progress lines
    for (auto _ : state) {
        analyzer.run();
        benchmark::DoNotOptimize(analyzer.getExecutionState());
    }
    std::cout.rdbuf(quiet);
    std::system((std::string("rm -rf ") + folder).c_str());
}

void BM_VectorBeamformerStoredLeadField(benchmark::State& state) { scan(state, 2, true); }
void BM_ScalarMaxPowerBeamformerStoredLeadField(benchmark::State& state) { scan(state, 4, true); }
/// Variant 5 computes no node: the steps every run takes (files, covariances, inverses).
void BM_FixedStepsOnly(benchmark::State& state) { scan(state, 5, true); }
void BM_VectorBeamformerNodeByNode(benchmark::State& state) { scan(state, 2, false); }
void BM_ScalarMaxPowerBeamformerNodeByNode(benchmark::State& state) { scan(state, 4, false); }

}  // namespace

BENCHMARK(BM_VectorBeamformerStoredLeadField)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScalarMaxPowerBeamformerStoredLeadField)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FixedStepsOnly)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VectorBeamformerNodeByNode)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScalarMaxPowerBeamformerNodeByNode)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
