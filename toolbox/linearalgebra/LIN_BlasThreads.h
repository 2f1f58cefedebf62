// How many threads OpenBLAS may use, one rule for every BLAS and LAPACK call of the toolbox:
// the processors the process may use (uti_usable_threads: affinity mask, OMP_NUM_THREADS)
// for calls large enough to gain from threads, lowered to the processors that other
// programs leave free at the time of the call; one for smaller calls. OPENBLAS_NUM_THREADS,
// when set, is the count of every call. Calls made off the process's initial thread (by the
// workers of the program's own parallel loops) run on one thread whatever is set. The
// calls themselves go through LIN_BlasCalls.h.
//
// Why the free processors count: OpenBLAS's threads wait for each other by spinning, and a
// thread that the system has taken off its processor for another program holds up the
// whole call. On a machine whose processors are all busy a threaded LU factorisation of
// order 256 took 10 s against 1 ms on one thread.
#ifndef LINEARALGEBRA_LIN_BLASTHREADS_H
#define LINEARALGEBRA_LIN_BLASTHREADS_H

/// OPENBLAS_NUM_THREADS when it holds a positive whole number (the first entry of a
/// comma-separated list), else uti_usable_threads(); at least 1. Read anew on every call.
unsigned lin_blas_threads();

/// Calls below this many floating-point operations run on one thread. A product of this
/// size takes under 2 ms on one thread, so threads could save little, while on a machine
/// with other work every threaded factorisation or decomposition measured up to order 512
/// (bench_blas_crossover) ran slower than on one thread.
constexpr double lin_blas_threaded_flops = 1e8;

/// The thread count for one call of about `flops` operations made on the calling thread:
/// 1 off the initial thread; else OPENBLAS_NUM_THREADS when it names a count; else 1 below
/// lin_blas_threaded_flops and from there on uti_usable_threads(), at most the free
/// processors that lin_blas_free_processors() counts.
unsigned lin_blas_threads_for(double flops);

/// The online processors less the runnable threads of other processes at this moment
/// (/proc/loadavg's running count less this process's running threads); at least 1, and
/// the online count where /proc cannot be read. A count read in the last 50 ms is reused.
unsigned lin_blas_free_processors();

/// Gives OpenBLAS the count of lin_blas_threads() for calls that do not go through the
/// wrappers (vector routines, which stay on one thread below OpenBLAS's own limits). Programs
/// call it once at start.
void lin_blas_apply_thread_rule();

/// Runs the calls of its lifetime on lin_blas_threads_for(flops) threads and gives OpenBLAS
/// back the count it had before.
class LIN_BlasThreadScope {
public:
    explicit LIN_BlasThreadScope(double flops);
    ~LIN_BlasThreadScope();
    LIN_BlasThreadScope(const LIN_BlasThreadScope&) = delete;
    LIN_BlasThreadScope& operator=(const LIN_BlasThreadScope&) = delete;

private:
    int m_previous;
};

/// Operation counts of the routines, as the threshold sees them (m, n, k as BLAS names them).
inline double lin_gemm_flops(double m, double n, double k) { return 2.0 * m * n * k; }
inline double lin_getrf_flops(double m, double n)
{
    const double small = m < n ? m : n;
    return m * n * small - (m + n) * small * small / 2.0 + small * small * small / 3.0;
}

#endif
