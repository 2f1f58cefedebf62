// A child process that the test holds at chosen system calls (through ptrace), so that a
// writer can be stopped at an exact step of its work (at the creation of its second
// temporary file, at its folder lock, before its second rename) and a signal sent there,
// without races. The child's standard output and error go to an unnamed file, read when
// it ends, so that a chatty program never blocks on a full pipe while it is held.
#ifndef TESTSUPPORT_TRACEDCHILD_H
#define TESTSUPPORT_TRACEDCHILD_H

#include "testsupport/RunInChild.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

/// A system call at its entry: its number (SYS_...) and its six arguments.
struct SyscallEntry {
    long number = -1;
    std::array<uint64_t, 6> args{};
};

class TracedChild {
public:
    /// Forks a child that runs body (which may exec a program) under the test's trace; it
    /// waits before body until the first runTo() or finish(). A body that returns ends the
    /// child with status 0. traced() is false when this system does not let a test trace
    /// its children.
    explicit TracedChild(const std::function<void()>& body)
    {
        m_out = memfd_create("traced-child-stdout", 0);
        m_err = memfd_create("traced-child-stderr", 0);
        std::fflush(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            if (m_out >= 0) dup2(m_out, 1);
            if (m_err >= 0) dup2(m_err, 2);
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(97);
            raise(SIGSTOP);
            body();
            std::fflush(nullptr);
            _exit(0);
        }
        int status = 0;
        if (m_pid < 0 || waitpid(m_pid, &status, 0) != m_pid) return;
        if (!WIFSTOPPED(status)) {
            noteEnd(status);
            return;
        }
        m_traced = ptrace(PTRACE_SETOPTIONS, m_pid, nullptr,
                          PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) == 0;
    }
    ~TracedChild()
    {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_out, m_err})
            if (fd >= 0) close(fd);
    }
    TracedChild(const TracedChild&) = delete;
    TracedChild& operator=(const TracedChild&) = delete;

    bool traced() const { return m_traced; }
    pid_t pid() const { return m_pid; }

    /// Lets the child run to the entry of the count-th system call from now that wanted
    /// accepts, and holds it there; false when the child ended first.
    bool runTo(const std::function<bool(const SyscallEntry&)>& wanted, int count = 1)
    {
        while (m_traced && !m_ended) {
            ptrace(PTRACE_SYSCALL, m_pid, nullptr, reinterpret_cast<void*>(static_cast<long>(m_signal)));
            m_signal = 0;
            int status = 0;
            if (waitpid(m_pid, &status, 0) != m_pid) return false;
            if (!WIFSTOPPED(status)) {
                noteEnd(status);
                return false;
            }
            const int stop = WSTOPSIG(status);
            if (stop == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                if (ptrace(PTRACE_GET_SYSCALL_INFO, m_pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
                    info.op != PTRACE_SYSCALL_INFO_ENTRY)
                    continue;
                SyscallEntry entry;
                entry.number = static_cast<long>(info.entry.nr);
                for (int k = 0; k < 6; ++k) entry.args[static_cast<size_t>(k)] = info.entry.args[k];
                if (wanted(entry) && --count == 0) return true;
            } else if (stop == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXEC) {
                continue;
            } else {
                m_signal = stop;  // a signal for the child: handed on as it continues
            }
        }
        return false;
    }

    /// The zero-ended text at address in the child (a path argument of the held call).
    std::string text(uint64_t address) const
    {
        std::string bytes;
        const int memory = open(("/proc/" + std::to_string(m_pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
        if (memory < 0) return bytes;
        char buffer[4096];
        const ssize_t n = pread(memory, buffer, sizeof buffer, static_cast<off_t>(address));
        close(memory);
        for (ssize_t k = 0; k < n && buffer[k]; ++k) bytes += buffer[k];
        return bytes;
    }

    /// Sends signal to the held child; it arrives as the child goes on.
    void signal(int number) const { kill(m_pid, number); }

    /// Waits until a signal sent to the child has been taken by one of its other threads
    /// (not the held one) and handled: the signal is no longer pending for the process and
    /// every other thread sleeps in a system call again, or the child has ended.
    void waitUntilTaken(int number) const
    {
        const std::string proc = "/proc/" + std::to_string(m_pid);
        for (;; usleep(1000)) {
            std::ifstream status(proc + "/status");
            std::string line;
            bool pending = false, alive = false;
            while (std::getline(status, line)) {
                if (line.rfind("State:", 0) == 0) alive = line.find('Z') == std::string::npos && line.find('X') == std::string::npos;
                if (line.rfind("ShdPnd:", 0) == 0) pending = (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
            }
            if (!alive) return;
            if (pending) continue;
            bool settled = true;
            for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
                if (task.path().filename() == std::to_string(m_pid)) continue;
                std::ifstream call(task.path().string() + "/syscall");
                long inCall = -1;
                settled = settled && (call >> inCall) && inCall >= 0;
            }
            if (settled) return;
        }
    }

    /// Lets the child go on untraced and waits for its end.
    ChildOutcome finish()
    {
        if (!m_ended) {
            ptrace(PTRACE_DETACH, m_pid, nullptr, reinterpret_cast<void*>(static_cast<long>(m_signal)));
            int status = 0;
            waitpid(m_pid, &status, 0);
            noteEnd(status);
        }
        return m_outcome;
    }

private:
    void noteEnd(int status)
    {
        m_ended = true;
        noteEnding(status, m_outcome);
        if (m_outcome.exited && m_outcome.exitStatus == 97) m_traced = false;
        m_outcome.out = written(m_out);
        m_outcome.err = written(m_err);
    }

    static std::string written(int fd)
    {
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; fd >= 0 && (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n)
            bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_signal = 0;
    bool m_traced = false;
    bool m_ended = false;
    ChildOutcome m_outcome;
};

/// System-call tests for the held steps of a writer.
inline bool isRename(const SyscallEntry& e)
{
#ifdef SYS_rename
    if (e.number == SYS_rename) return true;
#endif
    return e.number == SYS_renameat || e.number == SYS_renameat2;
}

/// An exclusive lock (the lock a commit takes on its folder).
inline bool isExclusiveLock(const SyscallEntry& e) { return e.number == SYS_flock && (e.args[1] & LOCK_EX); }

/// The creation of a new file (open with O_CREAT | O_EXCL): the path argument.
inline bool createsNewFile(const SyscallEntry& e, uint64_t& path)
{
    if (e.number == SYS_openat && (e.args[2] & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        path = e.args[1];
        return true;
    }
#ifdef SYS_open
    if (e.number == SYS_open && (e.args[1] & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        path = e.args[0];
        return true;
    }
#endif
    return false;
}

#endif
