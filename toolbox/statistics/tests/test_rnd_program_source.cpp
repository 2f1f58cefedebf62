// The program source with a helper program built beside the tests: re-runs when the
// numbers are used up, exit statuses, programs that cannot be started, names that a
// shell would have interpreted, and the life of the temporary file.
#include "toolbox/statistics/tests/RndProbe.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const char* const helper = STA_HELPER_PATH;

/// Sets the helper's environment for one test and removes its run counter afterwards.
class ProgramSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/sta_rnd_counter-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        std::remove(name);  // the helper creates it on its first run
        counter = name;
        setenv("STA_HELPER_COUNTER", counter.c_str(), 1);
        setenv("STA_HELPER_COUNT", "5", 1);
        unsetenv("STA_HELPER_FAIL_RUN");
        unsetenv("STA_HELPER_STATUS");
    }
    void TearDown() override
    {
        std::remove(counter.c_str());
        unsetenv("STA_HELPER_COUNTER");
        unsetenv("STA_HELPER_COUNT");
        unsetenv("STA_HELPER_FAIL_RUN");
        unsetenv("STA_HELPER_STATUS");
    }
    std::string counter;
};

}  // namespace

TEST_F(ProgramSource, RunsTheProgramAgainWhenItsNumbersAreUsedUp)
{
    const struct {
        int bufferSize, maxSize;
        std::vector<float> expected;
    } cases[] = {
        {1000, 5, {100, 101, 102, 103, 104, 200, 201, 202, 203, 204, 300, 301}},
        // A fill never crosses the end of the program's output: 100..102, then 103, 104.
        {3, 3, {100, 101, 102, 103, 104, 200, 201, 202, 203, 204, 300}},
    };
    for (const auto& c : cases) {
        std::remove(counter.c_str());
        std::string temporary;
        {
            RndProbe source(1L, 1, true);
            ASSERT_TRUE(source.use_program(helper, c.bufferSize));
            EXPECT_EQ(source.maxSize(), c.maxSize);
            EXPECT_EQ(source.get_seed(), -1);
            EXPECT_EQ(source.get_filesize(), 5);
            EXPECT_STREQ(source.get_program(), helper);
            EXPECT_STREQ(source.get_generatorTypeString(), "program");
            temporary = source.get_filename();
            EXPECT_EQ(temporary.rfind("/tmp/STA_RndNumGen_c-", 0), 0u) << temporary;
            EXPECT_TRUE(fileExists(temporary));
            for (float v : c.expected) EXPECT_EQ(source.get(), v);
            EXPECT_FALSE(source.error());
        }
        EXPECT_FALSE(fileExists(temporary)) << "the destructor removes the temporary file";
    }
}

TEST_F(ProgramSource, FailuresWithoutTerminationHandOutZeros)
{
    const struct {
        const char* failRun;  // first failing run, "0" for none
        const char* count;
        bool selected;        // use_program's result
        int goodNumbers;      // numbers before the zeros
    } cases[] = {
        {"1", "5", false, 0},  // exit status 2 on the first run
        {"2", "5", true, 5},   // exit status 2 when run again
        {"0", "0", false, 0},  // wrote nothing: "Empty file."
    };
    for (const auto& c : cases) {
        std::remove(counter.c_str());
        setenv("STA_HELPER_FAIL_RUN", c.failRun, 1);
        setenv("STA_HELPER_COUNT", c.count, 1);
        RndProbe source(1L, 1, false);
        EXPECT_EQ(source.use_program(helper, 10), c.selected) << c.failRun;
        for (int i = 0; i < c.goodNumbers; ++i) EXPECT_EQ(source.get(), 100.0f + i);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(source.get(), 0.0f) << c.failRun;
        EXPECT_TRUE(source.error());
        EXPECT_TRUE(fileExists(source.get_filename()));
    }
}

TEST_F(ProgramSource, TerminatingReportsGiveTheCommandLineAndExitStatus)
{
    setenv("STA_HELPER_FAIL_RUN", "1", 1);
    const std::string h = helper;
    const struct {
        std::string program, before, after;  // the message around the temporary file name
    } cases[] = {
        {h, "Execution of '" + h + " ", "' failed. Return value 2."},
        {"/tmp/sta_rnd_no_such_dir/program", "Cannot execute '/tmp/sta_rnd_no_such_dir/program ", "'."},
        {"/etc/hostname", "Cannot execute '/etc/hostname ", "'."},  // not executable
    };
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild([&] {
            STA_RndNumGen_c source(1L, 1, true);
            source.use_program(c.program.c_str(), 10);
        });
        EXPECT_EQ(outcome.exitStatus, 1);
        const std::string temporary = temporaryNameIn(outcome.err);
        ASSERT_FALSE(temporary.empty()) << outcome.err;
        EXPECT_EQ(outcome.err, "\aI/O error: " + c.before + temporary + c.after +
                                   "\n           program: " + c.program +
                                   "\n           file: " + temporary + "\n");
        EXPECT_FALSE(fileExists(temporary)) << "the report removes the temporary file";
    }
}

TEST_F(ProgramSource, NamesAreNeverInterpretedByAShell)
{
    const std::string marker = counter + "-marker";
    const std::string h = helper;
    for (const std::string& program :
         {h + "; touch " + marker, h + " && touch " + marker, "$(touch " + marker + ")",
          "`touch " + marker + "`", h + " | touch " + marker}) {
        RndProbe source(1L, 1, false);
        EXPECT_FALSE(source.use_program(program.c_str(), 10)) << program;
        EXPECT_FALSE(fileExists(marker)) << program;
        EXPECT_EQ(source.get(), 0.0f);
        EXPECT_TRUE(source.error());
    }
    // A path with blanks names one program.
    const std::string folder = counter + " dir with blanks";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string link = folder + "/helper; echo x";
    ASSERT_EQ(symlink(helper, link.c_str()), 0);
    {
        RndProbe source(1L, 1, false);
        EXPECT_TRUE(source.use_program(link.c_str(), 10));
        EXPECT_EQ(source.get(), 100.0f);
    }
    std::remove(link.c_str());
    rmdir(folder.c_str());
}

TEST_F(ProgramSource, ANewSelectionRemovesTheTemporaryFile)
{
    RndProbe source(1L, 1, true);
    ASSERT_TRUE(source.use_program(helper, 4));
    const std::string first = source.get_filename();
    ASSERT_TRUE(source.use_program(helper, 4));  // a second program source gets its own file
    const std::string second = source.get_filename();
    EXPECT_NE(first, second);
    EXPECT_FALSE(fileExists(first));
    source.use_c(3, 4);
    EXPECT_FALSE(fileExists(second));
    EXPECT_EQ(source.get_filename(), nullptr);
    EXPECT_EQ(source.get_program(), nullptr);
}
