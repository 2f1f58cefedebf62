// POSIX-thread parallel-for with a shared chunk counter.
#include "bem_program/tesdak_parallel.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace tesdak {

namespace {

int g_threads = 0;

struct Job {
    long n, chunk;
    range_function fn;
    void* context;
    std::atomic<long> next{0};
};

void* worker(void* arg)
{
    Job* job = static_cast<Job*>(arg);
    for (;;) {
        long begin = job->next.fetch_add(job->chunk);
        if (begin >= job->n) break;
        long end = begin + job->chunk < job->n ? begin + job->chunk : job->n;
        job->fn(begin, end, job->context);
    }
    return nullptr;
}

// Processors the process may run on: its affinity mask (taskset, cgroup cpusets), or the
// online processors where the mask cannot be read.
long usable_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return sysconf(_SC_NPROCESSORS_ONLN);
}

// The first entry of OMP_NUM_THREADS (a comma-separated list may follow) when it is a
// positive whole number; 0 otherwise.
long openmp_limit()
{
    const char* text = std::getenv("OMP_NUM_THREADS");
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text < '0' || *text > '9') return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (errno == ERANGE || value <= 0 || (*end != '\0' && *end != ',')) return 0;
    return value;
}

}  // namespace

int thread_count()
{
    if (g_threads <= 0) {
        long n = usable_processors();
        const long limit = openmp_limit();
        if (limit > 0 && limit < n) n = limit;
        g_threads = n < 1 ? 1 : (n > 8 ? 8 : static_cast<int>(n));
    }
    return g_threads;
}

void set_thread_count(int n) { g_threads = n < 1 ? 0 : n; }

void parallel_for(long n, long chunk, range_function fn, void* context)
{
    if (n <= 0) return;
    if (chunk < 1) chunk = 1;
    Job job;
    job.n = n;
    job.chunk = chunk;
    job.fn = fn;
    job.context = context;
    long chunks = (n + chunk - 1) / chunk;
    int workers = thread_count();
    if (workers > chunks) workers = static_cast<int>(chunks);
    pthread_t ids[64];
    int started = 0;
    for (int t = 1; t < workers && t < 64; ++t)
        if (pthread_create(&ids[started], nullptr, worker, &job) == 0) ++started;
    worker(&job);  // the calling thread works too; with no helper it does everything
    for (int t = 0; t < started; ++t) pthread_join(ids[t], nullptr);
}

}  // namespace tesdak
