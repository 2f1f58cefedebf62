// AMG-PCG with the default control values on Poisson cubes of hexahedra and tetrahedra,
// one Dirichlet point (node 1 held at 0), unit load. Reports the time of the hierarchy
// construction (element assembly, element preconditioning and multigrid setup), of the
// multigrid setup alone and of the solve,
// iterations, levels and operator complexity; times are CPU seconds of this process, which
// a machine shared with other work does not inflate. With KAVRINT_EXPORT set to a folder, every
// system is also written there as Matrix Market (matrix, load, solution) for peers.
#include "toolbox/linearalgebra/kavrint/bench/poisson_cubes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>

namespace {

double Seconds(std::clock_t a, std::clock_t b) { return static_cast<double>(b - a) / CLOCKS_PER_SEC; }

/// The scalar front end with its system matrix in reach, for the export.
struct FrontEnd : RS_AMG::SparseOutBack {
    using SparseOutBack::SparseOutBack;
    const RS_AMG::Matrix& System() const { return *sys_mat; }
};

void WriteMatrix(const RS_AMG::Matrix& a, const std::string& path)
{
    std::ofstream out(path);
    long long entries = 0;
    for (int i = 1; i <= a.GetSize(); ++i) entries += a.GetRowSize(i);
    out << "%%MatrixMarket matrix coordinate real general\n" << a.GetSize() << " " << a.GetSize() << " " << entries << "\n";
    out << std::setprecision(17);
    for (int i = 1; i <= a.GetSize(); ++i)
        for (int p = 1; p <= a.GetRowSize(i); ++p) out << i << " " << a.Pos(i, p) << " " << a.Get(i, p) << "\n";
}

void WriteVector(const std::vector<double>& v, const std::string& path)
{
    std::ofstream out(path);
    out << "%%MatrixMarket matrix array real general\n" << v.size() << " 1\n" << std::setprecision(17);
    for (double x : v) out << x << "\n";
}

void PoissonCubeSolve(benchmark::State& state, const std::string& kind)
{
    const int m = static_cast<int>(state.range(0));
    const PoissonCube cube = MakePoissonCube(kind, m);
    const char* exportFolder = std::getenv("KAVRINT_EXPORT");
    double construct = 0, setup = 0, solve = 0, complexity = 0;
    int iterations = 0, levels = 0;
    for (auto _ : state) {
        RS_AMG::ResetControlValues();
        FrontEnd fe(cube.nodes, cube.elements(), 1, 0, 1, 0);
        fe.Init(0);
        fe.Create();
        std::vector<int> nodes(cube.connectivity);
        for (int e = 0; e < cube.elements(); ++e)
            fe.GetConnection(&nodes[static_cast<size_t>(e * cube.nodesPerElement)], e + 1, cube.nodesPerElement, 1, 1);
        fe.CreateMatrix(0);
        for (int e = 0; e < cube.elements(); ++e) {
            std::vector<double> k = cube.stiffness(e);
            fe.GetElement(k.data(), &nodes[static_cast<size_t>(e * cube.nodesPerElement)], e + 1, cube.nodesPerElement, 0, 1, 1, 1);
        }
        fe.GetDirichlet(1, 1, 1, 0.0, 1);
        fe.SetCount();
        const std::clock_t t0 = std::clock();
        fe.ConstructMatrixHierarchy();
        const std::clock_t t1 = std::clock();
        std::vector<double> f(static_cast<size_t>(cube.nodes), 1.0), u(static_cast<size_t>(cube.nodes), 0.0);
        if (fe.SolveDiffRHS(f.data(), u.data(), 1) != 0) state.SkipWithError("iteration limit");
        const std::clock_t t2 = std::clock();
        construct = Seconds(t0, t1);
        setup = RS_AMG::TIME[1];
        solve = Seconds(t1, t2);
        iterations = fe.GetNumbIter();
        const RS_AMG::MHierachy& h = fe.GetSetup().ahier;
        levels = h.size;
        double all = 0, finest = 0;
        for (int l = 0; l < h.size; ++l) {
            double entries = 0;
            for (int i = 1; i <= h.mat[static_cast<size_t>(l)].a->GetSize(); ++i) entries += h.mat[static_cast<size_t>(l)].a->GetRowSize(i);
            all += entries;
            if (l == 0) finest = entries;
        }
        complexity = all / finest;
        if (exportFolder) {
            const std::string base = std::string(exportFolder) + "/" + kind + std::to_string(m);
            WriteMatrix(fe.System(), base + ".mtx");
            std::vector<double> load(static_cast<size_t>(cube.nodes), 1.0);
            load[0] = 0;  // the Dirichlet value 0 times its penalised diagonal
            WriteVector(load, base + "_rhs.mtx");
            WriteVector(f, base + "_sol.mtx");
        }
    }
    state.counters["unknowns"] = cube.nodes;
    state.counters["iterations"] = iterations;
    state.counters["levels"] = levels;
    state.counters["op_complexity"] = complexity;
    state.counters["construct_s"] = construct;
    state.counters["amg_setup_s"] = setup;
    state.counters["solve_s"] = solve;
}

}  // namespace

BENCHMARK_CAPTURE(PoissonCubeSolve, hex, std::string("hex"))->Arg(20)->Arg(40)->Arg(80)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(PoissonCubeSolve, tet, std::string("tet"))->Arg(20)->Arg(40)->Arg(80)->Iterations(1)->Unit(benchmark::kSecond)->MeasureProcessCPUTime();
