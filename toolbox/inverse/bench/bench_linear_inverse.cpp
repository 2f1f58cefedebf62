// Runs of the linear analyzer: a distributed minimum-norm estimate with depth weights and
// Tikhonov regularisation, and the least-squares moment estimate of one dipole that a
// dipole fit repeats at every goal-function evaluation.
#include "inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "inverse/DV_REG_RegularizerTikhonov_c.h"
#include "inverse/DV_REG_RegularizerTruncSVD_c.h"
#include "inverse/DV_WEI_UnaryWeighter_c.h"
#include "inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"
#include "grid/DV_GRI_GridGeneratorSingleDipoles_c.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

CON_Matrix_t<double> randomMatrix(int rows, int columns, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal;
    CON_Matrix_t<double> M(rows, columns, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) M[i][j] = normal(generator);
    return M;
}

/// Hands out one stored lead field, whatever the dipoles.
class StoredLeadfield : public DV_SIM_AbstractSimulatorEEGMEG_c {
public:
    explicit StoredLeadfield(CON_Matrix_t<double> L) : leadField(std::move(L)) {}
    bool isValidSimulator() override { return true; }
    void computeGainMatrix(const CON_Vector_t<double>&, CON_Matrix_t<double>&) override {}
    bool DoSetParameterValues() override { return true; }
    void computeGainMatrix(int, const CON_Matrix_t<double>&, const CON_Matrix_t<double>&,
                           CON_Matrix_t<double>& gain) override
    {
        gain = leadField;
    }
    void setSystemMatrix(const CON_Matrix_t<double>&) override {}
    void setSystemMatrix(const CON_Matrix_t<float>&) override {}
    CON_Matrix_t<double> leadField;
};

void addNodes(DV_GRI_GridGeneratorSingleDipoles_c& generator, int nodes)
{
    for (int i = 0; i < nodes; ++i) {
        CON_Vector_t<double> position(3, 0.001 * i);
        generator.addSourceSpaceNode(position, CON_Vector_t<double>());
    }
}

/// Channels, nodes (three components each) and samples from the arguments.
void BM_MinimumNormDepthTikhonov(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0)), nodes = static_cast<int>(state.range(1));
    const int samples = static_cast<int>(state.range(2));
    StoredLeadfield simulator(randomMatrix(channels, 3 * nodes, 1));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, nodes);
    const CON_Matrix_t<double> data = randomMatrix(channels, samples, 2);
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    DV_REG_RegularizerTikhonov_c tikhonov(data, 3.0);
    DV_INV_AnalyzerInverseLinear_c analyzer(data, simulator, generator, weighter, tikhonov);
    for (auto _ : state) {
        analyzer.run();
        benchmark::DoNotOptimize(analyzer.getExecutionState());
    }
}
BENCHMARK(BM_MinimumNormDepthTikhonov)->Args({64, 2000, 100})->Args({128, 5000, 100})->Unit(benchmark::kMillisecond);

void BM_DipoleMomentLeastSquares(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    StoredLeadfield simulator(randomMatrix(channels, 3, 3));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    addNodes(generator, 1);
    const CON_Matrix_t<double> data = randomMatrix(channels, 10, 4);
    DV_WEI_UnaryWeighter_c unary(simulator);
    DV_REG_RegularizerTruncSVD_c tsvd;
    DV_INV_AnalyzerInverseLinear_c analyzer(data, simulator, generator, unary, tsvd);
    for (auto _ : state) {
        analyzer.run();
        benchmark::DoNotOptimize(analyzer.getExecutionState());
    }
}
BENCHMARK(BM_DipoleMomentLeastSquares)->Arg(64)->Arg(275)->Unit(benchmark::kMicrosecond);

}  // namespace
