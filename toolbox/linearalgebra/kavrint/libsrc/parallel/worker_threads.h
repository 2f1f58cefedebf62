// The worker threads of the library's row loops (hierarchy construction) and their count.
// A loop hands out fixed chunks of rows; every row's result depends on the row alone, so
// whatever thread runs a chunk and however many threads run, the results are the same.
#ifndef KAVRINT_PARALLEL_WORKER_THREADS_H
#define KAVRINT_PARALLEL_WORKER_THREADS_H

#include "toolbox/linearalgebra/kavrint/libsrc/prepro/amg_state.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace RS_AMG {

/// Rows per chunk when rows 1..n go to `threads` workers: a power of two (cheap to divide
/// by) of at most 1024, so that uneven rows share out evenly, and small enough that every
/// worker gets several chunks, but at least 64, so that handing out a chunk stays cheap.
inline Integer RowGrain(Integer n, Integer threads)
{
    const long long perWorker = static_cast<long long>(n) / (8LL * std::max<Integer>(threads, 1));
    Integer grain = 64;
    while (grain < 1024 && 2LL * grain <= perWorker) grain *= 2;
    return grain;
}

/// c += 1, giving the value before: atomically when several workers may count at once,
/// else as a plain increment (the same result, without the cost of the atomic one).
inline size_t Bump(std::atomic<size_t>& c, bool shared)
{
    if (shared) return c.fetch_add(1, std::memory_order_relaxed);
    const size_t before = c.load(std::memory_order_relaxed);
    c.store(before + 1, std::memory_order_relaxed);
    return before;
}

/// Threads of the hierarchy construction: the count given to SetWorkerThreads, or, while
/// none is given (0, the default), the threads the process may use (uti_usable_threads).
Integer WorkerThreads();
/// n > 0 fixes the count, 0 goes back to the usable threads.
void SetWorkerThreads(Integer n);

/// Runs job(t) for t = 0 .. count-1 and returns once all of them have ended: job 0 on the
/// calling thread, the others on threads of their own. A thread that cannot be created (too
/// little memory for its stack, a limit of the process) leaves its job and those after it to
/// the calling thread, after job 0. The jobs must not throw (they keep their failures).
template <class Job>
void RunOnThreads(Integer count, const Job& job)
{
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(std::max<Integer>(count, 1) - 1));
    Integer started = 1;
    try {
        for (; started < count; ++started) threads.emplace_back(job, started);
    } catch (const std::system_error&) {
    }
    job(0);
    for (Integer t = started; t < count; ++t) job(t);
    for (std::thread& t : threads) t.join();
}

/// Runs body(first, last, worker) for the chunks [first, last] of RowGrain(n, threads)
/// consecutive rows that cover rows 1..n, on up to `threads` workers numbered 0..threads-1
/// (worker 0 is the calling thread); each worker takes the next chunk not yet taken, so a
/// worker whose thread cannot be created leaves its chunks to the others. Returns once every
/// chunk is done; an exception of a worker is rethrown on the calling thread (the workers
/// stop taking chunks after it). Returns the number of workers used.
template <class Body>
Integer ForRowChunks(Integer n, Integer threads, const Body& body)
{
    if (n < 1) return 0;
    const Integer grain = RowGrain(n, threads);
    const Integer chunks = (n - 1) / grain + 1;
    const Integer workers = std::max<Integer>(1, std::min(threads, chunks));
    std::atomic<Integer> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> failure(static_cast<size_t>(workers));
    auto work = [&](Integer worker) {
        try {
            for (Integer c = next++; c < chunks && !failed; c = next++)
                body(c * grain + 1, std::min(n, (c + 1) * grain), worker);
        } catch (...) {
            failure[static_cast<size_t>(worker)] = std::current_exception();
            failed = true;
        }
    };
    RunOnThreads(workers, work);
    for (const std::exception_ptr& e : failure)
        if (e) std::rethrow_exception(e);
    return workers;
}

}  // namespace RS_AMG

#endif
