#include "toolbox/utilities/UTI_FatalExit.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

TEST(FatalExit, WritesTheReportAsItIsAndEndsWithTheGivenStatus)
{
    const struct {
        int status;
        std::string report;
        int expectedStatus;
    } cases[] = {
        {1, "\aFatal error in f():\n\tbad\n", 1},
        {2, "no newline at the end", 2},
        {0, "", 0},
        {-1, "", 255},   // the status is taken modulo 256, as exit() does
        {-3, "x\n", 253},
    };
    for (const auto& c : cases) {
        const ChildOutcome outcome = runInChild([&] { UTI_fatalExit(c.status, c.report); });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitStatus, c.expectedStatus);
        EXPECT_EQ(outcome.err, c.report);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(FatalExit, RunsTheExitHandlersAndDeliversBufferedOutputAfterTheReport)
{
    const ChildOutcome outcome = runInChild([] {
        std::atexit([] { (void)!write(1, "handler\n", 8); });
        std::printf("buffered");  // no newline: held in the buffer, line-buffered or not
        UTI_fatalExit(4, "report\n");
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 4);
    EXPECT_EQ(outcome.err, "report\n");
    // The handlers run before the streams are flushed.
    EXPECT_EQ(outcome.out, "handler\nbuffered");
}
