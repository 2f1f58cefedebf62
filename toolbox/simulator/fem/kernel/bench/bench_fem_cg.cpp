// Assembly and the kernel's CG solvers on structured hexahedral cubes of about 10k, 80k and
// 640k nodes (node 1 fixed, b(i) = sin(i), relative residual 1e-8 on the scaled system),
// beside Eigen's CG with an incomplete Cholesky preconditioner on the same matrix. With
// QZ_FEM_CG_EXPORT=<folder> each system is also written as Matrix Market files for the
// scipy run of compare_cg_with_peers.py.
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "toolbox/simulator/fem/kernel/tests/HexBoxMesh.h"

#include <benchmark/benchmark.h>

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/SparseCore>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTolerance = 1e-8;

// Built once by cube and then shared read only, so solvers that overwrite their input must work on
// copies.
struct CubeSystem {
    KernelMesh mesh;
    std::vector<double> K, b;   // stiffness with node 1 fixed, right-hand side
};

void exportMatrixMarket(const CubeSystem& s, int cells)
{
    // Without the environment variable nothing is written.
    const char* folder = std::getenv("QZ_FEM_CG_EXPORT");
    if (!folder) return;
    const std::string base = std::string(folder) + "/cube" + std::to_string(cells);
    std::FILE* f = std::fopen((base + ".mtx").c_str(), "w");
    if (!f) return;
    std::fprintf(f, "%%%%MatrixMarket matrix coordinate real symmetric\n%d %d %d\n", s.mesh.n, s.mesh.n, s.mesh.nnz);
    for (int32_t i = 1; i <= s.mesh.n; ++i) {
        // ia holds the 1-based position of each row's last entry, so a row starts one after the
        // previous row's end: with ia = 1, 3, 6, row 3 owns entries 4 to 6. Row 1 has no
        // predecessor and starts at 1. The symmetric header tells readers that only one triangle
        // is listed.
        const int32_t begin = i == 1 ? 1 : s.mesh.ia[static_cast<size_t>(i - 2)] + 1;
        for (int32_t p = begin; p <= s.mesh.ia[static_cast<size_t>(i - 1)]; ++p)
            std::fprintf(f, "%d %d %.17g\n", i, s.mesh.ja[static_cast<size_t>(p - 1)], s.K[static_cast<size_t>(p - 1)]);
    }
    std::fclose(f);
    f = std::fopen((base + ".rhs").c_str(), "w");
    // Seventeen significant digits let a double survive the trip through text unchanged.
    for (double v : s.b) std::fprintf(f, "%.17g\n", v);
    std::fclose(f);
}

// Returns the system for a cube with the given cells per edge, building it on first request and
// keeping it until the program ends. The benchmarks call it before their timed loops, so neither
// the set-up nor the export is measured, and they work on the same numbers.
const CubeSystem& cube(int cells)
{
    static std::map<int, std::unique_ptr<CubeSystem>> made;
    auto& slot = made[cells];
    if (!slot) {
        slot = std::make_unique<CubeSystem>();
        CubeSystem& s = *slot;
        s.mesh = hexBox(cells, 1.0, 0.33);
        s.mesh.prepare();
        KernelMesh& m = s.mesh;
        s.K.assign(static_cast<size_t>(m.nnz), 0.0);
        std::vector<double> V(s.K.size()), R(s.K.size());
        calsti_(m.knot.data(), m.itype.data(), m.nanz.data(), m.ia.data(), m.ja.data(), s.K.data(), V.data(),
                m.xyz.data(), m.cond.data(), R.data());
        s.b.resize(static_cast<size_t>(m.n));
        for (int32_t i = 1; i <= m.n; ++i) s.b[static_cast<size_t>(i - 1)] = std::sin(double(i));
        // Marks node 1 as fixed, with the value 0 taken from u. This has to follow the assembly
        // and the filling of b, since bndcon_ receives both.
        std::vector<int32_t> kenn(s.b.size(), 0);
        std::vector<double> u(s.b.size(), 0.0);
        kenn[0] = 1;
        bndcon_(m.ia.data(), m.ja.data(), kenn.data(), s.K.data(), s.b.data(), u.data(), &m.n);
        exportMatrixMarket(s, cells);
    }
    return *slot;
}

void BM_Assembly(benchmark::State& state)
{
    const CubeSystem& s = cube(static_cast<int>(state.range(0)));
    const KernelMesh& m = s.mesh;
    // Own arrays keep the shared system untouched, and allocating them here keeps the allocation
    // out of the timing.
    std::vector<double> K(s.K.size()), V(K.size()), R(K.size());
    for (auto _ : state) {
        calsti_(m.knot.data(), m.itype.data(), m.nanz.data(), m.ia.data(), m.ja.data(), K.data(), V.data(),
                m.xyz.data(), m.cond.data(), R.data());
        // Keeps the compiler from treating the assembled values as unused.
        benchmark::DoNotOptimize(K.data());
    }
    state.counters["nodes"] = m.n;
    state.counters["entries"] = m.nnz;
}

