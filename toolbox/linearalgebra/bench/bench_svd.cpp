// Speed of the own SVD against the dgesvd-based SVD_lapack on square, wide and tall
// matrices. Run once with OpenBLAS and once with -DDORVANE_REFERENCE_LAPACK=ON.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The fixed seed gives equal m and n the same values on every call, so both benchmarks decompose
// identical matrices.
CON_Matrix_t<double> randomMatrix(int m, int n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    CON_Matrix_t<double> A(m, n, 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) A[i][j] = u(gen);
    return A;
}

void BM_SVD_own(benchmark::State& state)
{
    const CON_Matrix_t<double> A = randomMatrix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // SVD takes its input through U, so U is set from A anew in each pass; that copy counts in
        // the measured time.
        CON_Matrix_t<double> U = A, V;
        CON_Vector_t<double> w;
        SVD(U, w, V);
        benchmark::DoNotOptimize(w.getdata());
    }
}

void BM_SVD_lapack(benchmark::State& state)
{
    CON_Matrix_t<double> A = randomMatrix(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        CON_Matrix_t<double> U, S, V;
        SVD_lapack(A, U, S, V);
        benchmark::DoNotOptimize(S.getdata());
    }
}

}  // namespace

// Args are rows, then columns: {300, 3000} is the wide case, {3000, 300} the tall one.
// Iterations(1) times a single pass per shape.
BENCHMARK(BM_SVD_own)->Args({300, 300})->Args({300, 3000})->Args({3000, 300})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
// Without a fixed count the library repeats passes until the timing is long enough, so these
// figures are averages.
BENCHMARK(BM_SVD_lapack)->Args({300, 300})->Args({300, 3000})->Args({3000, 300})
    ->Unit(benchmark::kMillisecond);
