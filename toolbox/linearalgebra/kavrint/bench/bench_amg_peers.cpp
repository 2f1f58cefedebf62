// The multigrid library's AMG-PCG and hypre's BoomerAMG-PCG on one matrix in one run, one
// thread each (run it with OMP_NUM_THREADS=1), to the same relative tolerance in the
// preconditioned residual (energy) norm from a zero start:
//   bench_amg_peers cube M [ours]     trilinear hexahedra on a cube of M^3 unit cells, the
//                                     rows as the element assembly stores them (structural
//                                     zeros included), node 1 held at 0, unit load
//   bench_amg_peers csr FILE [ours]   a system written by write_sphere_system (FILE.load
//                                     names the node of the unit load)
// Ours takes the matrix as rows and runs with the library's default control values (the
// elements' preconditioning off, as rows have none). The peers are hypre's classical
// Ruge-Stueben coarsening (with its boundary pass, classical interpolation, at most 4
// weights per row, strong threshold 0.25) on the same matrix, and BoomerAMG's default HMIS
// coarsening with extended+i interpolation (at most 4 weights, threshold 0.25) on the same
// matrix without its stored zeros. With "ours" only ours runs. Prints one "result" line per
// solver (CPU and wall seconds of setup and solve, iterations; levels and operator complexity
// for ours; the wall time of one product with the system matrix, and for ours of one forward
// Gauss-Seidel sweep, best of ten), one "ratio" line and one "table" line (the row of run_amg_peers.sh's table);
// hypre's own statistics (levels, operator complexity) come before its result line.
#include "toolbox/linearalgebra/kavrint/bench/hypre_pcg.h"
#include "toolbox/linearalgebra/kavrint/bench/poisson_cubes.h"
#include "toolbox/linearalgebra/kavrint/libsrc/solver/out_back.h"
#include "toolbox/linearalgebra/kavrint/bench/system_csr.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr double kTolerance = 1e-8;

struct Timer {
    std::clock_t cpu = std::clock();
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    double Cpu() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
    double Wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(); }
};

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

struct Run {
    double setupCpu = 0, setupWall = 0, solveCpu = 0, solveWall = 0;
    int iterations = 0, levels = 0;
    double complexity = 0;
    double multSeconds = 0, sweepSeconds = 0;  // one product and one smoothing sweep of the system
    std::vector<double> x;
    double Total() const { return setupCpu + solveCpu; }
};

/// The least wall time of ten calls of pass.
template <class Pass>
double BestOf(Pass pass)
{
    double best = 1e300;
    for (int k = 0; k < 10; ++k) {
        Timer t;
        pass();
        best = std::min(best, t.Wall());
    }
    return best;
}

/// The cube's rows, summed over its elements in element order as the element assembly
/// does; every row stores the 27 (fewer on the boundary) nodes of its elements.
SystemCsr CubeRows(int m)
{
    const PoissonCube cube = MakePoissonCube("hex", m);
    const std::vector<double>& k = cube.stiffness(0);
    const int p = m + 1;
    SystemCsr s;
    s.n = static_cast<int64_t>(p) * p * p;
    s.start.assign(static_cast<size_t>(s.n) + 1, 0);
    s.col.reserve(static_cast<size_t>(27 * s.n));
    s.val.reserve(static_cast<size_t>(27 * s.n));
    int64_t row = 0;
    for (int z = 0; z < p; ++z)
        for (int y = 0; y < p; ++y)
            for (int x = 0; x < p; ++x, ++row) {
                double slot[27] = {};
                bool used[27] = {};
                for (int cz = z - 1; cz <= z; ++cz)
                    for (int cy = y - 1; cy <= y; ++cy)
                        for (int cx = x - 1; cx <= x; ++cx) {
                            if (cx < 0 || cy < 0 || cz < 0 || cx >= m || cy >= m || cz >= m) continue;
                            const int a = (x - cx) + 2 * (y - cy) + 4 * (z - cz);
                            for (int b = 0; b < 8; ++b) {
                                const int dx = cx + (b & 1) - x, dy = cy + ((b >> 1) & 1) - y, dz = cz + (b >> 2) - z;
                                const int q = (dz + 1) * 9 + (dy + 1) * 3 + dx + 1;
                                slot[q] += k[static_cast<size_t>(a * 8 + b)];
                                used[q] = true;
                            }
                        }
                for (int q = 0; q < 27; ++q) {
                    if (!used[q]) continue;
                    const int dx = q % 3 - 1, dy = (q / 3) % 3 - 1, dz = q / 9 - 1;
                    s.col.push_back(static_cast<int32_t>(((z + dz) * p + y + dy) * p + x + dx));
                    s.val.push_back(slot[q]);
                }
                s.start[static_cast<size_t>(row) + 1] = static_cast<int64_t>(s.col.size());
            }
    return s;
}

