// POSIX-thread parallel-for with a shared chunk counter.
#include "tesdak_parallel.h"

#include <atomic>
#include <pthread.h>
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

}  // namespace

int thread_count()
{
    if (g_threads <= 0) {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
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
