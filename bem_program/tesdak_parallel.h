// A small parallel-for over index ranges on POSIX threads, for the numerical kernels
// whose work items are independent. Work is handed out in chunks from a shared counter;
// results never depend on the number of threads.
#pragma once

namespace tesdak {

/// Number of worker threads the kernels use. Default: the processors of the affinity mask,
/// lowered to OMP_NUM_THREADS when that holds a positive whole number, at most 8 (decided
/// at the first call); set_thread_count(0) goes back to the default.
int thread_count();
void set_thread_count(int n);

using range_function = void (*)(long begin, long end, void* context);

/// Calls fn on disjoint chunks [begin, end) covering [0, n), chunk at most `chunk` long.
void parallel_for(long n, long chunk, range_function fn, void* context);

/// Convenience form for a callable f(begin, end).
template <class F> void parallel_for(long n, long chunk, F& f)
{
    parallel_for(
        n, chunk, [](long begin, long end, void* ctx) { (*static_cast<F*>(ctx))(begin, end); }, &f);
}

}  // namespace tesdak
