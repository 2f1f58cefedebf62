// Speed of the sparse A*A^T on the 7-point Laplacian of a 50 x 50 x 40 grid (100,000
// nodes) next to Eigen's sparse product on the same matrix.
#include "container/CON_SparseMatrix_t.h"

#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned NX = 50, NY = 50, NZ = 40;

/// Rows of the Laplacian: 6 on the diagonal, -1 for each face neighbour inside the grid.
template <class Emit>
void laplacian(Emit emit)
{
    for (unsigned z = 0; z < NZ; ++z)
        for (unsigned y = 0; y < NY; ++y)
            for (unsigned x = 0; x < NX; ++x) {
                const unsigned i = (z * NY + y) * NX + x;
                emit(i, i, 6.0);
                if (x > 0) emit(i, i - 1, -1.0);
                if (x + 1 < NX) emit(i, i + 1, -1.0);
                if (y > 0) emit(i, i - NX, -1.0);
                if (y + 1 < NY) emit(i, i + NX, -1.0);
                if (z > 0) emit(i, i - NX * NY, -1.0);
                if (z + 1 < NZ) emit(i, i + NX * NY, -1.0);
            }
}

void BM_A_AT(benchmark::State& state)
{
    const unsigned n = NX * NY * NZ;
    CON_SparseMatrix_t<double> a(n, n, 7);
    laplacian([&](unsigned r, unsigned c, double v) { a.insert(r, c, v); });
    a.validate();
    // The product announces itself on standard output; keep that out of the report.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    size_t stored = 0;
    for (auto _ : state) {
        CON_SparseMatrix_t<double> out;
        a.A_AT(out);
        stored = 0;
        for (unsigned r = 0; r < out.height(); ++r) stored += out[r].nonZeros();
        benchmark::DoNotOptimize(stored);
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    state.counters["nonzeros"] = double(stored);
}

void BM_EigenSparseAAT(benchmark::State& state)
{
    const int n = int(NX * NY * NZ);
    std::vector<Eigen::Triplet<double>> triplets;
    laplacian([&](unsigned r, unsigned c, double v) { triplets.emplace_back(int(r), int(c), v); });
    Eigen::SparseMatrix<double, Eigen::RowMajor> a(n, n);
    a.setFromTriplets(triplets.begin(), triplets.end());
    for (auto _ : state) {
        Eigen::SparseMatrix<double, Eigen::RowMajor> out = a * Eigen::SparseMatrix<double, Eigen::RowMajor>(a.transpose());
        benchmark::DoNotOptimize(out.nonZeros());
        state.counters["nonzeros"] = double(out.nonZeros());
    }
}

}  // namespace

BENCHMARK(BM_A_AT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EigenSparseAAT)->Unit(benchmark::kMillisecond)->UseRealTime();
