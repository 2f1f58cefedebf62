// Files replaced through a temporary file beside them: whole or not at all, also when the
// writer is ended by a signal mid-file or held at a step of its commit and ended there,
// when another process replaces the same names or holds the folder's lock, and when the
// disk is full. Also the program's own signal handlers, which the writer leaves alone.
#include "toolbox/utilities/UTI_CommitFolder.h"
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TracedChild.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <string>
#include <thread>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

std::set<std::string> namesIn(const TempFolder& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.insert(entry.path().filename().string());
    return names;
}

bool put(std::FILE* f, const std::string& bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); }

mode_t permissions(const std::string& name)
{
    struct stat st {};
    stat(name.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

TEST(ReplacedFiles, ACommittedSetReplacesTheOldFilesAndKeepsTheirPermissions)
{
    TempFolder folder;
    writeBytes(folder / "r.dip", "old dipoles");
    chmod((folder / "r.dip").c_str(), 0640);
    UTI_ReplacedFiles_c set;
    std::FILE* dipoles = set.open(folder / "r.dip");
    std::FILE* body = set.open(folder / "r.pos");
    ASSERT_TRUE(dipoles && body) << set.failure();
    ASSERT_TRUE(put(dipoles, "new dipoles") && put(body, "positions"));
    // Until the commit the old file is what a reader finds; the new one has no name yet.
    EXPECT_EQ(readBytes(folder / "r.dip"), "old dipoles");
    EXPECT_FALSE(std::filesystem::exists(folder / "r.pos"));
    ASSERT_TRUE(set.commit()) << set.failure();
    EXPECT_EQ(readBytes(folder / "r.dip"), "new dipoles");
    EXPECT_EQ(readBytes(folder / "r.pos"), "positions");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"r.dip", "r.pos"}));
    EXPECT_EQ(permissions(folder / "r.dip"), 0640u);
    const mode_t mask = umask(022);
    umask(mask);
    EXPECT_EQ(permissions(folder / "r.pos"), 0666u & ~mask);
}

TEST(ReplacedFiles, ASetThatIsNotCommittedLeavesTheOldFilesAndNoTemporary)
{
    TempFolder folder;
    writeBytes(folder / "head.mab", "old matrix");
    {
        UTI_ReplacedFiles_c set;
        std::FILE* f = set.open(folder / "head.mab");
        ASSERT_TRUE(f);
        put(f, "half a new matr");
        const std::string byName = set.create(folder / "head.mat");
        ASSERT_FALSE(byName.empty());
        EXPECT_EQ(namesIn(folder).size(), 3u);  // the old file and two temporaries
    }
    EXPECT_EQ(readBytes(folder / "head.mab"), "old matrix");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"head.mab"});
}

TEST(ReplacedFiles, AFileMadeByNameIsRenamedWithTheSet)
{
    TempFolder folder;
    UTI_ReplacedFiles_c set;
    const std::string temporary = set.create(folder / "rows.grid");
    ASSERT_FALSE(temporary.empty()) << set.failure();
    EXPECT_NE(temporary, folder / "rows.grid");
    writeBytes(temporary, "grid rows");
    ASSERT_TRUE(set.commit()) << set.failure();
    EXPECT_EQ(readBytes(folder / "rows.grid"), "grid rows");
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"rows.grid"});
}

