// How many threads the process may use for its own parallel work: the processors it is
// allowed to run on, as the affinity mask (taskset, cgroup cpusets) gives them, lowered by
// the thread count the user set for OpenMP and BLAS. Every place of the toolbox that
// starts its own worker threads takes its count from here.
#ifndef UTILITIES_UTI_THREADS_H
#define UTILITIES_UTI_THREADS_H

/// The processors of the calling thread's affinity mask (sched_getaffinity; the hardware's
/// count where the mask cannot be read), lowered to OMP_NUM_THREADS when that holds a
/// positive whole number (the first entry of a comma-separated list); at least 1.
/// Read anew on every call: a changed mask or environment takes effect at once.
unsigned uti_usable_threads();

/// The thread count an environment variable such as OMP_NUM_THREADS holds: its first entry
/// (a comma-separated list may follow) when that is a positive whole number; 0 otherwise.
unsigned uti_thread_count_setting(const char* variable);

#include <functional>
#include <thread>
#include <vector>

/// Starts threads 1..wanted of a pool, thread t running work(t). When the system cannot
/// create one (no memory for its stack, a limit of the process), the threads started are
/// joined (they finish their work) and Error code 2 (as a failed allocation) is thrown,
/// so the run is refused instead of ended by std::terminate.
void uti_start_threads(std::vector<std::thread>& pool, unsigned wanted, const std::function<void(unsigned)>& work);

#endif
