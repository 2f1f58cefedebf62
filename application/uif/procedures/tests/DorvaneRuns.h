// The built dorvane program run in a scratch folder that holds a copy of a shipped example,
// also held by the test at a step of its result's commit and ended there.
#ifndef UIF_PROCEDURES_TESTS_DORVANERUNS_H
#define UIF_PROCEDURES_TESTS_DORVANERUNS_H

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TracedChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

/// Every file of an example folder copied into a fresh folder.
struct ExampleCopy {
    explicit ExampleCopy(const std::string& example)
    {
        for (const auto& entry : std::filesystem::directory_iterator(example))
            if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), dir / entry.path().filename().string());
    }
    std::string operator/(const std::string& name) const { return dir / name; }
    TempFolder dir;
};

/// Runs dorvane in folder with the given arguments.
inline ChildOutcome runDorvane(const TempFolder& folder, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), DORVANE_PROGRAM);
    return runInChild([&] {
        if (chdir(folder.path().c_str()) != 0) _exit(99);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(98);
    });
}

/// Its exit status (-1 when it did not exit) and, when asked, everything it printed.
inline int dorvaneStatus(const TempFolder& folder, const std::vector<std::string>& arguments,
                         std::string* console = nullptr)
{
    const ChildOutcome outcome = runDorvane(folder, arguments);
    if (console) *console = outcome.out + outcome.err;
    return outcome.exited ? outcome.exitStatus : -1;
}

/// dorvane run in folder under the test's trace, held before it starts.
struct HeldRun : TracedChild {
    HeldRun(const std::string& folder, const std::vector<std::string>& arguments)
        : TracedChild([folder, arguments] {
              // The leak check of a sanitizer build stops the program's threads through
              // ptrace, which a traced program cannot: it is left out here.
              const char* options = std::getenv("ASAN_OPTIONS");
              setenv("ASAN_OPTIONS", (options ? std::string(options) + ":" : std::string()).append("detect_leaks=0").c_str(), 1);
              execIn(folder, DORVANE_PROGRAM, arguments);
          })
    {
    }
    /// Runs to the count-th rename onto one of names (their leaves are compared).
    bool runToRenameOfOneOf(const std::vector<std::string>& names, int count)
    {
        return runTo(
            [&](const SyscallEntry& e) {
                if (!isRename(e)) return false;
                const std::string target = text(e.number == SYS_renameat || e.number == SYS_renameat2 ? e.args[3] : e.args[1]);
                const std::string leaf = target.substr(target.rfind('/') + 1);
                for (const std::string& name : names)
                    if (name.substr(name.rfind('/') + 1) == leaf) return true;
                return false;
            },
            count);
    }
    /// Runs to the creation of the temporary file of name.
    bool runToTemporaryOf(const std::string& name)
    {
        return runTo([&](const SyscallEntry& e) {
            uint64_t path = 0;
            return createsNewFile(e, path) && text(path).find("/." + name + ".") != std::string::npos;
        });
    }
};

/// The inode of each named file of folder: a file replaced by a rename has a new one.
inline std::vector<ino_t> inodes(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<ino_t> numbers;
    for (const std::string& name : names) {
        struct stat st {};
        numbers.push_back(stat((folder + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0);
    }
    return numbers;
}

/// The names in folder that begin with a dot: temporaries and journals left behind.
inline std::vector<std::string> hiddenNames(const std::string& folder)
{
    std::vector<std::string> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') hidden.push_back(entry.path().filename().string());
    return hidden;
}

/// The hidden names of the folders of files (named from folder).
inline std::vector<std::string> hiddenNamesBeside(const std::string& folder, const std::vector<std::string>& files)
{
    std::vector<std::string> folders, hidden;
    for (const std::string& name : files) {
        const size_t slash = name.rfind('/');
        const std::string of = slash == std::string::npos ? folder : folder + "/" + name.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), of) != folders.end()) continue;
        folders.push_back(of);
        for (const std::string& h : hiddenNames(of)) hidden.push_back(of + "/" + h);
    }
    return hidden;
}

