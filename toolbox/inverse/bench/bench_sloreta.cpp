// sLORETA of 306 channels and 8,196 free-orientation sources over 500 samples: the
// minimum-norm inverse with unit weights and Tikhonov regularisation (linear analyzer),
// then the standardisation by the resolution kernel's diagonal blocks. The kernel threads
// are set by the argument (0: as the program runs, uti_usable_threads(); BLAS threads follow
// the program's rule); time_mne_sloreta.py times mne on matrices of the same shapes.
#include "toolbox/container/CON_MatrixProduct.h"
#include "dorvane_toolbox/grid/DV_GRI_GridGeneratorSingleDipoles_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseLinear_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"
#include "toolbox/inverse/WEI_WeighterResolutionKernelPartial_c.h"
#include "toolbox/inverse/WEI_WeighterSLoretaMEG_c.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"

#include "toolbox/inverse/bench/BenchLeadfield.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace {

using benchlead::randomMatrix;
using benchlead::StoredLeadfield;

/// Threads from the argument; 306 channels, 8,196 nodes of three components, 500 samples.
void BM_SLoretaFreeOrientation(benchmark::State& state)
{
    con_set_kernel_threads(static_cast<unsigned>(state.range(0)));
    lin_blas_program_start();  // as dorvane does at start
    const int channels = 306, nodes = 8196, samples = 500;
    StoredLeadfield simulator(randomMatrix(channels, 3 * nodes, 1));
    DV_GRI_GridGeneratorSingleDipoles_c generator;
    for (int i = 0; i < nodes; ++i) {
        CON_Vector_t<double> position(3, 0.001 * i);
        generator.addSourceSpaceNode(position, CON_Vector_t<double>());
    }
    const CON_Matrix_t<double> data = randomMatrix(channels, samples, 2);
    WEI_WeighterSLoretaMEG_c weighter(simulator);
    DV_REG_RegularizerTikhonov_c tikhonov(data, 3.0);
    DV_INV_AnalyzerInverseLinear_c analyzer(data, simulator, generator, weighter, tikhonov);
    std::streambuf* quiet = std::cout.rdbuf(nullptr);  // the weighter's progress line
    for (auto _ : state) {
        analyzer.run();
        WEI_WeighterResolutionKernelPartial_c kernel;
        kernel.run(analyzer.getLeadfieldMatrix(), analyzer.getGeneralInverse(), 3, analyzer.getEstimate());
        CON_Matrix_t<double> standardised;
        kernel.getResult(standardised);
        benchmark::DoNotOptimize(standardised.getdata());
    }
    std::cout.rdbuf(quiet);
    con_set_kernel_threads(0);
}
BENCHMARK(BM_SLoretaFreeOrientation)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
