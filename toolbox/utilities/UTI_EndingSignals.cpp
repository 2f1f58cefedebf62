// The registry of temporary files emptied by an ending signal or exit(), and the signal
// dispositions taken over for it.
#include "toolbox/utilities/UTI_EndingSignals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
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

/// Sections that hold the ending signals back, over all threads, and the signal that came
/// meanwhile to another thread (which the mask of the holding thread does not cover).
std::atomic<int> heldSections{0};
std::atomic<int> deferredSignal{0};

void endBy(int signal)
{
    removeTemporaries();
    std::signal(signal, SIG_DFL);
    raise(signal);
}

extern "C" void uti_removeTemporariesAndEnd(int signal)
{
    const int saved = errno;
    // A thread is registering temporaries or renaming a set: it ends the run when it is
    // done, so that no set is left half renamed.
    if (heldSections.load() > 0) {
        deferredSignal.store(signal);
        // The last section may have ended between the load and the store, finding nothing
        // deferred: then the signal is taken back here, by whichever side sees it first.
        if (heldSections.load() == 0) {
            const int deferred = deferredSignal.exchange(0);
            if (deferred) endBy(deferred);
        }
    } else {
        endBy(signal);
    }
    errno = saved;
}

bool isDefault(int signal)
{
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) return false;
    return !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

}  // namespace

void uti_takeOverEndingSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(uti_removeTemporariesAtExit);
        for (int signal : kEndingSignals) {
            if (!isDefault(signal)) continue;
            struct sigaction action {};
            action.sa_handler = uti_removeTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
        if (isDefault(SIGXFSZ)) std::signal(SIGXFSZ, SIG_IGN);
    });
}

int uti_registerTemporary(const std::string& path)
{
    if (path.size() >= PATH_MAX) return -1;
    for (int k = 0; k < kSlots; ++k) {
        int expected = 0;
        if (!slots[k].state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
        std::memcpy(slots[k].path, path.c_str(), path.size() + 1);
        slots[k].state.store(2, std::memory_order_release);
        return k;
    }
    return -1;
}

void uti_forgetTemporary(int slot)
{
    if (slot >= 0 && slot < kSlots) slots[slot].state.store(0, std::memory_order_release);
}

UTI_EndingSignalsHeld::UTI_EndingSignalsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &m_before);
    heldSections.fetch_add(1);
}

UTI_EndingSignalsHeld::~UTI_EndingSignalsHeld()
{
    // A signal that another thread took meanwhile ends the run now; one sent to this thread
    // is delivered as the mask is restored.
    if (heldSections.fetch_sub(1) == 1) {
        const int signal = deferredSignal.exchange(0);
        if (signal) endBy(signal);
    }
    pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}
