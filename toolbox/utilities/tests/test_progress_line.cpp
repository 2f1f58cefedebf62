// The progress line of long steps: its text (fraction, elapsed time, estimate), its drawing
// on a pseudo-terminal and its silence when standard error is a pipe, and nested steps.
#include "toolbox/utilities/UTI_ProgressLine_c.h"

#include "testsupport/RunOnTerminal.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

namespace {

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

TEST(ProgressLine, TextGivesFractionElapsedTimeAndWhatRemains)
{
    struct Case {
        double fraction, elapsed;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, 0.0, "Rows: 0.0% done, 0:00 elapsed, estimating"},
        {0.25, 10.0, "Rows: 25.0% done, 0:10 elapsed, about 0:30 left"},
        // Too little done too soon for an estimate; enough time for one.
        {0.005, 0.2, "Rows: 0.5% done, 0:00 elapsed, estimating"},
        {0.005, 2.0, "Rows: 0.5% done, 0:02 elapsed, about 6:38 left"},
        // Each limit from both sides: a hundredth done, half a second passed.
        {0.01, 0.2, "Rows: 1.0% done, 0:00 elapsed, about 0:20 left"},
        {0.009, 0.2, "Rows: 0.9% done, 0:00 elapsed, estimating"},
        {0.008, 0.5, "Rows: 0.8% done, 0:01 elapsed, about 1:02 left"},
        {0.008, 0.49, "Rows: 0.8% done, 0:00 elapsed, estimating"},
        // Hours from the full hour on.
        {0.5, 3599.0, "Rows: 50.0% done, 59:59 elapsed, about 59:59 left"},
        {0.5, 3600.0, "Rows: 50.0% done, 1:00:00 elapsed, about 1:00:00 left"},
        {0.5, 3725.0, "Rows: 50.0% done, 1:02:05 elapsed, about 1:02:05 left"},
        // Outside [0, 1] or not a number: clamped, and NaN counts as nothing done.
        {1.7, 61.0, "Rows: 100.0% done, 1:01 elapsed, about 0:00 left"},
        {-0.2, 1.0, "Rows: 0.0% done, 0:01 elapsed, estimating"},
        {std::numeric_limits<double>::quiet_NaN(), 1.0, "Rows: 0.0% done, 0:01 elapsed, estimating"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UTI_ProgressLine_c::text("Rows", c.fraction, c.elapsed), c.expected)
            << c.fraction << " after " << c.elapsed << " s";
}

TEST(ProgressLine, IsDrawnInPlaceOnATerminalAndErasedAtTheEnd)
{
    const ChildOutcome run = runWithTerminalStderr([] {
        UTI_ProgressLine_c progress("Counting", 4.0);
        progress.advance(2.0);
        pause(0.6);
    });
    ASSERT_TRUE(run.exited && run.exitStatus == 0) << run.err;
    EXPECT_EQ(run.out, "");
    // Drawn at once and redrawn with the half done; each draw returns to the start of the
    // line and erases what a longer line left; the end erases the line.
    EXPECT_EQ(run.err.rfind("\rCounting: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\rCounting: 50.0% done, 0:0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" elapsed, about 0:0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" left\033[K"), std::string::npos) << run.err;
    const std::string erase = "\r\033[K";
    ASSERT_GE(run.err.size(), erase.size());
    EXPECT_EQ(run.err.substr(run.err.size() - erase.size()), erase);
    EXPECT_EQ(run.err.find('\n'), std::string::npos);
}

TEST(ProgressLine, IsRedrawnAtMostFourTimesASecond)
{
    // The child prints how long its step lasted: a step that the machine stretches by a
    // quarter of a second may draw once more. Two seconds, so that five draws a second
    // (nine at most here against ten or eleven) do not pass for four.
    const ChildOutcome run = runWithTerminalStderr([] {
        const auto start = std::chrono::steady_clock::now();
        {
            UTI_ProgressLine_c progress("Counting", 4.0);
            pause(2.0);
        }
        std::printf("%.3f", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
    ASSERT_TRUE(run.exited && run.exitStatus == 0) << run.err;
    const double seconds = std::atof(run.out.c_str());
    ASSERT_GE(seconds, 2.0) << run.out;
    int draws = 0;
    for (size_t at = run.err.find("\rCounting: "); at != std::string::npos; at = run.err.find("\rCounting: ", at + 1))
        ++draws;
    // At once, then every 0.25 s: 5 in a step of 1 s, 9 in one of 2 s.
    EXPECT_GE(draws, 1) << run.err;
    EXPECT_LE(draws, 1 + static_cast<int>(std::floor(seconds / 0.25))) << seconds << " s: " << run.err;
}

TEST(ProgressLine, WritesNothingWhenStandardErrorIsAFileOrAPipe)
{
    const TempFolder folder;
    const std::string file = folder / "stderr.txt";
    for (const bool toFile : {true, false}) {
        const ChildOutcome run = runInChild([&] {
            if (toFile) {
                const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, 2) < 0) _exit(90);
            }
            UTI_ProgressLine_c progress("Counting", 4.0);
            progress.advance(3.0);
            pause(0.3);
            progress.finish();
            progress.advance();
        });
        ASSERT_TRUE(run.exited && run.exitStatus == 0) << toFile;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(readBytes(file), "");
}

TEST(ProgressLine, ANestedStepTakesTheLineUntilItEnds)
{
    const ChildOutcome run = runWithTerminalStderr([] {
        UTI_ProgressLine_c outer("Outer", 2.0);
        pause(0.3);
        {
            UTI_ProgressLine_c inner("Inner", 2.0);
            inner.reach(1.0);
            pause(0.6);
        }
        outer.reach(2.0);
        pause(0.4);
    });
    ASSERT_TRUE(run.exited && run.exitStatus == 0) << run.err;
    const size_t firstInner = run.err.find("Inner: ");
    const size_t lastInner = run.err.rfind("Inner: ");
    ASSERT_NE(firstInner, std::string::npos) << run.err;
    EXPECT_LT(run.err.find("Outer: "), firstInner);
    EXPECT_EQ(run.err.substr(firstInner, lastInner - firstInner).find("Outer: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Outer: 100.0% done", lastInner), std::string::npos) << run.err;
}
