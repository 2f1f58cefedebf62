// The peer of bench_fem_transfer: hypre's BoomerAMG-preconditioned CG on the exported
// system (binary CSR, Dirichlet penalty included) for unit loads at the listed nodes, from
// zero start vectors, to the same tolerance: 1e-6 relative in the preconditioned residual
// (energy) norm. Run it with OMP_NUM_THREADS=1, as one process or under mpirun, which splits
// the rows into equal blocks, one per process. BoomerAMG classical, as in the peer of the
// Poisson benchmark, with hypre's advice for 3-D problems (hmis; see hypre_pcg.h), or with
// hypre's defaults (default: HMIS, extended+i, at most 4 weights, threshold 0.25). Times
// are wall seconds (between barriers), CPU seconds and peak memory summed over the processes.
//   [mpirun -n P] bench_hypre_transfer FOLDER [classical|hmis|default]
// reads FOLDER/system.csr, FOLDER/loads.txt and FOLDER/solutions.bin (the AMG library's
// solutions, for the largest relative difference) and prints one line of key=value results.
#include "toolbox/linearalgebra/kavrint/bench/hypre_pcg.h"
#include "toolbox/linearalgebra/kavrint/bench/system_csr.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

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

/// The vector of this process's rows first..last (index[0..] their numbers), values later
/// set with HYPRE_IJVectorSetValues.
void localVector(HYPRE_BigInt first, HYPRE_BigInt last, HYPRE_IJVector* v, HYPRE_ParVector* par)
{
    HYPRE_IJVectorCreate(MPI_COMM_WORLD, first, last, v);
    HYPRE_IJVectorSetObjectType(*v, HYPRE_PARCSR);
    HYPRE_IJVectorInitialize(*v);
    HYPRE_IJVectorAssemble(*v);
    HYPRE_IJVectorGetObject(*v, reinterpret_cast<void**>(par));
}

