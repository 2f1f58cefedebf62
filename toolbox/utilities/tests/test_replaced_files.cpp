// Files replaced through a temporary file beside them: whole or not at all, also when the
// writer is ended by a signal mid-file or another process replaces the same names.
#include "toolbox/utilities/UTI_ReplacedFiles_c.h"

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/file.h>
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
    // SIGXFSZ comes from the write itself, once the file passes the size limit; the other
    // signals, and exit() (signal 0 here), come when half the new file is written. SIGKILL
    // cannot be handled: its temporary file stays, but the old file is still whole.
    const struct {
        const char* name;
        int signal;
        bool temporaryRemoved;
    } cases[] = {{"SIGINT", SIGINT, true},   {"SIGTERM", SIGTERM, true}, {"SIGHUP", SIGHUP, true},
                 {"SIGXFSZ", SIGXFSZ, true}, {"exit", 0, true},          {"SIGKILL", SIGKILL, false}};
    const std::string old(300000, 'o');
    for (const auto& c : cases) {
        TempFolder folder;
        writeBytes(folder / "head.mab", old);
        const ChildOutcome outcome = runInChild([&] {
            UTI_ReplacedFiles_c set;
            std::FILE* f = set.open(folder / "head.mab");
            if (!f) _exit(3);
            const std::string half(150000, 'n');
            if (c.signal == SIGXFSZ) {
                const struct rlimit limit = {100000, 100000};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            put(f, half);
            std::fflush(f);
            if (c.signal == 0) std::exit(5);
            if (c.signal != SIGXFSZ) raise(c.signal);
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