SystemCsr WithoutZeros(const SystemCsr& a)
{
    SystemCsr s;
    s.n = a.n;
    s.start.assign(static_cast<size_t>(a.n) + 1, 0);
    for (int64_t i = 0; i < a.n; ++i) {
        for (int64_t l = a.start[static_cast<size_t>(i)]; l < a.start[static_cast<size_t>(i) + 1]; ++l)
            if (a.val[static_cast<size_t>(l)] != 0) s.col.push_back(a.col[static_cast<size_t>(l)]), s.val.push_back(a.val[static_cast<size_t>(l)]);
        s.start[static_cast<size_t>(i) + 1] = static_cast<int64_t>(s.col.size());
    }
    return s;
}

/// Ours on the rows of a, with node `held` (1-based, 0 for none) held at 0 by the library's
/// penalty; *system receives the matrix the solve used.
Run RunOurs(const SystemCsr& a, const std::vector<double>& load, int held, SystemCsr* system)
{
    const RS_AMG::Integer n = static_cast<RS_AMG::Integer>(a.n);
    RS_AMG::SparseOutBack fe(n, 0, held ? 1 : 0, 0, 1, 0);
    fe.Init(0);
    RS_AMG::ResetControlValues();  // whatever a kavrint.inp in the working folder says
    RS_AMG::ELEMENT_PRECOND = 0;
    RS_AMG::EPS_PCG = kTolerance;
    RS_AMG::MAX_NUMBER_SIZE = 100000000;
    RS_AMG::MAX_NUMBER_ITER = 500;
    fe.Create();
    std::vector<RS_AMG::Integer> pos;
    std::vector<double> val;
    for (RS_AMG::Integer i = 1; i <= n; ++i) {
        const int64_t b = a.start[static_cast<size_t>(i) - 1], e = a.start[static_cast<size_t>(i)];
        pos.assign(a.col.begin() + b, a.col.begin() + e);
        for (RS_AMG::Integer& c : pos) ++c;
        val.assign(a.val.begin() + b, a.val.begin() + e);
        fe.GetMatrixRow(i, static_cast<RS_AMG::Integer>(e - b), pos.data(), val.data(), 1, 1);
    }
    if (held) fe.GetDirichlet(1, held, 1, 0.0, 1);
    fe.SetCount();
    Run run;
    Timer setup;
    fe.ConstructMatrixHierarchy();
    run.setupCpu = setup.Cpu(), run.setupWall = setup.Wall();
    run.x = load;
    std::vector<double> start(load.size(), 0.0);
    Timer solve;
    if (fe.SolveDiffRHS(run.x.data(), start.data(), 1) != 0) std::cerr << "ours missed the tolerance\n";
    run.solveCpu = solve.Cpu(), run.solveWall = solve.Wall();
    run.iterations = fe.GetNumbIter();
    const RS_AMG::MHierachy& h = fe.GetSetup().ahier;
    run.levels = h.size;
    double all = 0, finest = 0;
    for (int l = 0; l < h.size; ++l) {
        const RS_AMG::Matrix& m = *h.mat[static_cast<size_t>(l)].a;
        double entries = 0;
        for (int i = 1; i <= m.GetSize(); ++i) entries += m.GetRowSize(i);
        all += entries;
        if (l == 0) finest = entries;
    }
    run.complexity = all / finest;
    // The finest level's passes alone: products and forward sweeps, best of several.
    RS_AMG::Matrix& finestMatrix = *h.mat[0].a;
    RS_AMG::SparseVector x(n), y(n), f(n);
    for (RS_AMG::Integer i = 1; i <= n; ++i) x.Elem(i) = 1.0 / i, f.Elem(i) = 1.0;
    run.multSeconds = BestOf([&] { finestMatrix.Mult(x, y); });
    run.sweepSeconds = BestOf([&] { finestMatrix.SmoothF(x, f); });
    if (system) *system = SystemCsrOf(fe.SystemMatrix());
    return run;
}