double sumOverProcesses(double x)
{
    double sum = 0;
    MPI_Allreduce(&x, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return sum;
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, processes = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &processes);
    const std::string config = argc == 3 ? argv[2] : "classical";
    if (argc < 2 || argc > 3 || (config != "classical" && config != "hmis" && config != "default")) {
        if (rank == 0) std::cerr << "usage: bench_hypre_transfer FOLDER [classical|hmis|default]\n";
        MPI_Finalize();
        return 2;
    }
    const std::string folder = argv[1];
    // This process's rows first..last - 1 of the system.
    std::ifstream csr(folder + "/system.csr", std::ios::binary | std::ios::ate);
    const std::streamoff bytes = csr.tellg();
    csr.seekg(0);
    int64_t n = 0, nnz = 0;
    csr.read(reinterpret_cast<char*>(&n), sizeof n);
    csr.read(reinterpret_cast<char*>(&nnz), sizeof nnz);
    std::vector<int64_t> start;
    std::vector<int32_t> col;
    std::vector<double> val;
    const bool header = csr && SystemCsrCountsFit(n, nnz, bytes) && readArray(csr, start, static_cast<size_t>(n) + 1) &&
                        start.front() == 0 && start.back() == nnz && std::is_sorted(start.begin(), start.end());
    const int64_t first = header ? rank * n / processes : 0, last = header ? (rank + 1) * n / processes : 0;
    const std::streamoff columns = static_cast<std::streamoff>(2 + (n + 1)) * 8;
    const size_t entries = header ? static_cast<size_t>(start[static_cast<size_t>(last)] - start[static_cast<size_t>(first)]) : 0;
    bool read = header;
    if (read) {
        csr.seekg(columns + static_cast<std::streamoff>(start[static_cast<size_t>(first)]) * 4);
        read = readArray(csr, col, entries);
        csr.seekg(columns + static_cast<std::streamoff>(nnz) * 4 + static_cast<std::streamoff>(start[static_cast<size_t>(first)]) * 8);
        read = read && readArray(csr, val, entries);
    }
    if (sumOverProcesses(read ? 0.0 : 1.0) > 0) {
        if (rank == 0) std::cerr << "cannot read " << folder << "/system.csr\n";
        MPI_Finalize();
        return 1;
    }
    std::vector<long> loads;
    std::ifstream list(folder + "/loads.txt");
    for (long node; list >> node;)
        if (node >= 0 && node < n) loads.push_back(node);
    std::ifstream ours(folder + "/solutions.bin", std::ios::binary);

    HYPRE_Init();
    const HYPRE_Int local = static_cast<HYPRE_Int>(last - first);
    HYPRE_IJMatrix A;
    HYPRE_IJMatrixCreate(MPI_COMM_WORLD, first, last - 1, first, last - 1, &A);
    HYPRE_IJMatrixSetObjectType(A, HYPRE_PARCSR);
    std::vector<HYPRE_Int> sizes(static_cast<size_t>(local));
    for (int64_t i = first; i < last; ++i) sizes[static_cast<size_t>(i - first)] = static_cast<HYPRE_Int>(start[i + 1] - start[i]);
    HYPRE_IJMatrixSetRowSizes(A, sizes.data());
    HYPRE_IJMatrixInitialize(A);
    std::vector<HYPRE_BigInt> rows(static_cast<size_t>(local)), cols(col.begin(), col.end());
    for (int64_t i = first; i < last; ++i) rows[static_cast<size_t>(i - first)] = i;
    HYPRE_IJMatrixSetValues(A, local, sizes.data(), rows.data(), cols.data(), val.data());
    HYPRE_IJMatrixAssemble(A);
    std::vector<HYPRE_BigInt>().swap(cols);
    HYPRE_ParCSRMatrix parA;
    HYPRE_IJMatrixGetObject(A, reinterpret_cast<void**>(&parA));
    HYPRE_IJVector b, u;
    std::vector<double> f(static_cast<size_t>(local), 0.0), x(static_cast<size_t>(local), 0.0), reference;
    HYPRE_ParVector parB, parU;
    localVector(first, last - 1, &b, &parB);
    localVector(first, last - 1, &u, &parU);

    HYPRE_Solver pcg, amg;
    CreateBoomerAmgPcg(1e-6, config != "classical", 0, &pcg, &amg);
    if (config == "default") HYPRE_BoomerAMGSetStrongThreshold(amg, 0.25);
    HYPRE_IJVectorSetValues(b, local, rows.data(), f.data());
    HYPRE_IJVectorSetValues(u, local, rows.data(), x.data());
    MPI_Barrier(MPI_COMM_WORLD);
    double t = MPI_Wtime();
    std::clock_t c = std::clock();
    HYPRE_ParCSRPCGSetup(pcg, parA, parB, parU);
    const double setupCpu = sumOverProcesses(cpuSince(c));
    const double setup = MPI_Wtime() - t;
    double solving = 0, solvingCpu = 0, largestDifference = 0;
    long iterationSum = 0;
    for (size_t k = 0; k < loads.size(); ++k) {
        std::fill(f.begin(), f.end(), 0.0);
        std::fill(x.begin(), x.end(), 0.0);
        if (loads[k] >= first && loads[k] < last) f[static_cast<size_t>(loads[k] - first)] = 1.0;
        HYPRE_IJVectorSetValues(b, local, rows.data(), f.data());
        HYPRE_IJVectorSetValues(u, local, rows.data(), x.data());
        MPI_Barrier(MPI_COMM_WORLD);
        t = MPI_Wtime();
        c = std::clock();
        HYPRE_ParCSRPCGSolve(pcg, parA, parB, parU);
        solvingCpu += sumOverProcesses(cpuSince(c));
        solving += MPI_Wtime() - t;
        HYPRE_Int iterations = 0;
        HYPRE_PCGGetNumIterations(pcg, &iterations);
        iterationSum += iterations;
        HYPRE_IJVectorGetValues(u, local, rows.data(), x.data());
        ours.seekg(static_cast<std::streamoff>((static_cast<int64_t>(k) * n + first) * 8));
        const bool have = readArray(ours, reference, static_cast<size_t>(local));
        double diff = 0, norm = 0;
        for (size_t i = 0; have && i < x.size(); ++i)
            diff += (x[i] - reference[i]) * (x[i] - reference[i]), norm += reference[i] * reference[i];
        diff = sumOverProcesses(diff), norm = sumOverProcesses(norm);
        if (sumOverProcesses(have ? 0.0 : 1.0) == 0) largestDifference = std::max(largestDifference, std::sqrt(diff / norm));
    }
    const size_t count = std::max<size_t>(loads.size(), 1);
    double peak = 0, mine = peakMegabytes();
    MPI_Reduce(&mine, &peak, 1, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    if (rank == 0)
        std::printf("hypre-%s processes=%d nodes=%lld nnz=%lld setup_s=%.2f setup_cpu_s=%.2f solves=%zu "
                    "iterations_per_solve=%.1f per_solve_s=%.3f per_solve_cpu_s=%.3f "
                    "largest_relative_difference_to_ours=%.2e peak_mb=%.0f\n",
                    config.c_str(), processes, static_cast<long long>(n), static_cast<long long>(nnz), setup, setupCpu,
                    loads.size(), double(iterationSum) / count, solving / count, solvingCpu / count, largestDifference, peak);
    FinishHypre(pcg, amg, A, b, u);
    return 0;
}
