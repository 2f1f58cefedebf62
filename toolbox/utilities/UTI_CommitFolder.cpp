// The folder of a commit: lock, names of temporaries and journals, the journal format,
// and the tidying done under the lock.
#include "toolbox/utilities/UTI_CommitFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used to write a journal's name and to recognize one. The uses of sizeof subtract 1 for the
// terminating NUL.
const char kJournalPrefix[] = ".unfinished-commit.";

/// The whole of text is a decimal number of a process (no sign, no leading zero).
long processNumber(const std::string& text)
{
    // Ten digits at most keep the sum within a 64-bit long. Refusing a leading zero also refuses
    // "0", so a result is either positive or -1; kill with process number 0 would address the
    // caller's own process group.
    if (text.empty() || text.size() > 10 || text[0] == '0') return -1;
    long pid = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// A leaf must name an entry of the folder itself, so anything with a slash and the two dot entries
// are refused.
bool isLeaf(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

/// True when no process of that number runs (on this machine, in this pid namespace).
bool gone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// A file that cannot be opened gives an empty string, which uti_parseJournal rejects because the
// closing NUL is absent. O_NOFOLLOW makes the open fail on a symbolic link.
std::string readWhole(int folder, const std::string& name)
{
    std::string bytes;
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[4096];
    ssize_t n;
    // A journal names a set of files: a few kilobytes at most.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < (1u << 20)) bytes.append(buffer, static_cast<size_t>(n));
    close(fd);
    return bytes;
}

bool writeWhole(int fd, const std::string& bytes)
{
    // write may take fewer bytes than asked, so each round continues at done. An interruption
    // before any byte was written is retried; any other error, or a count of zero, ends in
    // failure.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string uti_temporaryPattern(const std::string& leaf)
{
    // For leaf "a.txt" and process 4321 this is ".a.txt.4321.XXXXXX". uti_temporaryOwner takes
    // such names apart again, so both must change together.
    return "." + leaf + "." + std::to_string(static_cast<long>(getpid())) + ".XXXXXX";
}

long uti_temporaryOwner(const std::string& name, const std::string& leaf)
{
    // "." leaf "." pid "." and six characters of mkstemp's alphabet.
    const size_t head = leaf.size() + 2;
    // The least tail after head is 8 characters: one digit, a dot and six random characters. With
    // leaf "a.txt", head is 7, and in ".a.txt.4321.AbC123" the process number starts at index 7.
    if (!isLeaf(leaf) || name.size() < head + 8 || name[0] != '.' || name.compare(1, leaf.size(), leaf) != 0 ||
        name[head - 1] != '.')
        return -1;
    // The suffix has a fixed length, so its dot is found from the end: 18 characters give index 11
    // in the example above, leaving "4321" between 7 and 11.
    const size_t dot = name.size() - 7;
    if (name[dot] != '.') return -1;
    for (size_t k = dot + 1; k < name.size(); ++k)
        if (!std::isalnum(static_cast<unsigned char>(name[k]))) return -1;
    // Only digits may remain here. That keeps leaf "a" from claiming a temporary of "a.b": the
    // piece would be "b.4321", which gives -1.
    return processNumber(name.substr(head, dot - head));
}

// A file name cannot contain NUL, so NUL separates the fields without escaping. The replaces flag
// is not stored; a parsed record has it false.
std::string uti_journalBytes(const std::vector<UTI_Rename>& renames)
{
    std::string bytes;
    for (const UTI_Rename& r : renames) {
        for (const std::string& field : {r.temporary, r.finalName, std::to_string(r.inode)}) {
            bytes += field;
            bytes += '\0';
        }
    }
    bytes += '\0';
    return bytes;
}

bool uti_parseJournal(const std::string& bytes, std::vector<UTI_Rename>& renames)
{
    renames.clear();
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        if (end == std::string::npos) break;
        // An empty field can only be the closing mark, since no written field is empty. An empty
        // set is the single byte NUL and parses as true with no renames.
        if (end == at) {
            // The closing NUL after whole records: nothing may follow it.
            if (end + 1 != bytes.size() || fields.size() % 3 != 0) break;
            for (size_t k = 0; k < fields.size(); k += 3) {
                const std::string& inode = fields[k + 2];
                // Nineteen digits stay below 10^19, which fits 64 unsigned bits, so std::stoull
                // below cannot throw. The owner check ties each temporary to its own final name.
                if (inode.empty() || inode.size() > 19 || inode.find_first_not_of("0123456789") != std::string::npos ||
                    uti_temporaryOwner(fields[k], fields[k + 1]) < 0)
                    return false;
                renames.push_back({fields[k], fields[k + 1], std::stoull(inode), false});
            }
            return true;
        }
        fields.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return false;
}

UTI_CommitFolder::UTI_CommitFolder(const std::string& folder) : m_name(folder.empty() ? "." : folder)
{
    m_fd = open(m_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The slash is dropped only from longer names, so the root folder stays "/".
    if (m_name.size() > 1 && m_name.back() == '/') m_name.pop_back();
    struct stat st {};
    // Identity is taken from the open descriptor, not from the path, so it describes the very
    // folder that gets locked.
    if (m_fd >= 0 && fstat(m_fd, &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

UTI_CommitFolder::~UTI_CommitFolder()
{
    if (m_fd >= 0) close(m_fd);
}

bool UTI_CommitFolder::before(const UTI_CommitFolder& other) const
{
    // The device decides first and the inode breaks ties, which orders any two different folders
    // strictly.
    return m_device != other.m_device ? m_device < other.m_device : m_inode < other.m_inode;
}

bool UTI_CommitFolder::same(const UTI_CommitFolder& other) const
{
    return m_device == other.m_device && m_inode == other.m_inode;
}

bool UTI_CommitFolder::lock()
{
    if (m_fd < 0) return false;
    int result;
    // A signal handler can interrupt the wait; that is no refusal, so the call is repeated. The
    // lock belongs to the open folder and ends when the destructor closes it.
    do result = flock(m_fd, LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void UTI_CommitFolder::tidy(const std::vector<std::string>& leaves)
{
    // closedir closes the descriptor it was given. The listing therefore works on a duplicate, and
    // m_fd stays open and keeps the lock.
    const int listing = dup(m_fd);
    DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!folder) {
        if (listing >= 0) close(listing);
        return;
    }
    // Names are only collected during the listing; the folder is changed after closedir, so the
    // changes cannot disturb readdir.
    std::vector<std::string> journals, stale;
    const long self = static_cast<long>(getpid());
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, sizeof kJournalPrefix - 1, kJournalPrefix) == 0 &&
            processNumber(name.substr(sizeof kJournalPrefix - 1)) > 0) {
            journals.push_back(name);
            continue;
        }
        for (const std::string& leaf : leaves) {
            const long owner = uti_temporaryOwner(name, leaf);
            // This process's own temporaries are skipped. A leaf given twice lists a file twice;
            // the second open below then fails and is passed over.
            if (owner > 0 && owner != self && gone(owner)) stale.push_back(name);
        }
    }
    closedir(folder);
    // Under the lock no live run writes a journal here: every journal found is one that a
    // run killed during its renames left behind. Its temporaries are complete files.
    std::sort(journals.begin(), journals.end());
    // Journals come before stale files: the temporaries of a killed run also count as stale, and
    // removing them first would destroy the new files that finish still has to rename.
    for (const std::string& journal : journals) finish(journal);
    for (const std::string& name : stale) {
        // A temporary that is still locked belongs to a live run elsewhere (another
        // machine, another process-number space): it stays.
        const int fd = openat(m_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // The lock attempt must not wait, or a live writer elsewhere would stall this commit.
        // Closing the descriptor gives the lock back.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(m_fd, name.c_str(), 0);
        close(fd);
    }
}

// Compares inode numbers to see how far each rename got. With 42 in the journal: 42 under the
// final name means done, and a leftover temporary is removed; 42 under the temporary's name means
// the rename is made now; neither is reported as still old. A journal that does not parse has no
// renames carried out and is just removed.
void UTI_CommitFolder::finish(const std::string& journal)
{
    std::vector<UTI_Rename> renames;
    std::string done, failed;
    const auto add = [](std::string& list, const std::string& name) { list += (list.empty() ? "" : ", ") + name; };
    if (uti_parseJournal(readWhole(m_fd, journal), renames)) {
        for (const UTI_Rename& r : renames) {
            // The new file is under its final name (done, the old one perhaps still under
            // the temporary's after an exchange), or still under the temporary's name.
            struct stat atFinal {}, atTemporary {};
            const bool finalHere = fstatat(m_fd, r.finalName.c_str(), &atFinal, AT_SYMLINK_NOFOLLOW) == 0;
            const bool temporaryHere = fstatat(m_fd, r.temporary.c_str(), &atTemporary, AT_SYMLINK_NOFOLLOW) == 0;
            if (finalHere && atFinal.st_ino == r.inode) {
                if (temporaryHere) remove(r.temporary);
                continue;
            }
            if (temporaryHere && atTemporary.st_ino == r.inode && S_ISREG(atTemporary.st_mode) &&
                renameat(m_fd, r.temporary.c_str(), m_fd, r.finalName.c_str()) == 0)
                add(done, r.finalName);
            else
                add(failed, r.finalName);
        }
    }
    // Removed only after its renames were handled. If this run is killed earlier, the next one
    // reads the journal again and recognizes completed renames by their inodes.
    unlinkat(m_fd, journal.c_str(), 0);
    const std::string process = journal.substr(sizeof kJournalPrefix - 1);
    if (!done.empty())
        std::fprintf(stderr, "%s: %s: process %s was ended while it replaced its files here; now replaced too: %s\n",
                     program_invocation_short_name, m_name.c_str(), process.c_str(), done.c_str());
    if (!failed.empty())
        std::fprintf(stderr, "%s: %s: process %s was ended while it replaced its files here; still old: %s\n",
                     program_invocation_short_name, m_name.c_str(), process.c_str(), failed.c_str());
}

bool UTI_CommitFolder::holdsFile(const std::string& name) const
{
    struct stat st {};
    // A symbolic link is judged as itself, not by its target, because a rename replaces the link.
    // A missing name or a folder gives false.
    return fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
}

bool UTI_CommitFolder::writeJournal(const std::vector<UTI_Rename>& renames)
{
    const std::string name = kJournalPrefix + std::to_string(static_cast<long>(getpid()));
    const int fd = openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Set as soon as the file exists, so that dropJournal also removes a journal whose writing
    // failed halfway.
    m_journal = true;
    const bool written = writeWhole(fd, uti_journalBytes(renames));
    close(fd);
    if (!written) dropJournal();
    return written;
}

int UTI_CommitFolder::rename(const UTI_Rename& r, bool& exchanged) const
{
    exchanged = false;
    if (r.replaces) {
        // An exchange needs both names to exist, hence the test of replaces. It leaves the old
        // file under the temporary's name, which the caller learns from exchanged.
        if (renameat2(m_fd, r.temporary.c_str(), m_fd, r.finalName.c_str(), RENAME_EXCHANGE) == 0) {
            exchanged = true;
            return 0;
        }
        // Not on this file system (EINVAL), or the old file has gone meanwhile (ENOENT).
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) return errno;
    }
    // Reached for a new name or when no exchange was possible. The plain rename puts the new file
    // over any old one in one step, so exchanged stays false and no old file is left to remove.
    return renameat(m_fd, r.temporary.c_str(), m_fd, r.finalName.c_str()) == 0 ? 0 : errno;
}

void UTI_CommitFolder::remove(const std::string& name) const { unlinkat(m_fd, name.c_str(), 0); }

void UTI_CommitFolder::dropJournal()
{
    // Without a journal of its own this object removes nothing, so a repeated call is harmless.
    if (!m_journal) return;
    const std::string name = kJournalPrefix + std::to_string(static_cast<long>(getpid()));
    unlinkat(m_fd, name.c_str(), 0);
    m_journal = false;
}