TEST(ReplacedFiles, AWriterEndedMidFileLeavesTheOldFileWhole)
{
    // The signals, and exit() (signal 0 here), come when half the new file is written.
    // SIGKILL cannot be handled: its temporary file stays, but the old file is still whole.
    // (A file-size limit is a failed write, not an ending: see the full-disk test.)
    const struct {
        const char* name;
        int signal;
        bool temporaryRemoved;
    } cases[] = {{"SIGINT", SIGINT, true},   {"SIGTERM", SIGTERM, true}, {"SIGHUP", SIGHUP, true},
                 {"SIGQUIT", SIGQUIT, true}, {"exit", 0, true},          {"SIGKILL", SIGKILL, false}};
    const std::string old(300000, 'o');
    for (const auto& c : cases) {
        TempFolder folder;
        writeBytes(folder / "head.mab", old);
        const ChildOutcome outcome = runInChild([&] {
            const struct rlimit noCore = {0, 0};  // SIGQUIT would dump one
            setrlimit(RLIMIT_CORE, &noCore);
            UTI_ReplacedFiles_c set;
            std::FILE* f = set.open(folder / "head.mab");
            if (!f) _exit(3);
            const std::string half(150000, 'n');
            put(f, half);
            std::fflush(f);
            if (c.signal == 0) std::exit(5);
            raise(c.signal);
            put(f, half);
            set.commit();
            _exit(4);
        });
        EXPECT_EQ(outcome.exited, c.signal == 0) << c.name << ": status " << outcome.exitStatus;
        EXPECT_EQ(c.signal == 0 ? outcome.exitStatus : outcome.signal, c.signal == 0 ? 5 : c.signal) << c.name;
        EXPECT_EQ(readBytes(folder / "head.mab"), old) << c.name;
        if (c.temporaryRemoved) {
            EXPECT_EQ(namesIn(folder), std::set<std::string>{"head.mab"}) << c.name;
        }
    }
}

TEST(ReplacedFiles, TwoWritersOfTheSameSetLeaveOneWritersWholeSet)
{
    // Each writer replaces a header and its body, both naming the writer and the round.
    // A reader that takes the folder's lock, as a commit does, must always find a pair
    // written together.
    TempFolder folder;
    const int rounds = 80;
    std::vector<pid_t> writers;
    for (const char* who : {"A", "B"}) {
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            for (int round = 0; round < rounds; ++round) {
                const std::string text = std::string(who) + std::to_string(round);
                UTI_ReplacedFiles_c set;
                std::FILE* header = set.open(folder / "lf.mat");
                std::FILE* body = set.open(folder / "lf.mab");
                if (!header || !body || !put(header, text) || !put(body, text + std::string(4096, '.')) ||
                    !set.commit())
                    _exit(1);
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    int mixed = 0, seen = 0;
    const int lockable = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    for (int look = 0; look < 2000; ++look) {
        flock(lockable, LOCK_EX);
        const std::string header = readBytes(folder / "lf.mat"), body = readBytes(folder / "lf.mab");
        flock(lockable, LOCK_UN);
        if (header.empty() && body.empty()) continue;
        ++seen;
        if (body != header + std::string(4096, '.')) ++mixed;
    }
    close(lockable);
    for (pid_t pid : writers) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(mixed, 0) << "of " << seen << " pairs seen";
    const std::string header = readBytes(folder / "lf.mat");
    EXPECT_EQ(readBytes(folder / "lf.mab"), header + std::string(4096, '.'));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"lf.mab", "lf.mat"}));
}

TEST(ReplacedFiles, DevicesAreWrittenInPlaceAndMissingFoldersAreTold)
{
    UTI_ReplacedFiles_c device;
    std::FILE* f = device.open("/dev/null");
    ASSERT_TRUE(f) << device.failure();
    EXPECT_TRUE(put(f, "discarded"));
    EXPECT_TRUE(device.commit()) << device.failure();

    TempFolder folder;
    UTI_ReplacedFiles_c missing;
    EXPECT_EQ(missing.open(folder / "nothere/out.dip"), nullptr);
    EXPECT_EQ(missing.failure(), folder / "nothere/out.dip" + ": no file can be made beside it: No such file or directory");
    UTI_ReplacedFiles_c aFolder;
    EXPECT_EQ(aFolder.open(folder.path()), nullptr);
    EXPECT_EQ(aFolder.failure(), folder.path() + ": is a folder");
}

