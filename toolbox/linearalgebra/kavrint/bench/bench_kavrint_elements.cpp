// The element path of the multigrid library on Poisson cubes of hexahedra, as the FEM
// simulator drives it: every element matrix given to the scalar front end (element-wise
// storage, preconditioning code 0), then the hierarchy construction. Reports CPU seconds of
// taking the elements in, of assembling the system matrix, of the element preconditioning
// with its second assembly, and of the multigrid setup, each also per unknown (µs).
#include "toolbox/linearalgebra/kavrint/bench/poisson_cubes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double Seconds(std::clock_t a, std::clock_t b) { return static_cast<double>(b - a) / CLOCKS_PER_SEC; }

void HexCubeElementPath(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    const PoissonCube cube = MakePoissonCube("hex", m);
    double input = 0, construct = 0;
    for (auto _ : state) {
        RS_AMG::ResetControlValues();
        RS_AMG::MAX_NUMBER_SIZE = 10000000;  // the largest cube is beyond the default limit
        RS_AMG::SparseOutBack fe(cube.nodes, cube.elements(), 1, 0, 1, 0);
        fe.Init(0);
        fe.Create();
        std::vector<int> nodes(cube.connectivity);
        const std::clock_t t0 = std::clock();
        for (int e = 0; e < cube.elements(); ++e)
            fe.GetConnection(&nodes[static_cast<size_t>(e) * 8], e + 1, 8, 1, 1);
        fe.CreateMatrix(0);
        std::vector<double> k(64);
        for (int e = 0; e < cube.elements(); ++e) {
            k = cube.stiffness(e);  // the caller's buffer, as the simulator's
            fe.GetElement(k.data(), &nodes[static_cast<size_t>(e) * 8], e + 1, 8, 0, 1, 1, 1);
        }
        fe.GetDirichlet(1, 1, 1, 0.0, 1);
        fe.SetCount();
        const std::clock_t t1 = std::clock();
        fe.ConstructMatrixHierarchy();
        const std::clock_t t2 = std::clock();
        input = Seconds(t0, t1);
        construct = Seconds(t1, t2);
    }
    const double micro = 1e6 / cube.nodes;
    const double precond = construct - RS_AMG::TIME[0] - RS_AMG::TIME[1];
    state.counters["unknowns"] = cube.nodes;
    state.counters["input_s"] = input;
    state.counters["assemble_s"] = RS_AMG::TIME[0];
    state.counters["precond_s"] = precond;
    state.counters["setup_s"] = RS_AMG::TIME[1];
    state.counters["input_us"] = input * micro;
    state.counters["precond_us"] = precond * micro;
    state.counters["setup_us"] = RS_AMG::TIME[1] * micro;
}

}  // namespace

BENCHMARK(HexCubeElementPath)->Arg(50)->Arg(100)->Arg(140)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime();
