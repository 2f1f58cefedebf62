// Runs of the linear analyzer: a distributed minimum-norm estimate with depth weights and
// Tikhonov regularisation, and the least-squares moment estimate of one dipole that a
// dipole fit repeats at every goal-function evaluation.
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"
#include "toolbox/inverse/DV_WEI_UnaryWeighter_c.h"
#include "toolbox/inverse/DV_WEI_WeighterLeadfieldNormalization_c.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"

#include "toolbox/inverse/bench/BenchLeadfield.h"

#include <benchmark/benchmark.h>

namespace {

using benchlead::randomMatrix;
using benchlead::StoredLeadfield;

// Times repeated runs of one linear analyzer on random lead fields and data of realistic shapes.
// Each benchmark builds simulator, grid, weighter, regularizer and analyzer once, outside the
// timed loop. The nodes added here lie on a diagonal line, 1 mm apart per axis; their positions do
// not affect the lead field, which the simulator returns as stored. Their number does matter: the
// stored matrix must have three columns per node.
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
    // A seed other than the lead field's; with the same one, both matrices would be filled from
    // the same sequence of numbers.
    const CON_Matrix_t<double> data = randomMatrix(channels, samples, 2);
    DV_WEI_WeighterLeadfieldNormalization_c weighter(simulator);
    DV_REG_RegularizerTikhonov_c tikhonov(data, 3.0);
    DV_INV_AnalyzerInverseLinear_c analyzer(data, simulator, generator, weighter, tikhonov);
    for (auto _ : state) {
        analyzer.run();
        benchmark::DoNotOptimize(analyzer.getExecutionState());
    }
}
// The larger case has a lead field of 128 x 15000, as 5000 nodes have three components each.
BENCHMARK(BM_MinimumNormDepthTikhonov)->Args({64, 2000, 100})->Args({128, 5000, 100})->Unit(benchmark::kMillisecond);

void BM_DipoleMomentLeastSquares(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    // Three columns for the single node, so the system is small and strongly overdetermined: 64 or
    // 275 equations for three unknowns per sample.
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
// Reported in microseconds, as one run solves for a single node.
BENCHMARK(BM_DipoleMomentLeastSquares)->Arg(64)->Arg(275)->Unit(benchmark::kMicrosecond);

}  // namespace
