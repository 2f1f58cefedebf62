// Speed of the sparse A*A^T on the 7-point Laplacian of a 50 x 50 x 40 grid (100,000
// nodes) next to Eigen's sparse product on the same matrix, and, on a 10,000-node grid,
// next to the row-pair form (one sparse dot product per pair of rows).
#include "toolbox/container/CON_SparseMatrix_t.h"

#include <Eigen/SparseCore>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

/// Rows of the Laplacian of an NX x NY x NZ grid: 6 on the diagonal, -1 for each face
/// neighbour inside the grid.
template <class Emit>
void laplacian(Emit emit, unsigned NX = 50, unsigned NY = 50, unsigned NZ = 40)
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

/// Standard output to /dev/null while alive: the product announces itself there.
struct QuietStdout {
    int saved;
    QuietStdout()
    {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

CON_SparseMatrix_t<double> ownLaplacian(unsigned nx, unsigned ny, unsigned nz)
{
    const unsigned n = nx * ny * nz;
    CON_SparseMatrix_t<double> a(n, n, 7);
    laplacian([&](unsigned r, unsigned c, double v) { a.insert(r, c, v); }, nx, ny, nz);
    a.validate();
    return a;
}

void BM_A_AT_10k(benchmark::State& state)
{
    const CON_SparseMatrix_t<double> a = ownLaplacian(20, 20, 25);
    QuietStdout quiet;
    for (auto _ : state) {
        CON_SparseMatrix_t<double> out;
        a.A_AT(out);
        benchmark::DoNotOptimize(out.height());
    }
}

void BM_RowPairAAT_10k(benchmark::State& state)
{
    const CON_SparseMatrix_t<double> a = ownLaplacian(20, 20, 25);
    for (auto _ : state) {
        CON_SparseMatrix_t<double> out(a.height(), a.height(), 0);
        for (unsigned r = 0; r < a.height(); ++r)
            for (unsigned c = r; c < a.height(); ++c) {
                const double s = a[c] * a[r];
                out.insert(r, c, s);
                if (r != c) out.insert(c, r, s);
            }
        out.validate();
        benchmark::DoNotOptimize(out.height());
    }
}

void BM_A_AT(benchmark::State& state)
{
    const unsigned n = 50 * 50 * 40;
    CON_SparseMatrix_t<double> a(n, n, 7);
    laplacian([&](unsigned r, unsigned c, double v) { a.insert(r, c, v); });
    a.validate();
    QuietStdout quiet;
    size_t stored = 0;
    for (auto _ : state) {
        CON_SparseMatrix_t<double> out;
        a.A_AT(out);
        stored = 0;
        for (unsigned r = 0; r < out.height(); ++r) stored += out[r].nonZeros();
        benchmark::DoNotOptimize(stored);
    }
    state.counters["nonzeros"] = double(stored);
}

void BM_EigenSparseAAT(benchmark::State& state)
{
    const int n = 50 * 50 * 40;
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

BENCHMARK(BM_A_AT_10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RowPairAAT_10k)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_A_AT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EigenSparseAAT)->Unit(benchmark::kMillisecond)->UseRealTime();
