// The one rule for OpenBLAS's thread count. OpenBLAS 0.3 has one count for the whole
// process (no per-thread setting): each call that goes through LIN_BlasCalls sets it for
// itself and puts the previous value back. Raising the count starts the threads OpenBLAS
// lacks; they stay, asleep once idle.
#include "toolbox/linearalgebra/LIN_BlasThreads.h"

#include "toolbox/utilities/UTI_Threads.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(LIN_BLAS_IS_OPENBLAS)
extern "C" {
void openblas_set_num_threads(int threads);
int openblas_get_num_threads();
}
#endif

namespace {

#if defined(LIN_BLAS_IS_OPENBLAS) && !defined(__SANITIZE_THREAD__)
void setBlasThreads(int threads) { openblas_set_num_threads(threads); }
int blasThreads() { return openblas_get_num_threads(); }
#else
// Reference BLAS has no threads. Under ThreadSanitizer OpenBLAS stays on one thread: its
// worker threads synchronise in ways the sanitizer cannot see (the library is not
// instrumented), and false reports would hide real ones in the program's own threads.
void setBlasThreads(int) {}
int blasThreads() { return 1; }
#endif

#if !defined(__SANITIZE_THREAD__)
/// Whether the caller is the process's initial thread, the one that runs main. Worker
/// threads of the program's own loops are not: their calls run on one BLAS thread each.
bool onInitialThread() { return gettid() == getpid(); }
#endif

/// Whether the start-up step below set GOTO_NUM_THREADS.
bool g_startupSetting = false;

#if defined(LIN_BLAS_IS_OPENBLAS) && !defined(__SANITIZE_THREAD__)
// Runs before the default-priority constructors of a static program, among them OpenBLAS's,
// which reads its thread count from OPENBLAS_NUM_THREADS, GOTO_NUM_THREADS or
// OMP_NUM_THREADS (first found) and starts that many threads. Loaded as a shared library,
// OpenBLAS has started them before this runs; then the setting changes nothing.
__attribute__((constructor(101))) void startOpenBlasWithoutThreads()
{
    if (std::getenv("GOTO_NUM_THREADS")) return;
    g_startupSetting = setenv("GOTO_NUM_THREADS", "1", 1) == 0;
}
#endif

/// Runnable threads of the whole system now, the reader included; -1 when unreadable.
long runnableThreads()
{
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (!file) return -1;
    double one, five, fifteen;
    long running = -1, total = 0;
    if (std::fscanf(file, "%lf %lf %lf %ld/%ld", &one, &five, &fifteen, &running, &total) != 5) running = -1;
    std::fclose(file);
    return running;
}

/// Threads of this process in the running state now (OpenBLAS's idle threads spin, so
/// they are among them); at least 1, the caller.
long ownRunningThreads()
{
    long running = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            char path[320], text[512];
            std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
            FILE* file = std::fopen(path, "r");
            if (!file) continue;
            const size_t length = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            text[length] = '\0';
            // The state follows the command name, which is in parentheses and may hold any byte.
            const char* close = std::strrchr(text, ')');
            if (close && close[1] == ' ' && close[2] == 'R') ++running;
        }
        closedir(tasks);
    }
    return running > 0 ? running : 1;
}

}  // namespace

unsigned lin_blas_threads_for(double flops)
{
#if defined(__SANITIZE_THREAD__)
    (void)flops;
    return 1;
#else
    if (!onInitialThread()) return 1;
    const unsigned requested = uti_thread_count_setting("OPENBLAS_NUM_THREADS");
    if (requested != 0) return requested;
    if (!(flops >= lin_blas_threaded_flops)) return 1;
    const unsigned usable = uti_usable_threads();
    return usable > 1 ? std::min(usable, lin_blas_free_processors()) : 1;
#endif
}

unsigned lin_blas_free_processors()
{
    // A count read in the last 50 ms is taken as it is: the large calls of one step follow
    // each other closely, and each reading opens a file per thread of the process.
    using Clock = std::chrono::steady_clock;
    static std::atomic<long long> readAt{0};
    static std::atomic<unsigned> lastCount{0};
    const long long now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    const unsigned cached = lastCount.load();
    if (cached != 0 && now - readAt.load() < 50000) return cached;

    const long runnable = runnableThreads();
    const long others = runnable < 0 ? 0 : runnable - ownRunningThreads();
    const unsigned count = lin_blas_load_cap(sysconf(_SC_NPROCESSORS_ONLN), others);
    lastCount.store(count);
    readAt.store(now);
    return count;
}

unsigned lin_blas_load_cap(long processors, long busyByOthers)
{
    const long all = std::max(1L, processors);
    const long busy = std::max(0L, busyByOthers);
    // Other programs' threads come and go between readings: with more than half the
    // processors busy, a BLAS thread is likely to wait behind one during the call.
    if (2 * busy > all) return 1;
    return static_cast<unsigned>(std::max(1L, all - busy));
}

void lin_blas_program_start()
{
    if (g_startupSetting) unsetenv("GOTO_NUM_THREADS");
    g_startupSetting = false;
    const unsigned requested = uti_thread_count_setting("OPENBLAS_NUM_THREADS");
    setBlasThreads(requested != 0 ? static_cast<int>(requested) : 1);
}

LIN_BlasThreadScope::LIN_BlasThreadScope(double flops) : m_previous(blasThreads())
{
    const int threads = static_cast<int>(lin_blas_threads_for(flops));
    if (threads != m_previous) setBlasThreads(threads);
}

LIN_BlasThreadScope::~LIN_BlasThreadScope()
{
    if (blasThreads() != m_previous) setBlasThreads(m_previous);
}

LIN_BlasWorkersScope::LIN_BlasWorkersScope() : m_previous(blasThreads())
{
    if (m_previous != 1) setBlasThreads(1);
}

LIN_BlasWorkersScope::~LIN_BlasWorkersScope()
{
    if (blasThreads() != m_previous) setBlasThreads(m_previous);
}
