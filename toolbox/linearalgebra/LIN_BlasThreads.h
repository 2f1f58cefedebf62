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

/// Calls below this many floating-point operations run on one thread. A product of this
/// size takes under 2 ms on one thread, so threads could save little, while on a machine
/// with other work every threaded factorisation or decomposition measured up to order 512
/// (bench_blas_crossover) ran slower than on one thread.
constexpr double lin_blas_threaded_flops = 1e8;

/// The thread count for one call of about `flops` operations made on the calling thread:
/// 1 off the initial thread; else OPENBLAS_NUM_THREADS when it holds a positive whole number
/// (the first entry of a comma-separated list); else 1 below
/// lin_blas_threaded_flops and from there on uti_usable_threads(), at most the free
/// processors that lin_blas_free_processors() counts.
unsigned lin_blas_threads_for(double flops);

/// The online processors less the runnable threads of other processes at this moment
/// (/proc/loadavg's running count less this process's running threads), capped by
/// lin_blas_load_cap; the online count where /proc cannot be read. A count read in the
/// last 50 ms is reused.
unsigned lin_blas_free_processors();

/// The processors a large call may take on a machine of `processors` processors of which
/// other programs keep `busyByOthers` running: the rest, but 1 when the others keep more
/// than half of them busy (15 processors: 7 busy leave 8, 8 or more busy leave 1). At
/// least 1; a negative count of busy processors counts as none.
unsigned lin_blas_load_cap(long processors, long busyByOthers);

/// Called once at the start of main by a program that links OpenBLAS statically (dorvane).
/// OpenBLAS starts its threads while the program is loaded; before that, a start-up step of
/// this file sets GOTO_NUM_THREADS=1 (unless the user set it; OPENBLAS_NUM_THREADS still wins
/// there), so that it starts none and a program whose calls are all small never has any.
/// This call takes that setting out of the environment again (children do not inherit it)
/// and leaves OpenBLAS on one thread between calls (on OPENBLAS_NUM_THREADS when set): calls
/// outside the wrappers (vector routines) run on that, the wrapped ones on their own count.
void lin_blas_program_start();

/// Runs the calls of its lifetime on lin_blas_threads_for(flops) threads and gives OpenBLAS
/// back the count it had before. The count is the process's: worker threads that call while
/// a large call of the initial thread runs see its count until they set their own.
class LIN_BlasThreadScope {
public:
    explicit LIN_BlasThreadScope(double flops);
    ~LIN_BlasThreadScope();
    LIN_BlasThreadScope(const LIN_BlasThreadScope&) = delete;
    LIN_BlasThreadScope& operator=(const LIN_BlasThreadScope&) = delete;

private:
    int m_previous;
};

/// Held by a thread while worker threads it started call BLAS: OpenBLAS stays on one thread
/// for the scope's lifetime (whatever OPENBLAS_NUM_THREADS says), so the workers' calls, each
/// on one thread by the rule above, find that count set and never change the process's count
/// under each other. The count before is put back at the end.
class LIN_BlasWorkersScope {
public:
    LIN_BlasWorkersScope();
    ~LIN_BlasWorkersScope();
    LIN_BlasWorkersScope(const LIN_BlasWorkersScope&) = delete;
    LIN_BlasWorkersScope& operator=(const LIN_BlasWorkersScope&) = delete;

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
