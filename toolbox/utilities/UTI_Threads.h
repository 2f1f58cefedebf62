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

#endif
