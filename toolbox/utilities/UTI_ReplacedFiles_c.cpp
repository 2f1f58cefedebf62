// Temporary files beside their final names, the registry that an ending signal or exit()
// empties, and the renames of a set under one folder lock.
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- the registry of temporary files, emptied by an ending signal ------------------

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
constexpr int kSlots = 256;

/// One registered temporary file. state: 0 free, 1 being filled, 2 to be removed.
struct Slot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
Slot slots[kSlots];

void removeTemporaries()
{
    for (Slot& slot : slots)
        if (slot.state.load(std::memory_order_acquire) == 2) unlink(slot.path);
}

/// A run that ends through exit() commits nothing more: its temporaries go with it.
extern "C" void uti_removeTemporariesAtExit() { removeTemporaries(); }

extern "C" void uti_removeTemporariesAndEnd(int signal)
{
    const int saved = errno;
    removeTemporaries();
    errno = saved;
    // SA_RESETHAND has restored the default action: the signal ends the process as soon as
    // this handler returns.
    raise(signal);
}

/// Handlers for the ending signals whose action is the default one; a signal that the
/// program ignores or handles itself is left alone.
void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(uti_removeTemporariesAtExit);
        for (int signal : kEndingSignals) {
            struct sigaction old {};
            if (sigaction(signal, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = uti_removeTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            sigaction(signal, &action, nullptr);
        }
    });
}

/// Holds back the ending signals while a temporary file is registered or a set renamed.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : kEndingSignals) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &m_before);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_before;
};

/// A free slot claimed for filling, or -1 when every slot is taken.
int claimSlot()
{
    for (int k = 0; k < kSlots; ++k) {
        int expected = 0;
        if (slots[k].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return k;
    }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot >= 0) slots[slot].state.store(0, std::memory_order_release);
}

// ---- names and permissions -------------------------------------------------------

std::string folderOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

/// The name made absolute, so that the registry stays right after a change of folder.
std::string absolute(const std::string& name)
{
    if (!name.empty() && name[0] == '/') return name;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return name;
    return std::string(here) + "/" + name;
}

mode_t currentUmask()
{
    static const mode_t mask = [] {
        const mode_t m = umask(022);
        umask(m);
        return m;
    }();
    return mask;
}

/// The folder of a set, locked for its renames; unlocked when closed.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder)
        : m_fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // Without a lock (a file system that has none) the renames still replace each file
        // whole; only a set of several files could then mix with another run's.
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~FolderLock()
    {
        if (m_fd >= 0) close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_fd;
};

}  // namespace

UTI_ReplacedFiles_c::~UTI_ReplacedFiles_c() { discard(); }

bool UTI_ReplacedFiles_c::fail(const std::string& name, const char* what, int error)
{
    m_failure = name + ": " + what + (error ? std::string(": ") + std::strerror(error) : std::string());
    return false;
}

bool UTI_ReplacedFiles_c::add(const std::string& finalName, bool keepOpen)
{
    struct stat old {};
    const bool exists = stat(finalName.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return fail(finalName, "is a folder", 0);
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe cannot be replaced: it is written as it is.
        std::FILE* stream = keepOpen ? std::fopen(finalName.c_str(), "wb") : nullptr;
        if (keepOpen && !stream) return fail(finalName, "cannot be opened for writing", errno);
        m_entries.push_back({finalName, std::string(), stream, -1});
        return true;
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
    const size_t slash = finalName.rfind('/');
    const std::string leaf = slash == std::string::npos ? finalName : finalName.substr(slash + 1);
    if (leaf.empty()) return fail(finalName, "names no file", 0);
    std::string pattern = absolute(folderOf(finalName) + "." + leaf + ".XXXXXX");

    installHandlers();
    int fd = -1, slot = -1, error = 0;
    {
        SignalsHeld held;
        slot = pattern.size() < PATH_MAX ? claimSlot() : -1;
        char* name = &pattern[0];
        if (slot >= 0) {
            std::memcpy(slots[slot].path, pattern.c_str(), pattern.size() + 1);
            name = slots[slot].path;
        }
        fd = mkstemp(name);
        error = errno;
        if (fd >= 0) {
            pattern = name;
            if (slot >= 0) slots[slot].state.store(2, std::memory_order_release);
        } else {
            releaseSlot(slot);
        }
    }
    if (fd < 0) return fail(finalName, "no file can be made beside it", error);
    fchmod(fd, mode);
    std::FILE* stream = nullptr;
    if (keepOpen) {
        stream = fdopen(fd, "wb");
        if (!stream) {
            error = errno;
            close(fd);
            SignalsHeld held;
            unlink(pattern.c_str());
            releaseSlot(slot);
            return fail(finalName, "cannot be opened for writing", error);
        }
    } else {
        close(fd);
    }
    m_entries.push_back({finalName, pattern, stream, slot});
    return true;
}

std::FILE* UTI_ReplacedFiles_c::open(const std::string& finalName)
{
    return add(finalName, true) ? m_entries.back().stream : nullptr;
}

std::string UTI_ReplacedFiles_c::create(const std::string& finalName)
{
    if (!add(finalName, false)) return std::string();
    const Entry& entry = m_entries.back();
    return entry.temporary.empty() ? entry.finalName : entry.temporary;
}

bool UTI_ReplacedFiles_c::commit()
{
    bool ok = true;
    for (Entry& entry : m_entries) {
        if (entry.stream) {
            errno = 0;
            bool written = std::fflush(entry.stream) == 0 && !std::ferror(entry.stream) &&
                           (entry.temporary.empty() || fsync(fileno(entry.stream)) == 0);
            int error = errno;
            if (std::fclose(entry.stream) != 0 && written) {
                written = false;
                error = errno;
            }
            entry.stream = nullptr;
            if (ok && !written) ok = fail(entry.finalName, "could not be written", error);
        } else if (!entry.temporary.empty()) {
            const int fd = ::open(entry.temporary.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                fsync(fd);
                close(fd);
            } else if (ok) {
                ok = fail(entry.finalName, "was not written", errno);
            }
        }
    }
    if (!ok) {
        discard();
        return false;
    }
    {
        SignalsHeld held;
        const FolderLock lock(m_entries.empty() ? std::string() : folderOf(m_entries.front().finalName));
        for (Entry& entry : m_entries) {
            if (entry.temporary.empty()) continue;
            if (std::rename(entry.temporary.c_str(), entry.finalName.c_str()) != 0) {
                ok = fail(entry.finalName, "could not replace the old file", errno);
                break;
            }
            entry.temporary.clear();
            releaseSlot(entry.slot);
            entry.slot = -1;
        }
    }
    discard();
    return ok;
}

void UTI_ReplacedFiles_c::discard()
{
    SignalsHeld held;
    for (Entry& entry : m_entries) {
        if (entry.stream) std::fclose(entry.stream);
        if (!entry.temporary.empty()) unlink(entry.temporary.c_str());
        releaseSlot(entry.slot);
    }
    m_entries.clear();
}
