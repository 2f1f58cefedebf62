// Fill, LU factorisation and inversion of the BEM matrix of three nested spheres
// (162, 642 or 2562 vertices each), with LAPACK sgetrf/sgetri (OpenBLAS) on the same
// matrix as the reference. Countdown output goes to /dev/null.
#include "bem_program/tests/icosphere.h"
#include "bem_program/tests/lapack_reference.h"
#include "bem_program/bem_lu.h"
#include "bem_program/bem_matrix.h"
#include "bem_program/tesdak_parallel.h"
#include "bem_program/tesdak_storage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

using namespace tesdak;

namespace {

// TESDAK_BENCH_THREADS=n sets the kernels' thread count (with OPENBLAS_NUM_THREADS=n
// for the reference, a like-for-like comparison whose CPU time survives a loaded machine).
const int kThreads = [] {
    // Runs while static objects are set up, so the count is fixed before main() and before the
    // first benchmark. With the variable unset the kernels keep their own count, and kThreads
    // still records it for the "threads" counter.
    if (const char* t = std::getenv("TESDAK_BENCH_THREADS")) set_thread_count(std::atoi(t));
    return thread_count();
}();

// Sends standard output (the countdown lines) to /dev/null while it lives.
struct Quiet {
    // Duplicate of the real standard output, owned by this object until the destructor puts it
    // back and closes it.
    int saved;
    Quiet()
    {
        // Text buffered before this point belongs to the real output, so it must leave the buffer
        // before descriptor 1 is redirected.
        std::fflush(stdout);
        saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet()
    {
        // The countdown may still sit in the stdio buffer. Flushing after dup2() would print it on
        // the restored output.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

// One filled model per size, built on first use and kept (matrix b stays raw-filled).
struct Model {
    int n = 0;
    float** filled = nullptr;
};

// The filled matrix is cached per size, but a cached hit does not set up the global geometry
// again. b_matrix() takes no arguments and works on that global state, so a caller that fills must
// have the wanted size as the last one built. The returned reference stays valid because std::map
// does not move its elements.
Model& model(int vertices)
{
    static std::map<int, Model> models;
    Model& m = models[vertices];
    if (m.filled) return m;
    Quiet quiet;
    tesdak_test::clearModel();
    const tesdak_test::Mesh mesh = tesdak_test::icosphere(vertices);
    tesdak_test::setInterface(0, mesh, 1.0, "scalp", 1.0f);
    tesdak_test::setInterface(1, mesh, 0.92, "skull", 0.0125f);
    tesdak_test::setInterface(2, mesh, 0.87, "brain", 1.0f);
    tesdak_test::finishGeometry(3);
    // The order covers all three interfaces, so it can be read only once the geometry is finished:
    // 3 * 162 = 486 for the smallest model.
    m.n = totpnt;
    b = matrix(1, m.n, 1, m.n);
    b_matrix();
    m.filled = b;
    // The cache now owns the matrix. Clearing b keeps a later fill from writing over it.
    b = nullptr;
    return m;
}

void copyInto(float** dst, float** src, int n)
{
    // Indices start at 1, and the copy goes row by row, so only the elements within a row need to
    // be contiguous.
    for (int i = 1; i <= n; ++i) std::memcpy(&dst[i][1], &src[i][1], sizeof(float) * n);
}

void BM_Fill(benchmark::State& state)
{
    Model& m = model(static_cast<int>(state.range(0)));
    // The fill goes to a scratch matrix, which leaves the cached one as input for the other
    // benchmarks.
    b = matrix(1, m.n, 1, m.n);
    {
        Quiet quiet;
        for (auto _ : state) b_matrix();
    }
    free_matrix(b, 1, m.n, 1);
    b = nullptr;
    state.counters["order"] = m.n;
    state.counters["threads"] = kThreads;
}

void BM_Ludec(benchmark::State& state)
{
    Model& m = model(static_cast<int>(state.range(0)));
    float** a = matrix(1, m.n, 1, m.n);
    float cond = 0;
{
        Quiet quiet;
        for (auto _ : state) {
        state.PauseTiming();
        // ludec() works in place, so each pass needs the raw matrix again; the copy is made with
        // the clock stopped.
        copyInto(a, m.filled, m.n);
        state.ResumeTiming();
        ludec(a, m.n, &cond);
    }
    }
    state.counters["order"] = m.n;
    state.counters["condition"] = cond;
    free_matrix(a, 1, m.n, 1);
}

void BM_Invertlu(benchmark::State& state)
{
    Model& m = model(static_cast<int>(state.range(0)));
    float** a = matrix(1, m.n, 1, m.n);
    float** inv = matrix(1, m.n, 1, m.n);
    copyInto(a, m.filled, m.n);
    float cond;
    {
        Quiet quiet;
        // Factorised once ahead of the timed loop, so the measurement holds the inversion alone.
        ludec(a, m.n, &cond);
    }
    {
        Quiet quiet;
        for (auto _ : state) benchmark::DoNotOptimize(invertlu(a, m.n, inv));
    }
    state.counters["order"] = m.n;
    free_matrix(a, 1, m.n, 1);
    free_matrix(inv, 1, m.n, 1);
}

std::vector<float> columnMajor(float** a, int n)
{
    std::vector<float> c(static_cast<size_t>(n) * n);
    // LAPACK expects columns one after another, counted from 0. With n = 486, a[2][3] lands at 2 *
    // 486 + 1 = 973.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) c[(j - 1) * static_cast<size_t>(n) + (i - 1)] = a[i][j];
    return c;
}

void BM_LapackSgetrf(benchmark::State& state)
{
    Model& m = model(static_cast<int>(state.range(0)));
    const std::vector<float> src = columnMajor(m.filled, m.n);
    std::vector<float> a(src.size());
    std::vector<int> piv(m.n);
    int info = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // sgetrf overwrites its input with the factors; the vector already has the right size, so
        // this only copies.
        a = src;
        state.ResumeTiming();
        sgetrf_(&m.n, &m.n, a.data(), &m.n, piv.data(), &info);
    }
    state.counters["order"] = m.n;
}

void BM_LapackSgetri(benchmark::State& state)
{
    Model& m = model(static_cast<int>(state.range(0)));
    std::vector<float> lu = columnMajor(m.filled, m.n);
    std::vector<int> piv(m.n);
    int info = 0;
    sgetrf_(&m.n, &m.n, lu.data(), &m.n, piv.data(), &info);
    std::vector<float> a(lu.size());
    // sgetri needs a workspace of at least n; 64 * n leaves room for blocks of up to 64 columns,
    // 31104 floats at order 486.
    int lwork = 64 * m.n;
    std::vector<float> work(static_cast<size_t>(lwork));
    for (auto _ : state) {
        state.PauseTiming();
        // sgetri replaces the factors by the inverse, so they are restored for each pass. The
        // pivots are only read and can be reused.
        a = lu;
        state.ResumeTiming();
        sgetri_(&m.n, a.data(), &m.n, piv.data(), work.data(), &lwork, &info);
    }
    state.counters["order"] = m.n;
}

}  // namespace

// The fills are registered first, so in the default order each size is built right before its own
// fill. Wall time is reported because the kernels may use several threads.
BENCHMARK(BM_Fill)->Arg(162)->Arg(642)->Arg(2562)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Ludec)->Arg(162)->Arg(642)->Arg(2562)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LapackSgetrf)->Arg(162)->Arg(642)->Arg(2562)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Invertlu)->Arg(162)->Arg(642)->Arg(2562)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LapackSgetri)->Arg(162)->Arg(642)->Arg(2562)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
