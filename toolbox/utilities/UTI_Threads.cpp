#include "toolbox/utilities/UTI_Threads.h"

#include "toolbox/utilities/Error.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

/// Processors in the affinity mask; 0 when it cannot be read. Masks of machines with more
/// processors than a cpu_set_t holds are read into a larger set.
unsigned affinityCount()
{
    for (int processors = CPU_SETSIZE; processors <= (1 << 16); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (!set) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(bytes, set);
        const int done = sched_getaffinity(0, bytes, set);
        const int error = errno;
        const int count = done == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (done == 0) return static_cast<unsigned>(count);
        if (error != EINVAL) return 0;
    }
    return 0;
}

}  // namespace

unsigned uti_thread_count_setting(const char* variable)
{
    const char* text = std::getenv(variable);
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    const char* end = text;
    while (*end >= '0' && *end <= '9') ++end;
    if (end == text) return 0;
    const char* rest = end;
    while (*rest == ' ' || *rest == '\t') ++rest;
    if (*rest != '\0' && *rest != ',') return 0;
    errno = 0;
    const unsigned long value = std::strtoul(text, nullptr, 10);
    if (errno == ERANGE || value == 0) return 0;
    return static_cast<unsigned>(std::min<unsigned long>(value, 1u << 16));
}

unsigned uti_usable_threads()
{
    unsigned count = affinityCount();
    if (count == 0) count = std::thread::hardware_concurrency();
    const unsigned limit = uti_thread_count_setting("OMP_NUM_THREADS");
    if (limit != 0 && limit < count) count = limit;
    return std::max(1u, count);
}

void uti_start_threads(std::vector<std::thread>& pool, unsigned wanted, const std::function<void(unsigned)>& work)
{
    try {
        pool.reserve(pool.size() + wanted);
        for (unsigned t = 1; t <= wanted; ++t) pool.emplace_back(work, t);
        return;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    // A thread that cannot be created: those started end their work first, since a pool
    // may not be left behind running.
    for (std::thread& th : pool) th.join();
    pool.clear();
    throw Error("uti_start_threads()",
                "Threads could not be started: too little memory for their stacks, or a limit of the process "
                "(raise the limit or free memory)",
                wq_error_array_alloc);
}