// The steps the driver reports on its terminal unit, which the run sends to a file.
int stepsReported(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    // Stays -1 when the log cannot be opened or has no matching line. The loop reads on after a
    // match, so the last reported count is the one returned.
    int steps = -1;
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, " Number of steps for CG-solution: %d", &steps) == 1) continue;
    if (f) std::fclose(f);
    return steps;
}

// Times solver_ for one cube size and one method number, and reads the step count afterwards from
// the text it prints on the terminal unit.
void BM_KernelCG(benchmark::State& state)
{
    const CubeSystem& s = cube(static_cast<int>(state.range(0)));
    const int32_t method = static_cast<int32_t>(state.range(1));
    int32_t n = s.mesh.n, nnz = s.mesh.nnz;
    std::vector<double> a, b, x(s.b.size()), g(x.size()), p(x.size()), w(x.size()), sc(x.size()), L(s.K.size()),
        z(x.size());
    // The process id keeps the logs of benchmark runs going on at the same time apart.
    const std::string log = "/tmp/bench_fem_cg_terminal." + std::to_string(getpid());
    fek::connectUnit(fek::terminalUnit, log, fek::OpenStatus::Unknown, true, fek::OpenAccess::ReadWrite);
    double resnorm = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The solver gets writable pointers, so matrix, right-hand side, start vector and method
        // are set afresh before each pass, with the clock stopped so that copying is not counted.
        a = s.K;
        b = s.b;
        std::fill(x.begin(), x.end(), 0.0);
        int32_t m = method;
        state.ResumeTiming();
        solver_(s.mesh.ia.data(), s.mesh.ja.data(), a.data(), b.data(), x.data(), g.data(), p.data(), w.data(),
                sc.data(), L.data(), z.data(), &n, &nnz, &kTolerance, &m, &resnorm);
    }
    // Must come before the log is read: closing the file flushes what is still buffered, and unit
    // 6 falls back to standard output.
    fek::disconnectUnit(fek::terminalUnit, false);
    state.counters["nodes"] = n;
    state.counters["steps"] = stepsReported(log);
    state.counters["resnorm"] = resnorm;
    std::remove(log.c_str());
}

// Runs the peer solver on the same matrix. Converting the matrix to Eigen's format happens before
// the loop and is not timed, whereas the incomplete factorisation is, because the solver object is
// built and prepared inside it.
void BM_EigenICCG(benchmark::State& state)
{
    const CubeSystem& s = cube(static_cast<int>(state.range(0)));
    const KernelMesh& m = s.mesh;
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(static_cast<size_t>(m.nnz));
    for (int32_t i = 1; i <= m.n; ++i) {
        const int32_t begin = i == 1 ? 1 : m.ia[static_cast<size_t>(i - 2)] + 1;
        // Shifts the 1-based rows and columns to Eigen's 0-based ones. Only the stored triangle is
        // copied, which suffices because the solver below is told to use the lower one.
        for (int32_t q = begin; q <= m.ia[static_cast<size_t>(i - 1)]; ++q)
            entries.emplace_back(i - 1, m.ja[static_cast<size_t>(q - 1)] - 1, s.K[static_cast<size_t>(q - 1)]);
    }
    Eigen::SparseMatrix<double> A(m.n, m.n);
    A.setFromTriplets(entries.begin(), entries.end());
    const Eigen::Map<const Eigen::VectorXd> rhs(s.b.data(), m.n);
    long iterations = 0;
    double error = 0;
    for (auto _ : state) {
        Eigen::ConjugateGradient<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::IncompleteCholesky<double>> cg;
        cg.setTolerance(kTolerance);
        cg.compute(A);
        // Starting from zero, a negated right-hand side only flips the sign of the iterates, so
        // the step count and the relative residual are unaffected.
        Eigen::VectorXd solution = cg.solve(-rhs);
        benchmark::DoNotOptimize(solution.data());
        iterations = cg.iterations();
        // Eigen's estimate of the relative residual, taken on its own system; the kernel's
        // tolerance applies to the scaled one, so equal tolerances do not mean identical stopping
        // points.
        error = cg.error();
    }
    state.counters["nodes"] = m.n;
    state.counters["steps"] = static_cast<double>(iterations);
    state.counters["relres"] = error;
}

void cubes(benchmark::internal::Benchmark* b)
{
    // Cells per edge; nodes are one more per edge, so 20 gives 21 cubed, or 9261 nodes, 42 gives
    // 79507 and 85 gives 636056.
    for (int cells : {20, 42, 85}) b->Arg(cells);
}

void cubesAndMethods(benchmark::internal::Benchmark* b)
{
    // Pairs each size with both method numbers, which makes six runs; BM_KernelCG reads the size
    // from range 0 and the method from range 1.
    for (int cells : {20, 42, 85})
        for (int method : {1, 2}) b->Args({cells, method});
}

}  // namespace

// One fixed iteration stops the library from repeating the large cubes to fill its minimum time,
// so each time shown comes from a single pass.
BENCHMARK(BM_Assembly)->Apply(cubes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KernelCG)->Apply(cubesAndMethods)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EigenICCG)->Apply(cubes)->Unit(benchmark::kMillisecond)->Iterations(1);


BENCHMARK_MAIN();
