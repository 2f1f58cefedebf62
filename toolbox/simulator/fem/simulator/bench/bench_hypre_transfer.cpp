// The peer of bench_fem_transfer: hypre's BoomerAMG-preconditioned CG on the exported
// system (binary CSR, Dirichlet penalty included) for unit loads at the listed nodes, from
// zero start vectors, to the same tolerance: 1e-6 relative in the preconditioned residual
// (energy) norm. One process; run it with OMP_NUM_THREADS=1. BoomerAMG classical, as in the
// peer of the Poisson benchmark, or with hypre's advice for 3-D problems (hmis; see
// hypre_pcg.h). Times are wall and CPU seconds of the process.
//   bench_hypre_transfer FOLDER [classical|hmis]
// reads FOLDER/system.csr, FOLDER/loads.txt and FOLDER/solutions.bin (the AMG library's
// solutions, for the largest relative difference) and prints one line of key=value results.
#include "hypre_pcg.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double cpuSince(std::clock_t c) { return static_cast<double>(std::clock() - c) / CLOCKS_PER_SEC; }

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

template <class T>
bool readArray(std::ifstream& in, std::vector<T>& v, size_t n)
{
    v.resize(n);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(T))));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: bench_hypre_transfer FOLDER [classical|hmis]\n";
        return 2;
    }
    const std::string folder = argv[1];
    const bool hmis = argc == 3 && std::string(argv[2]) == "hmis";
    std::ifstream csr(folder + "/system.csr", std::ios::binary);
    int64_t n = 0, nnz = 0;
    csr.read(reinterpret_cast<char*>(&n), sizeof n);
    csr.read(reinterpret_cast<char*>(&nnz), sizeof nnz);
    std::vector<int64_t> start;
    std::vector<int32_t> col;
    std::vector<double> val;
    if (!csr || n <= 0 || nnz <= 0 || !readArray(csr, start, static_cast<size_t>(n) + 1) ||
        !readArray(csr, col, static_cast<size_t>(nnz)) || !readArray(csr, val, static_cast<size_t>(nnz)) ||
        start.back() != nnz) {
        std::cerr << "cannot read " << folder << "/system.csr\n";
        return 1;
    }
    std::vector<long> loads;
    std::ifstream list(folder + "/loads.txt");
    for (long node; list >> node;)
        if (node >= 0 && node < n) loads.push_back(node);
    std::ifstream ours(folder + "/solutions.bin", std::ios::binary);

    MPI_Init(&argc, &argv);
    HYPRE_Init();
    HYPRE_IJMatrix A;
    HYPRE_IJMatrixCreate(MPI_COMM_WORLD, 0, n - 1, 0, n - 1, &A);
    HYPRE_IJMatrixSetObjectType(A, HYPRE_PARCSR);
    std::vector<HYPRE_Int> sizes(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) sizes[static_cast<size_t>(i)] = static_cast<HYPRE_Int>(start[i + 1] - start[i]);
    HYPRE_IJMatrixSetRowSizes(A, sizes.data());
    HYPRE_IJMatrixInitialize(A);
    std::vector<HYPRE_BigInt> rows(static_cast<size_t>(n)), cols(col.begin(), col.end());
    for (int64_t i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = i;
    HYPRE_IJMatrixSetValues(A, static_cast<HYPRE_Int>(n), sizes.data(), rows.data(), cols.data(), val.data());
    HYPRE_IJMatrixAssemble(A);
    std::vector<HYPRE_BigInt>().swap(cols);
    HYPRE_ParCSRMatrix parA;
    HYPRE_IJMatrixGetObject(A, reinterpret_cast<void**>(&parA));
    HYPRE_IJVector b, u;
    std::vector<double> f(static_cast<size_t>(n), 0.0), x(static_cast<size_t>(n), 0.0), reference;
    HYPRE_ParVector parB, parU;
    AssembleHypreVector(n, rows.data(), f.data(), &b, &parB);
    AssembleHypreVector(n, rows.data(), x.data(), &u, &parU);

    HYPRE_Solver pcg, amg;
    CreateBoomerAmgPcg(1e-6, hmis, 0, &pcg, &amg);
    auto t = Clock::now();
    std::clock_t c = std::clock();
    HYPRE_ParCSRPCGSetup(pcg, parA, parB, parU);
    const double setup = secondsSince(t), setupCpu = cpuSince(c);
    double solving = 0, solvingCpu = 0, largestDifference = 0;
    long iterationSum = 0;
    for (long node : loads) {
        std::fill(f.begin(), f.end(), 0.0);
        std::fill(x.begin(), x.end(), 0.0);
        f[static_cast<size_t>(node)] = 1.0;
        HYPRE_IJVectorSetValues(b, static_cast<HYPRE_Int>(n), rows.data(), f.data());
        HYPRE_IJVectorSetValues(u, static_cast<HYPRE_Int>(n), rows.data(), x.data());
        t = Clock::now();
        c = std::clock();
        HYPRE_ParCSRPCGSolve(pcg, parA, parB, parU);
        solving += secondsSince(t);
        solvingCpu += cpuSince(c);
        HYPRE_Int iterations = 0;
        HYPRE_PCGGetNumIterations(pcg, &iterations);
        iterationSum += iterations;
        HYPRE_IJVectorGetValues(u, static_cast<HYPRE_Int>(n), rows.data(), x.data());
        if (readArray(ours, reference, static_cast<size_t>(n))) {
            double diff = 0, norm = 0;
            for (size_t i = 0; i < x.size(); ++i) diff += (x[i] - reference[i]) * (x[i] - reference[i]), norm += reference[i] * reference[i];
            largestDifference = std::max(largestDifference, std::sqrt(diff / norm));
        }
    }
    const size_t count = std::max<size_t>(loads.size(), 1);
    std::printf("hypre-%s nodes=%lld nnz=%lld setup_s=%.2f setup_cpu_s=%.2f solves=%zu iterations_per_solve=%.1f "
                "per_solve_s=%.3f per_solve_cpu_s=%.3f largest_relative_difference_to_ours=%.2e peak_mb=%.0f\n",
                hmis ? "hmis" : "classical", static_cast<long long>(n), static_cast<long long>(nnz), setup, setupCpu,
                loads.size(), double(iterationSum) / count, solving / count, solvingCpu / count, largestDifference,
                peakMegabytes());
    FinishHypre(pcg, amg, A, b, u);
    return 0;
}
