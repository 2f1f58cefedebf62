// Speed of the dense product and the Cholesky inverse next to OpenBLAS on the same data
// (dgemm; dpotrf + dpotri). Thread counts are given per case: ours through the kernel
// limit, OpenBLAS through openblas_set_num_threads.
#include "toolbox/container/CON_Matrix_t.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

extern "C" {
// Fortran entry points take each argument by address, sizes and flags included, which is why the
// callers keep named variables for all of them.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void openblas_set_num_threads(int threads);
}

namespace {

CON_Matrix_t<double> randomMatrix(unsigned rows, unsigned columns, unsigned seed)
{
    // A fixed seed repeats the same sequence, so both product benchmarks multiply identical A
    // (seed 1) and B (seed 2).
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    CON_Matrix_t<double> m;
    m.allocate(rows, columns);
    double* d = m.getdata();
    for (size_t i = 0; i < size_t(rows) * columns; ++i) d[i] = normal(gen);
    return m;
}

/// B B^T + n I: symmetric positive definite and well conditioned.
CON_Matrix_t<double> randomSpd(unsigned n)
{
    const CON_Matrix_t<double> b = randomMatrix(n, n, 5);
    // The transpose works in place, so it is applied to a copy while b stays intact as the left
    // factor.
    CON_Matrix_t<double> bt = b;
    bt.transpose();
    CON_Matrix_t<double> a = b * bt;
    // B B^T has no negative eigenvalues; adding n to the diagonal lifts them all to about n or
    // more, so no pivot fails.
    for (unsigned i = 0; i < n; ++i) a[int(i)][int(i)] += n;
    return a;
}

// Both limits outlive the call, so each benchmark sets them before its loop instead of inheriting
// the previous case's.
void setThreads(int threads)
{
    con_set_kernel_threads(unsigned(threads));
    openblas_set_num_threads(threads);
}

void BM_multiply(benchmark::State& state)
{
    const unsigned m = unsigned(state.range(0)), k = unsigned(state.range(1)), n = unsigned(state.range(2));
    setThreads(int(state.range(3)));
    const CON_Matrix_t<double> A = randomMatrix(m, k, 1), B = randomMatrix(k, n, 2);
    // Declared outside the loop so that later iterations can reuse the result's storage instead of
    // timing an allocation.
    CON_Matrix_t<double> R;
    for (auto _ : state) {
        CON_Matrix_t<double>::multiply(A, B, R);
        benchmark::DoNotOptimize(R.getdata());
    }
    // One multiplication and one addition per inner step: 1000 x 1000 x 1000 counts 2e9 operations
    // per iteration, which the counter scales by iterations and divides by time. The leading 2.0
    // keeps the whole product in double.
    state.counters["GFLOPS"] = benchmark::Counter(2.0 * m * n * k, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}

void BM_dgemm(benchmark::State& state)
{
    const int m = int(state.range(0)), k = int(state.range(1)), n = int(state.range(2));
    setThreads(int(state.range(3)));
    const CON_Matrix_t<double> A = randomMatrix(m, k, 1), B = randomMatrix(k, n, 2);
    std::vector<double> C(size_t(m) * n);
    // With beta zero, dgemm overwrites C and does not add to what the last iteration left there.
    const double one = 1.0, zero = 0.0;
    for (auto _ : state) {
        // Row-major C = A B is column-major C^T = B^T A^T.
        dgemm_("N", "N", &n, &m, &k, &one, B.getdata(), &n, A.getdata(), &k, &zero, C.data(), &n);
        benchmark::DoNotOptimize(C.data());
    }
    state.counters["GFLOPS"] = benchmark::Counter(2.0 * m * n * k, benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1000);
}

void BM_invertCholesky(benchmark::State& state)
{
    const unsigned n = unsigned(state.range(0));
    setThreads(int(state.range(1)));
    const CON_Matrix_t<double> spd = randomSpd(n);
    CON_Matrix_t<double> work;
    for (auto _ : state) {
        state.PauseTiming();
        // The inversion overwrites its input, so every iteration needs a fresh copy, made while
        // the clock is stopped.
        work = spd;
        state.ResumeTiming();
        if (!work.invertCholesky()) state.SkipWithError("not positive definite");
    }
}

void BM_dpotrf_dpotri(benchmark::State& state)
{
    const int n = int(state.range(0));
    setThreads(int(state.range(1)));
    const CON_Matrix_t<double> spd = randomSpd(unsigned(n));
    CON_Matrix_t<double> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = spd;
        state.ResumeTiming();
        int info = 0;
        // LAPACK reads columns first, so its "L" is the upper triangle of the row-major matrix;
        // the input is symmetric, so either triangle describes it. dpotri fills in only that same
        // triangle.
        dpotrf_("L", &n, work.getdata(), &n, &info);
        dpotri_("L", &n, work.getdata(), &n, &info);
        if (info != 0) state.SkipWithError("dpotrf/dpotri failed");
    }
}

void productArgs(benchmark::internal::Benchmark* b)
{
    for (int threads : {1, 8}) {
        b->Args({1000, 1000, 1000, threads});
        // The order is m, k, n, threads: a long inner dimension of 10000 yields a small 300 x 300
        // result, 1.8e9 operations against 2e9 above.
        b->Args({300, 10000, 300, threads});
    }
    // Wall-clock time is needed because the main thread's CPU time would leave out work done by
    // other threads.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void inverseArgs(benchmark::internal::Benchmark* b)
{
    for (int threads : {1, 8}) b->Args({1000, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_multiply)->Apply(productArgs);
BENCHMARK(BM_dgemm)->Apply(productArgs);
BENCHMARK(BM_invertCholesky)->Apply(inverseArgs);
BENCHMARK(BM_dpotrf_dpotri)->Apply(inverseArgs);
