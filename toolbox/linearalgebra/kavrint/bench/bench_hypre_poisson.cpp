// The peer of bench_kavrint_poisson: BoomerAMG-preconditioned CG of hypre, one process,
// classical Ruge-Stueben coarsening and interpolation, strong threshold 0.25, on a system
// written as Matrix Market (matrix, load) by bench_kavrint_poisson; the same relative
// tolerance 1e-6 in the preconditioned residual norm. Prints setup and solve time (CPU
// seconds of the process; run it with OMP_NUM_THREADS=1),
// iterations and, with the hierarchy statistics of hypre, the operator complexity.
//   bench_hypre_poisson matrix.mtx load.mtx [solution.mtx]
#include "toolbox/linearalgebra/kavrint/bench/hypre_pcg.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Returns the stream standing at the size line, with the first line of the file in header. A file
// that can't be opened throws.
std::ifstream OpenMatrixMarket(const char* path, std::string& header)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    std::string line;
    // peek leaves the first character in the stream, so the line with the sizes is still whole
    // when the loop stops.
    std::getline(in, header);
    while (in.peek() == '%') std::getline(in, line);
    return in;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: bench_hypre_poisson matrix.mtx load.mtx [solution.mtx]\n";
        return 2;
    }
    MPI_Init(&argc, &argv);
    HYPRE_Init();
    std::string header;
    std::ifstream min = OpenMatrixMarket(argv[1], header);
    long long rows = 0, cols = 0, entries = 0;
    // The matrix is taken as square with rows unknowns; cols is read just to reach the entry
    // count.
    min >> rows >> cols >> entries;
    std::vector<HYPRE_BigInt> ri, ci;
    std::vector<double> vals;
    ri.reserve(static_cast<size_t>(entries));
    ci.reserve(static_cast<size_t>(entries));
    vals.reserve(static_cast<size_t>(entries));
    for (long long k = 0; k < entries; ++k) {
        long long i, j;
        double v;
        min >> i >> j >> v;
        // Matrix Market counts from 1, hypre here from 0: entry "1 3 v" becomes row 0, column 2.
        ri.push_back(i - 1);
        ci.push_back(j - 1);
        vals.push_back(v);
    }
    std::ifstream fin = OpenMatrixMarket(argv[2], header);
    long long n = 0, one = 0;
    fin >> n >> one;
    std::vector<double> f(static_cast<size_t>(n)), x(static_cast<size_t>(n), 0.0);
    for (auto& v : f) fin >> v;
    std::vector<HYPRE_BigInt> index(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i) index[static_cast<size_t>(i)] = i;

    HYPRE_IJMatrix A;
    // The index bounds are inclusive, and this one process owns all rows and columns.
    HYPRE_IJMatrixCreate(MPI_COMM_WORLD, 0, rows - 1, 0, rows - 1, &A);
    HYPRE_IJMatrixSetObjectType(A, HYPRE_PARCSR);
    HYPRE_IJMatrixInitialize(A);
    // Every triplet is passed as a row piece of one column, so the entries need no grouping by
    // row: row numbers {0, 0, 1} go with counts {1, 1, 1}.
    std::vector<HYPRE_Int> ones(vals.size(), 1);
    HYPRE_IJMatrixAddToValues(A, static_cast<HYPRE_Int>(vals.size()), ones.data(), ri.data(), ci.data(), vals.data());
    HYPRE_IJMatrixAssemble(A);
    HYPRE_ParCSRMatrix parA;
    // The ParCSR object exists once the matrix is assembled and still belongs to A, so it is A
    // that FinishHypre destroys.
    HYPRE_IJMatrixGetObject(A, reinterpret_cast<void**>(&parA));
    HYPRE_IJVector b, u;
    HYPRE_ParVector parB, parU;
    AssembleHypreVector(n, index.data(), f.data(), &b, &parB);
    // The zeros of x are the initial guess; the solve overwrites them inside u, not in x.
    AssembleHypreVector(n, index.data(), x.data(), &u, &parU);

    HYPRE_Solver pcg, amg;
    CreateBoomerAmgPcg(1e-6, false, 1, &pcg, &amg);
    const std::clock_t t0 = std::clock();
    // The PCG setup calls the BoomerAMG setup registered as its preconditioner, so this interval
    // holds the building of the hierarchy.
    HYPRE_ParCSRPCGSetup(pcg, parA, parB, parU);
    const std::clock_t t1 = std::clock();
    HYPRE_ParCSRPCGSolve(pcg, parA, parB, parU);
    const std::clock_t t2 = std::clock();
    HYPRE_Int iterations = 0;
    double residual = 0;
    HYPRE_PCGGetNumIterations(pcg, &iterations);
    HYPRE_PCGGetFinalRelativeResidualNorm(pcg, &residual);
    std::printf("hypre unknowns %lld iterations %d setup_s %.3f solve_s %.3f relres %.3g\n", n, static_cast<int>(iterations),
                static_cast<double>(t1 - t0) / CLOCKS_PER_SEC, static_cast<double>(t2 - t1) / CLOCKS_PER_SEC, residual);
    if (argc > 3) {
        // Copies the solution out of u into x, which has to happen before FinishHypre frees u.
        HYPRE_IJVectorGetValues(u, static_cast<HYPRE_Int>(n), index.data(), x.data());
        std::ofstream out(argv[3]);
        // 17 significant digits let a double be read back unchanged.
        out << "%%MatrixMarket matrix array real general\n" << n << " 1\n" << std::setprecision(17);
        for (double v : x) out << v << "\n";
    }
    FinishHypre(pcg, amg, A, b, u);
    return 0;
}
