// sylg_ on the standard Sylvester equation A·X + X·B = Q (C = I, B and D of the generalized
// form set to I and the given B transposed) at orders (m, n). With SYLVESTER_BENCH_DATA set
// to a folder, A_m_n.bin, B_m_n.bin and Q_m_n.bin (float64, column-major) are read from it,
// so that compare_sylvester_scipy.py can time scipy on the very same matrices.
#include "inverse/INV_Sylvester.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<double> matrixData(const char* name, int m, int n, int rows, int cols, unsigned seed)
{
    std::vector<double> v(static_cast<size_t>(rows) * cols);
    if (const char* folder = std::getenv("SYLVESTER_BENCH_DATA")) {
        const std::string path =
            std::string(folder) + "/" + name + "_" + std::to_string(m) + "_" + std::to_string(n) + ".bin";
        FILE* f = std::fopen(path.c_str(), "rb");
        const bool complete = f && std::fread(v.data(), sizeof(double), v.size(), f) == v.size();
        if (f) std::fclose(f);
        if (complete) return v;
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal;
    for (double& x : v) x = normal(generator);
    return v;
}

void BM_SylgStandardEquation(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const std::vector<double> A = matrixData("A", m, n, m, m, 1), Bs = matrixData("B", m, n, n, n, 2),
                              Q = matrixData("Q", m, n, m, n, 3);
    std::vector<double> identityM(static_cast<size_t>(m) * m, 0.0), identityN(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < m; ++i) identityM[static_cast<size_t>(i) * m + i] = 1.0;
    for (int i = 0; i < n; ++i) identityN[static_cast<size_t>(i) * n + i] = 1.0;
    // A·X·I + I·X·(Bsᵀ)ᵀ = Q.
    std::vector<double> D(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) D[static_cast<size_t>(j) * n + i] = Bs[static_cast<size_t>(i) * n + j];
    std::vector<double> work(static_cast<size_t>(sylgWorkLength(m, n, false)));
    std::vector<int> iwork(2 * static_cast<size_t>(m));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> a = A, b = identityN, c = identityM, d = D, e = Q;
        state.ResumeTiming();
        int status = 0;
        double rcond = 0.0;
        sylg_(&m, &n, &m, &m, &n, a.data(), b.data(), c.data(), d.data(), e.data(), work.data(), iwork.data(),
              &status, &rcond);
        if (status != 0) state.SkipWithError("sylg_ failed");
        benchmark::DoNotOptimize(e.data());
    }
}

}  // namespace

BENCHMARK(BM_SylgStandardEquation)->Args({50, 10})->Args({200, 100})->Args({800, 500})->Unit(benchmark::kMillisecond);
