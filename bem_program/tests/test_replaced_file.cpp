// The replaced result file when the program is ended while it writes: a child is held at
// a chosen step of the write and signalled there, or writes under a file-size limit. The
// old file must stay whole and no temporary may be left; a signal the program ignores or
// handles itself is left to it.
#include "bem_program/matrix_file.h"
#include "bem_program/replaced_file.h"
#include "bem_program/tesdak_storage.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tesdak;

namespace {

std::vector<std::string> folderEntries(const TempFolder& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    return names;
}

enum class Step { kOpened, kWritten };

// A child that opens the replacement of name, writes into it up to the step, tells the
// parent through a pipe and waits to be signalled; how it ended.
struct HeldChild {
    pid_t pid = -1;
    int status = 0;
};

HeldChild holdWriterAt(const std::string& name, Step step)
{
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    std::fflush(nullptr);
    HeldChild child;
    child.pid = fork();
    if (child.pid == 0) {
        close(ready[0]);
        prctl(PR_SET_DUMPABLE, 0);  // SIGQUIT leaves no core
        replaced_file file;
        if (!open_replacement(name.c_str(), &file)) _exit(3);
        if (step == Step::kWritten) {
            std::fputs("new contents", file.f);
            std::fflush(file.f);
        }
        if (write(ready[1], "x", 1) != 1) _exit(4);
        // A signal that does not end the child leaves it to SIGALRM, not to hang the test.
        alarm(10);
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) child.pid = -1;
    close(ready[0]);
    return child;
}

int endChild(HeldChild& child, int signal)
{
    kill(child.pid, signal);
    waitpid(child.pid, &child.status, 0);
    return child.status;
}

}  // namespace

TEST(TesdakReplacedFile, ASignalWhileTheNewFileIsWrittenRemovesItAndKeepsTheOldFile)
{
    const struct {
        int signal;
        Step step;
    } cases[] = {{SIGINT, Step::kOpened}, {SIGTERM, Step::kOpened}, {SIGHUP, Step::kWritten},
                 {SIGQUIT, Step::kWritten}, {SIGTERM, Step::kWritten}};
    for (const auto& c : cases) {
        const std::string what = std::string(strsignal(c.signal)) + (c.step == Step::kOpened ? ", opened" : ", written");
        TempFolder dir;
        const std::string name = dir / "trans.mat";
        writeBytes(name, "old contents");
        HeldChild child = holdWriterAt(name, c.step);
        ASSERT_GT(child.pid, 0) << what;
        // The temporary exists while the child is held.
        EXPECT_EQ(2u, folderEntries(dir).size()) << what;
        const int status = endChild(child, c.signal);
        // The signal still ends the program, as it would have.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << what << ": status " << status;
        EXPECT_EQ(std::vector<std::string>{"trans.mat"}, folderEntries(dir)) << what;
        EXPECT_EQ("old contents", readBytes(name)) << what;
    }
}

TEST(TesdakReplacedFile, SignalsTheProgramIgnoresOrHandlesAreLeftToIt)
{
    // Ignored (as under nohup): the write goes on and is committed.
    {
        TempFolder dir;
        const std::string name = dir / "model.bin";
        const ChildOutcome o = runInChild([&] {
            std::signal(SIGHUP, SIG_IGN);
            replaced_file file;
            if (!open_replacement(name.c_str(), &file)) _exit(3);
            raise(SIGHUP);
            std::fputs("new contents", file.f);
            _exit(finish_replacement(&file, name.c_str(), 1) ? 0 : 5);
        });
        EXPECT_TRUE(o.exited && o.exitStatus == 0) << o.signal;
        EXPECT_EQ("new contents", readBytes(name));
    }
    // A handler of the program's own runs instead.
    {
        TempFolder dir;
        const std::string name = dir / "model.bin";
        const ChildOutcome o = runInChild([&] {
            std::signal(SIGTERM, [](int) { _exit(7); });
            replaced_file file;
            if (!open_replacement(name.c_str(), &file)) _exit(3);
            raise(SIGTERM);
            _exit(0);
        });
        EXPECT_TRUE(o.exited && o.exitStatus == 7) << o.exitStatus << " " << o.signal;
    }
}

TEST(TesdakReplacedFile, AWriteBeyondTheFileSizeLimitIsReportedWithItsReasonAndLeavesTheOldFile)
{
    TempFolder dir;
    const std::string name = dir / "trans.mat";
    writeBytes(name, "old contents");
    float** m = matrix(1, 40, 1, 40);
    for (int r = 1; r <= 40; ++r)
        for (int c = 1; c <= 40; ++c) m[r][c] = static_cast<float>(r + c);
    // The child leaves SIGXFSZ as it is: the writer must keep it from ending the program.
    const ChildOutcome o = runInChild([&] {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::printf("%d", binputtailmatrix(name.c_str(), m, 40, 40, 4, "tail"));
    });
    free_matrix(m, 1, 40, 1);
    EXPECT_TRUE(o.exited) << "ended by signal " << o.signal;
    EXPECT_EQ("0", o.out);
    EXPECT_EQ("\n Error writing to " + name + ": File too large\n\n\a\a", o.err);
    EXPECT_EQ(std::vector<std::string>{"trans.mat"}, folderEntries(dir));
    EXPECT_EQ("old contents", readBytes(name));
}