Run RunHypre(const SystemCsr& a, const std::vector<double>& load, const BoomerAmgChoice& choice)
{
    const int64_t n = a.n;
    HYPRE_IJMatrix A;
    HYPRE_IJMatrixCreate(MPI_COMM_WORLD, 0, n - 1, 0, n - 1, &A);
    HYPRE_IJMatrixSetObjectType(A, HYPRE_PARCSR);
    std::vector<HYPRE_Int> sizes(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) sizes[static_cast<size_t>(i)] = static_cast<HYPRE_Int>(a.start[static_cast<size_t>(i) + 1] - a.start[static_cast<size_t>(i)]);
    HYPRE_IJMatrixSetRowSizes(A, sizes.data());
    HYPRE_IJMatrixInitialize(A);
    std::vector<HYPRE_BigInt> rows(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = i;
    {
        std::vector<HYPRE_BigInt> cols(a.col.begin(), a.col.end());
        HYPRE_IJMatrixSetValues(A, static_cast<HYPRE_Int>(n), sizes.data(), rows.data(), cols.data(), a.val.data());
    }
    HYPRE_IJMatrixAssemble(A);
    HYPRE_ParCSRMatrix parA;
    HYPRE_IJMatrixGetObject(A, reinterpret_cast<void**>(&parA));
    Run run;
    run.x.assign(static_cast<size_t>(n), 0.0);
    HYPRE_IJVector b, u;
    HYPRE_ParVector parB, parU;
    AssembleHypreVector(n, rows.data(), load.data(), &b, &parB);
    AssembleHypreVector(n, rows.data(), run.x.data(), &u, &parU);
    HYPRE_Solver pcg, amg;
    CreateBoomerAmgPcg(kTolerance, choice, 1, &pcg, &amg);
    Timer setup;
    HYPRE_ParCSRPCGSetup(pcg, parA, parB, parU);
    run.setupCpu = setup.Cpu(), run.setupWall = setup.Wall();
    Timer solve;
    HYPRE_ParCSRPCGSolve(pcg, parA, parB, parU);
    run.solveCpu = solve.Cpu(), run.solveWall = solve.Wall();
    HYPRE_Int iterations = 0;
    HYPRE_PCGGetNumIterations(pcg, &iterations);
    run.iterations = iterations;
    HYPRE_IJVectorGetValues(u, static_cast<HYPRE_Int>(n), rows.data(), run.x.data());
    run.multSeconds = BestOf([&] { HYPRE_ParCSRMatrixMatvec(1.0, parA, parU, 0.0, parB); });
    HYPRE_BoomerAMGDestroy(amg);
    HYPRE_ParCSRPCGDestroy(pcg);
    HYPRE_IJMatrixDestroy(A);
    HYPRE_IJVectorDestroy(b);
    HYPRE_IJVectorDestroy(u);
    return run;
}

/// The table row: system, unknowns, ours (setup, solve, iterations, setup per unknown), each
/// peer (setup, solve, iterations) and the ratios of setup + solve.
void PrintTableRow(const std::string& system, int64_t unknowns, const Run& ours, const Run* rs, const Run* hmis)
{
    std::printf("table %-10s %9lld | %8.2f %8.2f %4d %7.2f", system.c_str(), static_cast<long long>(unknowns), ours.setupCpu,
                ours.solveCpu, ours.iterations, 1e6 * ours.setupCpu / static_cast<double>(unknowns));
    for (const Run* peer : {rs, hmis}) {
        if (peer) std::printf(" | %8.2f %8.2f %4d", peer->setupCpu, peer->solveCpu, peer->iterations);
        else std::printf(" | %8s %8s %4s", "", "", "");
    }
    if (rs && hmis) std::printf(" | %9.2f %11.2f", ours.Total() / rs->Total(), ours.Total() / hmis->Total());
    std::printf("\n");
}

double RelativeDifference(const std::vector<double>& x, const std::vector<double>& y)
{
    double d = 0, norm = 0;
    for (size_t i = 0; i < x.size(); ++i) d += (x[i] - y[i]) * (x[i] - y[i]), norm += y[i] * y[i];
    return std::sqrt(d / norm);
}

void Print(const char* name, const SystemCsr& a, const Run& r)
{
    std::printf("result %s unknowns=%lld nnz=%lld setup_cpu_s=%.3f setup_s=%.3f solve_cpu_s=%.3f solve_s=%.3f "
                "total_cpu_s=%.3f iterations=%d",
                name, static_cast<long long>(a.n), static_cast<long long>(a.nnz()), r.setupCpu, r.setupWall, r.solveCpu,
                r.solveWall, r.Total(), r.iterations);
    if (r.levels > 0) std::printf(" levels=%d op_complexity=%.3f", r.levels, r.complexity);
    std::printf(" setup_us_per_unknown=%.2f peak_mb=%.0f mult_ms=%.1f mult_ns_per_entry=%.2f", 1e6 * r.setupCpu / static_cast<double>(a.n),
                PeakMegabytes(), 1e3 * r.multSeconds, 1e9 * r.multSeconds / static_cast<double>(a.nnz()));
    if (r.sweepSeconds > 0)
        std::printf(" sweep_ms=%.1f sweep_ns_per_entry=%.2f", 1e3 * r.sweepSeconds, 1e9 * r.sweepSeconds / static_cast<double>(a.nnz()));
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::string(argv[1]) != "cube" && std::string(argv[1]) != "csr")) {
        std::cerr << "usage: bench_amg_peers cube M [ours] | csr FILE [ours]\n";
        return 2;
    }
    const bool cube = std::string(argv[1]) == "cube";
    std::string label = cube ? std::string("cube") + argv[2] : std::string(argv[2]);
    label = label.substr(label.find_last_of('/') + 1);
    label = label.substr(0, label.rfind(".csr"));
    const bool oursOnly = argc > 3 && std::string(argv[3]) == "ours";
    SystemCsr rows;
    std::vector<double> load;
    int held = 0;
    if (cube) {
        rows = CubeRows(std::atoi(argv[2]));
        load.assign(static_cast<size_t>(rows.n), 1.0);
        held = 1;
        load[0] = 0;  // the held value 0 times its penalised diagonal
    } else {
        if (!ReadSystemCsr(argv[2], rows)) {
            std::cerr << "cannot read " << argv[2] << "\n";
            return 1;
        }
        long node = -1;
        std::ifstream(std::string(argv[2]) + ".load") >> node;
        if (node < 0 || node >= rows.n) {
            std::cerr << "no load node in " << argv[2] << ".load\n";
            return 1;
        }
        load.assign(static_cast<size_t>(rows.n), 0.0);
        load[static_cast<size_t>(node)] = 1.0;
    }
    SystemCsr system;
    const Run ours = RunOurs(rows, load, held, &system);
    Print("ours", system, ours);
    if (oursOnly) {
        PrintTableRow(label, system.n, ours, nullptr, nullptr);
        return 0;
    }
    rows = SystemCsr();  // only the system the solve used is kept

    MPI_Init(&argc, &argv);
    HYPRE_Init();
    const Run rs = RunHypre(system, load, BoomerAmgChoice{3, 0, 4, 0.25});
    Print("hypre-rs", system, rs);
    const SystemCsr compact = WithoutZeros(system);
    const Run hmis = RunHypre(compact, load, BoomerAmgChoice{10, 6, 4, 0.25});
    Print("hypre-hmis", compact, hmis);
    HYPRE_Finalize();
    MPI_Finalize();
    std::printf("ratio unknowns=%lld total_ours/rs=%.2f total_ours/hmis=%.2f setup_ours/rs=%.2f setup_ours/hmis=%.2f "
                "solve_ours/rs=%.2f solve_ours/hmis=%.2f difference_to_rs=%.1e difference_to_hmis=%.1e\n",
                static_cast<long long>(system.n), ours.Total() / rs.Total(), ours.Total() / hmis.Total(),
                ours.setupCpu / rs.setupCpu, ours.setupCpu / hmis.setupCpu, ours.solveCpu / rs.solveCpu,
                ours.solveCpu / hmis.solveCpu, RelativeDifference(ours.x, rs.x), RelativeDifference(ours.x, hmis.x));
    PrintTableRow(label, system.n, ours, &rs, &hmis);
    return 0;
}