namespace {

/// A dipole result of three files, in the order a set opens and renames them.
const std::vector<std::string> kResult = {"r.dip", "r.pos", "r.dmo"};

void writeResult(const TempFolder& folder, const std::string& text)
{
    for (const std::string& name : kResult) writeBytes(folder / name, text + " " + name);
}

/// The files of the result committed as one set, each holding text and its name.
bool commitResult(const TempFolder& folder, const std::string& text)
{
    UTI_ReplacedFiles_c set;
    for (const std::string& name : kResult) {
        std::FILE* f = set.open(folder / name);
        if (!f || !put(f, text + " " + name)) return false;
    }
    return set.commit();
}

/// What each file of the result holds ("new new old"), from the text written into it.
std::string resultState(const TempFolder& folder)
{
    std::string state;
    for (const std::string& name : kResult) {
        const std::string bytes = readBytes(folder / name);
        state += (state.empty() ? "" : " ") + bytes.substr(0, bytes.find(' '));
    }
    return state;
}

/// The names in folder that begin with a dot: temporaries and journals.
std::vector<std::string> hiddenNames(const TempFolder& folder)
{
    std::vector<std::string> hidden;
    for (const std::string& name : namesIn(folder))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

/// The system call that pid is blocked in, or -1 when it runs (or has ended).
long blockedIn(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return in >> number ? number : -1;
}

/// A process number that no process has now: that of a child that has ended.
pid_t endedProcess()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST(ReplacedFiles, AWriterHeldAtAStepOfItsSetAndEndedThereLeavesOneWholeSet)
{
    // A child commits the three files of a new result over an old one; it is held at a step
    // and sent a signal there. An ending signal leaves the old set, or the whole new one once
    // the renames have begun (they are finished first); SIGKILL leaves the temporaries, and
    // between two renames a mixed set with its journal (the first file exchanged with its
    // temporary, which holds the old file until the last rename). The next commit into the
    // folder tidies: it finishes the renames of the journal (any commit there) and removes
    // the temporaries of its own targets that an ended run left.
    enum Step { SecondTemporary, Lock, SecondRename };
    const struct {
        const char* name;
        Step step;
        int signal;
        const char* state;
        size_t hidden;  // temporaries and journal left
        bool nextCommitsTheSameFiles;
        const char* told;  // what the next commit says on standard error
        bool otherThread = false;  // a thread that does not hold the signals takes it
    } cases[] = {
        {"SIGTERM at the second temporary", SecondTemporary, SIGTERM, "old old old", 0, true, ""},
        {"SIGKILL at the second temporary", SecondTemporary, SIGKILL, "old old old", 1, true, ""},
        {"SIGTERM at the lock, every temporary complete", Lock, SIGTERM, "old old old", 0, true, ""},
        {"SIGKILL at the lock, every temporary complete", Lock, SIGKILL, "old old old", 3, true, ""},
        {"SIGTERM between the renames", SecondRename, SIGTERM, "new new new", 0, true, ""},
        {"SIGTERM between the renames, taken by another thread", SecondRename, SIGTERM, "new new new", 0, true, "",
         true},
        {"SIGKILL between the renames", SecondRename, SIGKILL, "new old old", 4, false,
         "was ended while it replaced its files here; now replaced too: r.pos, r.dmo\n"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        writeResult(folder, "old");
        TracedChild writer([&] {
            if (!c.otherThread) _exit(commitResult(folder, "new") ? 0 : 3);
            std::thread([] {
                for (;;) pause();
            }).detach();
            const bool committed = commitResult(folder, "new");
            sleep(10);  // the run ends by the signal, not by this exit
            _exit(committed ? 0 : 3);
        });
        ASSERT_TRUE(writer.traced()) << "this system does not let a test trace its children";
        const bool held = c.step == SecondRename ? writer.runTo(isRename, 2)
                          : c.step == Lock       ? writer.runTo(isExclusiveLock)
                                                 : writer.runTo([&](const SyscallEntry& e) {
                                                       uint64_t path = 0;
                                                       return createsNewFile(e, path) &&
                                                              writer.text(path).find("/.r.pos.") != std::string::npos;
                                                   });
        ASSERT_TRUE(held) << c.name;
        writer.signal(c.signal);
        if (c.otherThread) writer.waitUntilTaken(c.signal);
        const ChildOutcome outcome = writer.finish();
        EXPECT_EQ(outcome.signal, c.signal) << c.name << ": status " << outcome.exitStatus;
        EXPECT_EQ(resultState(folder), c.state) << c.name;
        EXPECT_EQ(hiddenNames(folder).size(), c.hidden) << c.name;

        const ChildOutcome next = runInChild([&] {
            if (c.nextCommitsTheSameFiles) _exit(commitResult(folder, "newer") ? 0 : 3);
            UTI_ReplacedFiles_c other;
            std::FILE* f = other.open(folder / "notes.txt");
            _exit(f && put(f, "notes") && other.commit() ? 0 : 3);
        });
        EXPECT_TRUE(next.exited && next.exitStatus == 0) << c.name;
        const std::string told = next.err.empty() ? "" : next.err.substr(next.err.find(" was ended") + 1);
        EXPECT_EQ(told, c.told) << c.name << ": " << next.err;
        EXPECT_EQ(resultState(folder), c.nextCommitsTheSameFiles ? "newer newer newer" : "new new new") << c.name;
        EXPECT_EQ(hiddenNames(folder), std::vector<std::string>{}) << c.name;
    }
}

TEST(ReplacedFiles, ACommitWaitsWhileAnotherHoldsTheFolderLock)
{
    // A reader that takes the folder's lock shared (as the two-writer test does) must keep
    // a commit out until it lets go: the child is seen blocked in the lock, its files still
    // old, and only then the lock is released. A second child is ended while it waits.
    TempFolder folder;
    writeResult(folder, "old");
    const int lockable = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lockable, LOCK_SH), 0);
    std::fflush(nullptr);
    const pid_t writer = fork();
    if (writer == 0) _exit(commitResult(folder, "new") ? 0 : 3);
    int status = 0;
    bool ended = false;
    while (!(ended = waitpid(writer, &status, WNOHANG) == writer) && blockedIn(writer) != SYS_flock) usleep(1000);
    EXPECT_FALSE(ended) << "the commit did not wait for the lock";
    EXPECT_EQ(resultState(folder), "old old old");
    EXPECT_EQ(hiddenNames(folder).size(), ended ? 0u : 3u);
    flock(lockable, LOCK_UN);
    if (!ended) waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(resultState(folder), "new new new");

    // A writer ended while it waits for the lock removes its temporaries: the files stay.
    // (ThreadSanitizer runs a handler only at its own points in the program, never inside a
    // blocked lock: not tried there.)
#if defined(__SANITIZE_THREAD__)
    close(lockable);
    return;
#endif
    ASSERT_EQ(flock(lockable, LOCK_SH), 0);
    std::fflush(nullptr);
    const pid_t waiting = fork();
    if (waiting == 0) _exit(commitResult(folder, "newer") ? 0 : 3);
    while (!(ended = waitpid(waiting, &status, WNOHANG) == waiting) && blockedIn(waiting) != SYS_flock) usleep(1000);
    ASSERT_FALSE(ended);
    kill(waiting, SIGTERM);
    for (int polls = 0; polls < 10000 && !(ended = waitpid(waiting, &status, WNOHANG) == waiting); ++polls) usleep(1000);
    flock(lockable, LOCK_UN);
    close(lockable);
    EXPECT_TRUE(ended) << "SIGTERM did not end the writer while it waited for the lock";
    if (!ended) waitpid(waiting, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(resultState(folder), "new new new");
    EXPECT_EQ(hiddenNames(folder), std::vector<std::string>{});
}

TEST(ReplacedFiles, TheProgramsOwnSignalHandlingIsLeftAlone)
{
    // Only default dispositions are taken over: a program's own handler still runs, and a
    // signal the program ignores stays ignored. Each child writes a set and meets the signal
    // while its temporary file exists. The children are new processes (the "threadsafe"
    // style runs the test binary afresh), since the writer takes the signals over once per
    // process and a forked child would inherit this process's choice.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        int signal;
        void (*disposition)(int);
        int status;  // the child's exit status
    } cases[] = {
        {"a SIGTERM handler of the program", SIGTERM, [](int) { _exit(7); }, 7},
        {"SIGHUP ignored by the program", SIGHUP, SIG_IGN, 0},
        {"a SIGXFSZ handler of the program", SIGXFSZ, [](int) { _exit(8); }, 8},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto writeAndMeetTheSignal = [&] {
            std::signal(c.signal, c.disposition);
            UTI_ReplacedFiles_c set;
            std::FILE* f = set.open(folder / "r.dip");
            if (!f) _exit(3);
            if (c.signal == SIGXFSZ) {
                const struct rlimit limit = {4096, 4096};
                setrlimit(RLIMIT_FSIZE, &limit);
                put(f, std::string(100000, 'n'));
                std::fflush(f);
            } else {
                raise(c.signal);
            }
            _exit(set.commit() ? 0 : 4);
        };
        EXPECT_EXIT(writeAndMeetTheSignal(), testing::ExitedWithCode(c.status), "") << c.name;
    }
}

TEST(ReplacedFiles, OnlyTheTemporariesOfEndedRunsAreRemovedAndOnlyForTheFilesCommitted)
{
    TempFolder folder;
    const std::string ended = std::to_string(endedProcess()), alive = std::to_string(getppid());
    const std::vector<std::string> planted = {
        ".r.dip." + ended + ".aB3xY9",  // of an ended run: removed
        ".r.dip." + alive + ".aB3xY9",  // of a run still alive: kept
        ".r.dip." + ended + ".Lk9zQ2",  // locked: of a live run on another machine, kept
        ".r.dip.aB3xY9",                // no process in its name: kept
        ".r.pos." + ended + ".aB3xY9",  // of a file this commit does not write: kept
        ".r.dip." + ended + ".aB3",     // not a temporary's name: kept
    };
    for (const std::string& name : planted) writeBytes(folder / name, "left");
    const int locked = open((folder / planted[2]).c_str(), O_RDONLY);
    ASSERT_EQ(flock(locked, LOCK_SH), 0);
    UTI_ReplacedFiles_c set;
    std::FILE* f = set.open(folder / "r.dip");
    ASSERT_TRUE(f && put(f, "new"));
    ASSERT_TRUE(set.commit()) << set.failure();
    close(locked);
    std::vector<std::string> kept(planted.begin() + 1, planted.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(hiddenNames(folder), kept);
}

TEST(ReplacedFiles, AJournalIsFollowedOnlyWhenWholeAndNamingTemporariesOfItsOwnFiles)
{
    // Each text ended by a NUL byte; "" gives the end mark.
    const auto nul = [](std::initializer_list<std::string> texts) {
        std::string bytes;
        for (const std::string& t : texts) bytes += t + '\0';
        return bytes;
    };
    const struct {
        const char* name;
        std::string bytes;
        int renames;  // -1: refused
    } cases[] = {
        {"two renames", uti_journalBytes({{".r.dip.12.aB3xY9", "r.dip", 77, false}, {".r.pos.12.cD4zW8", "r.pos", 78, true}}),
         2},
        {"the same, spelt out", nul({".r.dip.12.aB3xY9", "r.dip", "77", ".r.pos.12.cD4zW8", "r.pos", "78", ""}), 2},
        {"no rename", nul({""}), 0},
        {"cut short before its end mark", nul({".r.dip.12.aB3xY9", "r.dip", "77"}), -1},
        {"cut short inside a record", nul({".r.dip.12.aB3xY9", "r.dip", ""}), -1},
        {"cut short inside a name", nul({".r.dip.12.aB3xY9"}) + "r.d", -1},
        {"empty", "", -1},
        {"bytes after its end mark", nul({".r.dip.12.aB3xY9", "r.dip", "77", ""}) + "x", -1},
        {"an inode that is no number", nul({".r.dip.12.aB3xY9", "r.dip", "7x", ""}), -1},
        {"a temporary of another file", nul({".r.pos.12.aB3xY9", "r.dip", "77", ""}), -1},
        {"a final name with a folder", nul({"..12.aB3xY9", "../r", "77", ""}), -1},
        {"a temporary without process", nul({".r.dip.aB3xY9", "r.dip", "77", ""}), -1},
    };
    for (const auto& c : cases) {
        std::vector<UTI_Rename> renames;
        const bool read = uti_parseJournal(c.bytes, renames);
        EXPECT_EQ(read, c.renames >= 0) << c.name;
        EXPECT_EQ(static_cast<int>(renames.size()), read ? c.renames : 0) << c.name;
        if (read && c.renames == 2) {
            EXPECT_EQ(renames[1].temporary, ".r.pos.12.cD4zW8") << c.name;
            EXPECT_EQ(renames[1].finalName, "r.pos") << c.name;
            EXPECT_EQ(renames[1].inode, 78u) << c.name;
        }
    }
}

namespace {

/// Mounts a tmpfs of `bytes` on folder in a mount namespace of this process (as root, or
/// in a user namespace of its own); false when this system allows neither.
bool mountSmallFileSystem(const std::string& folder, size_t bytes)
{
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

}  // namespace

TEST(ReplacedFiles, AFullDiskOrAFileSizeLimitIsToldWithTheFileAndTheReason)
{
    // A header and a body too large for the space left. The write that fails names the
    // body and the system's reason at once, the commit fails with the same words, the old
    // pair stays, no temporary is left, and the run goes on (no SIGXFSZ ends it).
    const struct {
        const char* name;
        bool fileSystem;  // a full tmpfs, else a file-size limit
        const char* reason;
    } cases[] = {{"a file-size limit", false, "File too large"}, {"a full file system", true, "No space left on device"}};
    for (const auto& c : cases) {
        TempFolder folder;
        const ChildOutcome outcome = runInChild([&] {
            if (c.fileSystem && !mountSmallFileSystem(folder.path(), 64 * 1024)) _exit(77);
            writeBytes(folder / "lf.mat", "old header");
            writeBytes(folder / "lf.mab", "old body");
            if (!c.fileSystem) {
                const struct rlimit limit = {64 * 1024, 64 * 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const std::string expected = folder / "lf.mab" + ": could not be written: " + c.reason;
            UTI_ReplacedFiles_c set;
            std::FILE* header = set.open(folder / "lf.mat");
            std::FILE* body = set.open(folder / "lf.mab");
            if (!header || !body || !put(header, "new header")) _exit(3);
            bool failed = false;
            for (int k = 0; k < 64 && !failed; ++k) failed = !put(body, std::string(4096, 'b'));
            if (!failed || set.failure() != expected) {
                std::fprintf(stderr, "at the write: %s\n", set.failure().c_str());
                _exit(4);
            }
            if (set.commit() || set.failure() != expected) {
                std::fprintf(stderr, "at the commit: %s\n", set.failure().c_str());
                _exit(5);
            }
            const bool old = readBytes(folder / "lf.mat") == "old header" && readBytes(folder / "lf.mab") == "old body";
            _exit(old && namesIn(folder) == std::set<std::string>{"lf.mab", "lf.mat"} ? 0 : 6);
        });
        if (outcome.exited && outcome.exitStatus == 77) {
            std::printf("%s: not tried, this system lets no test mount a file system\n", c.name);
            continue;
        }
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 0)
            << c.name << ": status " << outcome.exitStatus << ", signal " << outcome.signal << ": " << outcome.err;
    }
}