/// A result of several files (`files`, named from folder) written by `second` over the
/// result of `first`: the run of `second`, held where the temporary of `held` is made
/// (a file begun after another writer of the result has completed its files) and ended
/// there by SIGTERM or SIGKILL, must leave every old file; after SIGKILL the next run of
/// `second` replaces every file and removes the temporaries. A SIGTERM at its second
/// rename must wait for the renames: every file is then new. A SIGKILL there leaves a
/// mixed set with its journal, which the next run into the folder finishes and tells.
inline void expectReplacedInOneCommit(const std::string& folder, const std::string& name,
                                      const std::vector<std::string>& first, const std::vector<std::string>& second,
                                      const std::vector<std::string>& files, const std::string& held)
{
    const std::string heldLeaf = held.substr(held.rfind('/') + 1);
    for (const int signal : {SIGTERM, SIGKILL}) {
        const std::string what = name + (signal == SIGTERM ? ", SIGTERM" : ", SIGKILL");
        ASSERT_EQ(runProgramIn(folder, DORVANE_PROGRAM, first).exitStatus, 0) << what;
        const std::vector<ino_t> old = inodes(folder, files);
        HeldRun run(folder, second);
        ASSERT_TRUE(run.traced()) << "this system does not let a test trace its children";
        ASSERT_TRUE(run.runToTemporaryOf(heldLeaf)) << what << ": no temporary of " << held << " was made";
        run.signal(signal);
        const ChildOutcome outcome = run.finish();
        EXPECT_EQ(outcome.signal, signal) << what << ": status " << outcome.exitStatus;
        EXPECT_TRUE(inodes(folder, files) == old) << what << ": a file of the result was replaced";
        EXPECT_EQ(hiddenNamesBeside(folder, files).empty(), signal == SIGTERM) << what;

        ASSERT_EQ(runProgramIn(folder, DORVANE_PROGRAM, second).exitStatus, 0) << what;
        const std::vector<ino_t> now = inodes(folder, files);
        for (size_t k = 0; k < files.size(); ++k) EXPECT_NE(now[k], old[k]) << what << ": " << files[k] << " was not replaced";
        EXPECT_EQ(hiddenNamesBeside(folder, files), std::vector<std::string>{}) << what;
    }
    const std::string what = name + ", SIGTERM at the second rename";
    ASSERT_EQ(runProgramIn(folder, DORVANE_PROGRAM, first).exitStatus, 0) << what;
    const std::vector<ino_t> old = inodes(folder, files);
    HeldRun run(folder, second);
    ASSERT_TRUE(run.runToRenameOfOneOf(files, 2)) << what;
    run.signal(SIGTERM);
    EXPECT_EQ(run.finish().signal, SIGTERM) << what;
    const std::vector<ino_t> now = inodes(folder, files);
    for (size_t k = 0; k < files.size(); ++k) EXPECT_NE(now[k], old[k]) << what << ": " << files[k] << " was not replaced";
    EXPECT_EQ(hiddenNamesBeside(folder, files), std::vector<std::string>{}) << what;

    const std::string killed = name + ", SIGKILL at the second rename";
    const std::vector<ino_t> before = inodes(folder, files);
    HeldRun ended(folder, first);
    ASSERT_TRUE(ended.runToRenameOfOneOf(files, 2)) << killed;
    ended.signal(SIGKILL);
    ended.finish();
    const std::vector<ino_t> mixed = inodes(folder, files);
    size_t replaced = 0;
    for (size_t k = 0; k < files.size(); ++k) replaced += mixed[k] != before[k];
    EXPECT_EQ(replaced, 1u) << killed;
    const std::vector<std::string> left = hiddenNamesBeside(folder, files);
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& n) {
        return n.find("/.unfinished-commit.") != std::string::npos;
    })) << killed << ": no journal";
    const ChildOutcome next = runProgramIn(folder, DORVANE_PROGRAM, second);
    EXPECT_EQ(next.exitStatus, 0) << killed;
    EXPECT_NE(next.err.find(" was ended while it replaced its files here; now replaced too: "), std::string::npos)
        << killed << ": " << next.err;
    EXPECT_EQ(hiddenNamesBeside(folder, files), std::vector<std::string>{}) << killed;
}

#endif
