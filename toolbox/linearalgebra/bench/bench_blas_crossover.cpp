// Where threads start to pay in the BLAS and LAPACK routines of the hot paths: each routine
// at growing sizes on one OpenBLAS thread and on T threads (argument, default all usable
// processors), best of a few repetitions, with the size in floating-point operations. The
// crossover read from this table, idle and with the machine loaded, is the threshold of
// LIN_BlasThreads.cpp.
//   bench_blas_crossover [T]
#include "toolbox/linearalgebra/LIN_BlasThreads.h"
#include "toolbox/linearalgebra/LIN_LapackEntry.h"
#include "toolbox/utilities/UTI_Threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

extern "C" void openblas_set_num_threads(int threads);

namespace {

std::vector<double> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& x : v) x = uniform(engine);
    return v;
}

/// Best wall seconds of `body` over repetitions that together take about 0.3 s (3 to 200).
double bestSeconds(const std::function<void()>& prepare, const std::function<void()>& body)
{
    double best = 1e30, total = 0.0;
    for (int r = 0; r < 200 && (r < 3 || total < 0.3); ++r) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        body();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, s);
        total += s;
    }
    return best;
}

struct Case {
    const char* routine;
    int n;
    double flops;
    std::function<void()> prepare, body;
};

void report(const Case& c, int threads)
{
    openblas_set_num_threads(1);
    const double one = bestSeconds(c.prepare, c.body);
    openblas_set_num_threads(threads);
    const double many = bestSeconds(c.prepare, c.body);
    std::printf("%-7s %6d %12.3g %12.3f %12.3f %8.2f\n", c.routine, c.n, c.flops, 1e3 * one, 1e3 * many, one / many);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(uti_usable_threads());
    std::printf("OpenBLAS threads: 1 against %d\n", threads);
    std::printf("%-7s %6s %12s %12s %12s %8s\n", "routine", "n", "flops", "1 thread ms", "T threads ms", "gain");
    for (int n : {32, 64, 96, 128, 192, 256, 384, 512, 768, 1024}) {
        const std::vector<double> a = randomValues(std::size_t(n) * n, 1), b = randomValues(std::size_t(n) * n, 2);
        std::vector<double> c(std::size_t(n) * n), x = randomValues(n, 3), y(n);
        const double unit = 1.0, zero = 0.0;
        const int inc = 1;
        int info = 0;
        std::vector<int> pivots(n);
        auto nothing = [] {};
        report({"dgemm", n, lin_gemm_flops(n, n, n), nothing,
                [&] { dgemm_("N", "N", &n, &n, &n, &unit, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1); }},
               threads);
        report({"dgemv", n, 2.0 * n * n, nothing,
                [&] { dgemv_("N", &n, &n, &unit, a.data(), &n, x.data(), &inc, &zero, y.data(), &inc, 1); }},
               threads);
        // n x 4n factor: the shape of covariance sums (channels x samples).
        const int k = 4 * n;
        const std::vector<double> tall = randomValues(std::size_t(n) * k, 4);
        report({"dsyrk", n, double(n) * n * k, nothing,
                [&] { dsyrk_("L", "N", &n, &k, &unit, tall.data(), &n, &zero, c.data(), &n, 1, 1); }},
               threads);
        report({"dgetrf", n, lin_getrf_flops(n, n), [&] { c = a; },
                [&] { dgetrf_(&n, &n, c.data(), &n, pivots.data(), &info); }},
               threads);
        // The symmetric eigen-decomposition (of A + A^T), singular values and vectors, and the
        // real Schur form: LAPACK routines whose inner calls are mostly level-2 BLAS.
        std::vector<double> symmetric(std::size_t(n) * n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) symmetric[std::size_t(i) * n + j] = a[std::size_t(i) * n + j] + a[std::size_t(j) * n + i];
        std::vector<double> u(std::size_t(n) * n), vt(std::size_t(n) * n), s(n), wr(n), wi(n);
        std::vector<int> bwork(n);
        int lwork = -1, sdim = 0;
        double query = 0.0;
        dsyev_("V", "U", &n, c.data(), &n, s.data(), &query, &lwork, &info, 1, 1);
        std::vector<double> eigenWork(static_cast<std::size_t>(query));
        lwork = static_cast<int>(query);
        report({"dsyev", n, 9.0 * n * n * n, [&] { c = symmetric; },
                [&] { dsyev_("V", "U", &n, c.data(), &n, s.data(), eigenWork.data(), &lwork, &info, 1, 1); }},
               threads);
        lwork = -1;
        dgesvd_("S", "S", &n, &n, c.data(), &n, s.data(), u.data(), &n, vt.data(), &n, &query, &lwork, &info, 1, 1);
        std::vector<double> svdWork(static_cast<std::size_t>(query));
        lwork = static_cast<int>(query);
        report({"dgesvd", n, 8.0 * n * n * n, [&] { c = a; },
                [&] {
                    dgesvd_("S", "S", &n, &n, c.data(), &n, s.data(), u.data(), &n, vt.data(), &n, svdWork.data(),
                            &lwork, &info, 1, 1);
                }},
               threads);
        lwork = -1;
        dgees_("N", "N", nullptr, &n, c.data(), &n, &sdim, wr.data(), wi.data(), u.data(), &n, &query, &lwork,
               bwork.data(), &info, 1, 1);
        std::vector<double> schurWork(static_cast<std::size_t>(query));
        lwork = static_cast<int>(query);
        report({"dgees", n, 10.0 * n * n * n, [&] { c = a; },
                [&] {
                    dgees_("N", "N", nullptr, &n, c.data(), &n, &sdim, wr.data(), wi.data(), u.data(), &n,
                           schurWork.data(), &lwork, bwork.data(), &info, 1, 1);
                }},
               threads);
    }
    return 0;
}
