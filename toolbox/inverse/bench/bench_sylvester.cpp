// sylg_ at orders (m, n) on the standard Sylvester equation A·X + X·B = Q (C = I, B and D of
// the generalized form set to I and the given B transposed), on the generalized equation
// A·X·Bᵀ + C·X·Dᵀ = E, the latter without and with the condition estimate, and on the
// spatio-temporal estimate's equation of a long time series. With
// SYLVESTER_BENCH_DATA set to a folder, the matrices are read from NAME_m_n.bin there
// (float64, column-major; A, B, Q for the standard, A, B, C, D, E for the generalized and
// L, Q for the spatio-temporal equation), so that compare_sylvester_scipy.py can time scipy on the very same matrices,
// and the last solution is written there as X_<benchmark>_m_n_<estimate>.bin for its
// backward error.
#include "toolbox/inverse/INV_Sylvester.h"
#include "toolbox/utilities/UTI_FatalExit.h"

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
        UTI_fatalExit(1, "cannot read " + path + "\n");
    }
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal;
    for (double& x : v) x = normal(generator);
    return v;
}

std::vector<double> identity(int n)
{
    std::vector<double> I(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) I[static_cast<size_t>(i) * n + i] = 1.0;
    return I;
}

void writeSolution(const char* kind, int m, int n, bool estimate, const std::vector<double>& x)
{
    const char* folder = std::getenv("SYLVESTER_BENCH_DATA");
    if (!folder) return;
    const std::string path = std::string(folder) + "/X_" + kind + "_" + std::to_string(m) + "_" +
                             std::to_string(n) + "_" + (estimate ? "1" : "0") + ".bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    const bool complete = f && std::fwrite(x.data(), sizeof(double), x.size(), f) == x.size();
    if (f) std::fclose(f);
    if (!complete) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

/// Times sylg_ on copies of the five matrices (the copies are not timed); reports the
/// condition estimate as the counter rcond.
void timeSylg(benchmark::State& state, const char* kind, int m, int n, const std::vector<double>& A,
              const std::vector<double>& B, const std::vector<double>& C, const std::vector<double>& D,
              const std::vector<double>& E, bool estimate)
{
    std::vector<double> work(static_cast<size_t>(sylgWorkLength(m, n, estimate)));
    std::vector<int> iwork(2 * static_cast<size_t>(m));
    std::vector<double> e;
    double rcond = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> a = A, b = B, c = C, d = D;
        e = E;
        state.ResumeTiming();
        int status = estimate ? 1 : 0;
        sylg_(&m, &n, &m, &m, &n, a.data(), b.data(), c.data(), d.data(), e.data(), work.data(), iwork.data(),
              &status, &rcond);
        if (status != 0) state.SkipWithError("sylg_ failed");
        benchmark::DoNotOptimize(e.data());
    }
    if (estimate) state.counters["rcond"] = rcond;
    writeSolution(kind, m, n, estimate, e);
}

void BM_SylgStandardEquation(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const std::vector<double> A = matrixData("A", m, n, m, m, 1), Bs = matrixData("B", m, n, n, n, 2),
                              Q = matrixData("Q", m, n, m, n, 3);
    // A·X·I + I·X·(Bsᵀ)ᵀ = Q.
    std::vector<double> D(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) D[static_cast<size_t>(j) * n + i] = Bs[static_cast<size_t>(i) * n + j];
    timeSylg(state, "standard", m, n, A, identity(n), identity(m), D, Q, false);
}

void BM_SylgGeneralEquation(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    timeSylg(state, "general", m, n, matrixData("A", m, n, m, m, 11), matrixData("B", m, n, n, n, 12),
             matrixData("C", m, n, m, m, 13), matrixData("D", m, n, n, n, 14), matrixData("E", m, n, m, n, 15),
             state.range(2) != 0);
}

/// The equation of the spatio-temporal estimate in its fast mode: m channels, n samples,
/// A = λI + L·Lᵀ (L an m×3m lead field), C = I, B = I, D = μΔᵀΔ (first differences), with the
/// condition estimate the analyzer asks for.
void BM_SylgTemporalEquation(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    const std::vector<double> L = matrixData("L", m, n, m, 3 * m, 21), E = matrixData("Q", m, n, m, n, 22);
    std::vector<double> A(static_cast<size_t>(m) * m, 0.0), D(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
            double sum = i == j ? 1.0 : 0.0;
            for (size_t k = 0; k < 3 * static_cast<size_t>(m); ++k) sum += L[k * m + i] * L[k * m + j];
            A[static_cast<size_t>(j) * m + i] = sum;
        }
    const double mu = 1.0;
    for (int i = 0; i < n; ++i) {
        D[static_cast<size_t>(i) * n + i] = mu * (i == 0 || i == n - 1 ? 1.0 : 2.0);
        if (i + 1 < n) D[static_cast<size_t>(i) * n + i + 1] = D[static_cast<size_t>(i + 1) * n + i] = -mu;
    }
    timeSylg(state, "temporal", m, n, A, identity(n), identity(m), D, E, true);
}

}  // namespace

BENCHMARK(BM_SylgTemporalEquation)->Args({300, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SylgStandardEquation)->Args({50, 10})->Args({200, 100})->Args({800, 500})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SylgGeneralEquation)
    ->ArgNames({"m", "n", "estimate"})
    ->Args({200, 100, 0})
    ->Args({200, 100, 1})
    ->Args({800, 500, 0})
    ->Args({800, 500, 1})
    ->Unit(benchmark::kMillisecond);
