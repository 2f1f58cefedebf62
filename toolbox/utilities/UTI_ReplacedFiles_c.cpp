// Temporary files beside their final names, streams that keep the reason of a failed
// write, and the commit of a set: every file completed first, then the folders locked and
// the files renamed.
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include "toolbox/utilities/UTI_CommitFolder.h"
#include "toolbox/utilities/UTI_EndingSignals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The file descriptor behind a stream of the set, and the first failure of a write to it.
/// The first failed write of the whole set is noted in its failure() as it happens: the
/// error of a buffered write would be gone by the time the writer asks, and the failures
/// it causes in the other files (a full disk) are not the news.
struct WriteTarget {
    int fd;
    int error;
    std::string name;
    std::string* failure;
    std::string* failedFile;
    bool* writeFailed;

    void noteError(int e)
    {
        if (error) return;
        error = e;
        if (*writeFailed) return;
        *writeFailed = true;
        *failure = uti_writeFailure(name, e);
        *failedFile = name;
    }
};

ssize_t writeTarget(void* cookie, const char* bytes, size_t size)
{
    WriteTarget& t = *static_cast<WriteTarget*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(t.fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            t.noteError(n < 0 ? errno : EIO);
            return done > 0 ? static_cast<ssize_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int seekTarget(void* cookie, off64_t* offset, int whence)
{
    const off64_t at = lseek64(static_cast<WriteTarget*>(cookie)->fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int closeTarget(void* cookie)
{
    WriteTarget& t = *static_cast<WriteTarget*>(cookie);
    const int result = ::close(t.fd);
    if (result != 0) t.noteError(errno);
    t.fd = -1;
    return result;
}

/// A stream on fd that writes through t; null when it cannot be made (fd then open).
std::FILE* streamOn(WriteTarget& t)
{
    const cookie_io_functions_t functions = {nullptr, writeTarget, seekTarget, closeTarget};
    std::FILE* stream = fopencookie(&t, "wb", functions);
    // Large blocks: one system call per 64 KiB, whatever the writer's pieces.
    if (stream) setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    return stream;
}

std::string folderOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string leafOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

/// The name made absolute, so that the registry and the renames stay right after a change
/// of folder.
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

}  // namespace

std::string uti_writeFailure(const std::string& name, int error)
{
    return name + ": could not be written" + (error ? std::string(": ") + std::strerror(error) : std::string());
}

struct UTI_ReplacedFiles_c::Entry {
    std::string finalName;  // as the caller gave it
    std::string folder;     // absolute, with its final "/"
    std::string temporary;  // absolute; empty for a file written in place or once renamed
    std::unique_ptr<WriteTarget> target;
    std::FILE* stream = nullptr;  // null for a file made by create() or already closed
    int slot = -1;                // the entry of the interruption registry
    int lockFd = -1;              // holds a shared lock on the temporary while it is the set's

    UTI_Rename rename() const
    {
        struct stat st {};
        const unsigned long long inode = lockFd >= 0 && fstat(lockFd, &st) == 0 ? st.st_ino : 0;
        return {leafOf(temporary), leafOf(finalName), inode, false};
    }
    /// The temporary is no longer the set's (renamed or removed): out of the registry, unlocked.
    void release()
    {
        uti_forgetTemporary(slot);
        slot = -1;
        if (lockFd >= 0) close(lockFd);
        lockFd = -1;
    }
};

UTI_ReplacedFiles_c::UTI_ReplacedFiles_c() = default;

UTI_ReplacedFiles_c::~UTI_ReplacedFiles_c() { discard(); }

bool UTI_ReplacedFiles_c::fail(const std::string& name, const char* what, int error)
{
    m_failure = name + ": " + what + (error ? std::string(": ") + std::strerror(error) : std::string());
    m_failedFile = name;
    return false;
}

UTI_ReplacedFiles_c::Entry* UTI_ReplacedFiles_c::add(const std::string& finalName, bool keepOpen)
{
    auto entry = std::make_unique<Entry>();
    entry->finalName = finalName;
    const std::string leaf = leafOf(finalName);
    struct stat old {};
    const bool exists = stat(finalName.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        fail(finalName, "is a folder", 0);
        return nullptr;
    }
    if (leaf.empty()) {
        fail(finalName, "names no file", 0);
        return nullptr;
    }
    int fd = -1;
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe cannot be replaced: it is written as it is.
        if (keepOpen) fd = ::open(finalName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (keepOpen && fd < 0) {
            fail(finalName, "cannot be opened for writing", errno);
            return nullptr;
        }
    } else {
        const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~currentUmask());
        entry->folder = folderOf(absolute(finalName));
        std::string pattern = entry->folder + uti_temporaryPattern(leaf);
        uti_takeOverEndingSignals();
        int error = 0;
        {
            const UTI_EndingSignalsHeld held;
            fd = mkostemp(&pattern[0], O_CLOEXEC);
            error = errno;
            if (fd >= 0) entry->slot = uti_registerTemporary(pattern);
        }
        if (fd < 0) {
            fail(finalName, "no file can be made beside it", error);
            return nullptr;
        }
        entry->temporary = pattern;
        // The lock tells a commit of another machine (or of another process-number space)
        // that this temporary is still being written, where its process number cannot.
        entry->lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (entry->lockFd >= 0) flock(entry->lockFd, LOCK_SH);
        fchmod(fd, mode);
        if (!keepOpen) close(fd);
    }
    if (keepOpen) {
        entry->target.reset(new WriteTarget{fd, 0, finalName, &m_failure, &m_failedFile, &m_writeFailed});
        entry->stream = streamOn(*entry->target);
        if (!entry->stream) {
            const int error = errno;
            close(fd);
            const UTI_EndingSignalsHeld held;
            if (!entry->temporary.empty()) unlink(entry->temporary.c_str());
            entry->release();
            fail(finalName, "cannot be opened for writing", error);
            return nullptr;
        }
    }
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

std::FILE* UTI_ReplacedFiles_c::open(const std::string& finalName)
{
    Entry* entry = add(finalName, true);
    return entry ? entry->stream : nullptr;
}

std::string UTI_ReplacedFiles_c::create(const std::string& finalName)
{
    const Entry* entry = add(finalName, false);
    if (!entry) return std::string();
    return entry->temporary.empty() ? entry->finalName : entry->temporary;
}

bool UTI_ReplacedFiles_c::completeFiles()
{
    bool ok = true;
    for (const auto& entry : m_entries) {
        if (entry->stream) {
            WriteTarget& t = *entry->target;
            errno = 0;
            if (std::fflush(entry->stream) != 0 && !t.error) t.noteError(errno ? errno : EIO);
            if (!t.error && !entry->temporary.empty() && fsync(t.fd) != 0) t.noteError(errno);
            std::fclose(entry->stream);
            entry->stream = nullptr;
            ok = ok && !t.error;  // failure() names the first failed write
        } else if (!entry->temporary.empty()) {
            const int fd = ::open(entry->temporary.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                fsync(fd);
                close(fd);
            } else if (ok) {
                ok = fail(entry->finalName, "was not written", errno);
            }
        }
    }
    return ok;
}

bool UTI_ReplacedFiles_c::renameAll()
{
    // The folders of the set, each once, in the order every commit locks them, with the
    // renames of each worked out before the first is done.
    struct Group {
        std::unique_ptr<UTI_CommitFolder> folder;
        std::vector<Entry*> entries;
        std::vector<UTI_Rename> renames;
        bool locked = false;
    };
    std::vector<Group> groups;
    size_t renames = 0;
    for (const auto& entry : m_entries) {
        if (entry->temporary.empty()) continue;
        ++renames;
        auto named = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.entries.front()->folder == entry->folder; });
        if (named == groups.end()) {
            auto folder = std::make_unique<UTI_CommitFolder>(entry->folder);
            if (!folder->opened()) return fail(entry->finalName, "could not replace the old file", errno);
            named = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.folder->same(*folder); });
            if (named == groups.end()) {
                groups.push_back({std::move(folder), {}, {}, false});
                named = groups.end() - 1;
            }
        }
        named->entries.push_back(entry.get());
        named->renames.push_back(entry->rename());
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.folder->before(*b.folder); });
    // Without a lock (a file system that has none) the renames still replace each file
    // whole; only a set of several files could then mix with another run's.
    for (Group& g : groups) g.locked = g.folder->lock();

    const UTI_EndingSignalsHeld held;
    for (Group& g : groups) {
        if (!g.locked) continue;
        std::vector<std::string> leaves;
        for (const UTI_Rename& r : g.renames) leaves.push_back(r.finalName);
        g.folder->tidy(leaves);
    }
    // Which final names hold an old file now, under the lock: those are exchanged.
    for (Group& g : groups)
        for (UTI_Rename& r : g.renames) r.replaces = g.folder->holdsFile(r.finalName);
    // The journal lets the next commit here finish a set whose run is killed between its
    // first and its last rename. One rename needs none: it is whole or not done.
    if (renames > 1)
        for (Group& g : groups)
            if (g.locked) g.folder->writeJournal(g.renames);
    // Nothing but the renames between the first and the last.
    int error = 0;
    const Entry* failed = nullptr;
    std::vector<std::pair<const UTI_CommitFolder*, std::string>> oldFiles;
    for (Group& g : groups) {
        for (size_t k = 0; k < g.renames.size() && !error; ++k) {
            bool exchanged = false;
            error = g.folder->rename(g.renames[k], exchanged);
            if (error) {
                failed = g.entries[k];
                break;
            }
            if (exchanged) oldFiles.emplace_back(g.folder.get(), g.renames[k].temporary);
            g.entries[k]->temporary.clear();
        }
    }
    for (const auto& old : oldFiles) old.first->remove(old.second);
    for (Group& g : groups) g.folder->dropJournal();
    for (Group& g : groups)
        for (Entry* e : g.entries)
            if (e->temporary.empty()) e->release();
    return !failed || fail(failed->finalName, "could not replace the old file", error);
}

bool UTI_ReplacedFiles_c::commit()
{
    const bool ok = completeFiles() && renameAll();
    discard();
    return ok;
}

void UTI_ReplacedFiles_c::discard()
{
    // A set that holds no file (never opened, or committed) has nothing to remove: the
    // signals need not be held for it.
    m_writeFailed = false;
    if (m_entries.empty()) return;
    const UTI_EndingSignalsHeld held;
    for (const auto& entry : m_entries) {
        if (entry->stream) std::fclose(entry->stream);
        if (!entry->temporary.empty()) unlink(entry->temporary.c_str());
        entry->release();
    }
    m_entries.clear();
}
