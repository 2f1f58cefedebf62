// Writing beside the final name and renaming, or directly into a device or pipe; the
// removal of new files that exist only under their temporary name when a signal ends
// the program.
#include "bem_program/replaced_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tesdak {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporaries that exist now. The program writes one result at a time; the spare
// slots cover a writer that keeps a few open at once. Read by the signal handler, so
// each slot is written whole (lock-free atomic pointers).
constexpr int kSlots = 8;
std::atomic<char*> g_live[kSlots];
static_assert(std::atomic<char*>::is_always_lock_free, "the signal handler reads the slots");

bool g_cleanupInstalled = false;

void removeTemporariesAndEnd(int signal)
{
    const int saved = errno;
    for (std::atomic<char*>& slot : g_live) {
        char* name = slot.load();
        if (name) unlink(name);
    }
    // Ends the program as the signal would have: default action, raised again (it is
    // delivered once this handler returns).
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    errno = saved;
}

// Gives signal the disposition `with` when it still has the default one: a signal that
// is ignored, or handled by the program itself, is left as it is.
void takeOverDefault(int signal, const struct sigaction& with)
{
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == SIG_DFL)
        sigaction(signal, &with, nullptr);
}

// Takes over the cleanup signals that still have their default disposition, and makes a
// write beyond a file-size limit a failure to report rather than the end of the program.
void installCleanup()
{
    if (g_cleanupInstalled) return;
    g_cleanupInstalled = true;
    struct sigaction cleanup {};
    cleanup.sa_handler = removeTemporariesAndEnd;
    sigemptyset(&cleanup.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&cleanup.sa_mask, s);
    for (int s : kCleanupSignals) takeOverDefault(s, cleanup);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    takeOverDefault(SIGXFSZ, ignore);
}

// Holds the cleanup signals back while a temporary comes into being or goes away, so
// that the handler never misses a file that exists nor sees a name being released.
// Result files are written while the program runs one thread.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int s : kCleanupSignals) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void noteLive(char* name)
{
    for (std::atomic<char*>& slot : g_live) {
        char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, name)) return;
    }
}

void forgetLive(const char* name)
{
    for (std::atomic<char*>& slot : g_live)
        if (slot.load() == name) slot.store(nullptr);
}

}  // namespace

int open_replacement(const char* name, replaced_file* file)
{
    file->f = nullptr;
    file->temporary = nullptr;
    file->failure = 0;
    installCleanup();
    struct stat target {};
    if (stat(name, &target) == 0 && !S_ISREG(target.st_mode)) {
        file->f = std::fopen(name, "wb");
        if (!file->f) file->failure = errno;
        return file->f ? 1 : 0;
    }
    const size_t length = std::strlen(name);
    char* temporary = static_cast<char*>(std::malloc(length + 8));
    if (!temporary) {
        file->failure = ENOMEM;
        return 0;
    }
    std::memcpy(temporary, name, length);
    std::memcpy(temporary + length, ".XXXXXX", 8);
    CleanupSignalsHeld held;
    const int fd = mkstemp(temporary);
    if (fd < 0) {
        file->failure = errno;
        std::free(temporary);
        return 0;
    }
    noteLive(temporary);
    // mkstemp makes the file private; a result file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file->f = fdopen(fd, "wb");
    if (!file->f) {
        file->failure = errno;
        close(fd);
        unlink(temporary);
        forgetLive(temporary);
        std::free(temporary);
        return 0;
    }
    file->temporary = temporary;
    return 1;
}

int finish_replacement(replaced_file* file, const char* name, int ok)
{
    // A write that failed before this call left its reason in errno.
    if (!ok && file->failure == 0) file->failure = errno;
    if (std::fclose(file->f) != 0 && ok) {
        ok = 0;
        file->failure = errno;
    }
    file->f = nullptr;
    if (file->temporary) {
        CleanupSignalsHeld held;
        if (ok && std::rename(file->temporary, name) != 0) {
            ok = 0;
            file->failure = errno;
        }
        if (!ok) unlink(file->temporary);
        forgetLive(file->temporary);
        std::free(file->temporary);
        file->temporary = nullptr;
    }
    return ok ? 1 : 0;
}

const char* replacement_reason(const replaced_file& file)
{
    static char reason[160];
    if (file.failure == 0) return "";
    std::snprintf(reason, sizeof reason, ": %s", std::strerror(file.failure));
    return reason;
}

}  // namespace tesdak
