// The progress tracker against a settable clock: reports by value step and by time, the
// step and interval rules, the clamped percentage and the report line.
#include "toolbox/utilities/UTI_Progress_c.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SettableSource : public UTI_TimeSource_c {
public:
    bool timeOfDay(UTI_TimeValue_s& now) const override
    {
        now.seconds = seconds;
        now.microseconds = 0;
        return true;
    }
    long seconds = 1000;
};

struct Poll {
    double value;
    long seconds;
    bool due;
    double percentage;  // after the poll
};

void runPolls(UTI_Progress_c& progress, SettableSource& clock, const std::vector<Poll>& polls)
{
    for (size_t i = 0; i < polls.size(); ++i) {
        clock.seconds = polls[i].seconds;
        EXPECT_EQ(progress.poll(polls[i].value), polls[i].due) << "poll " << i;
        EXPECT_DOUBLE_EQ(progress.getPercentage(), polls[i].percentage) << "poll " << i;
    }
}

}  // namespace

TEST(Progress, ReportsAtEveryStepAndAfterTheInterval)
{
    SettableSource clock;
    // Values 10 .. 210: two units per percent; every 20 % (40 units) or every 10 s.
    UTI_Progress_c progress(10.0, 210.0, 20.0, 10, clock);
    runPolls(progress, clock,
             {
                 {10.0, 1000, true, 0.0},    // the first poll is always due
                 {49.0, 1001, false, 0.0},   // below 20 % and within 10 s
                 {50.0, 1002, true, 20.0},   // 20 % reached exactly
                 {95.0, 1003, true, 42.5},   // 40 % passed: next at 60 % (130)
                 {129.9, 1004, false, 42.5},
                 {100.0, 1013, true, 45.0},  // 10 s after the last report
                 {400.0, 1014, true, 100.0}, // beyond the end: limited to 100
                 {5.0, 1024, true, 0.0},     // below the start: 0
             });
}

TEST(Progress, StepAndIntervalRules)
{
    const struct {
        double step;
        long interval;
        std::vector<Poll> polls;
    } cases[] = {
        // Step 0: due at every poll, whatever the time.
        {0.0, 100, {{0.0, 1000, true, 0.0}, {0.0, 1000, true, 0.0}, {30.0, 1000, true, 30.0}}},
        // Negative step: only time makes a report due.
        {-1.0, 5, {{0.0, 1000, true, 0.0}, {90.0, 1004, false, 0.0}, {90.0, 1005, true, 90.0}}},
        // Negative interval: only the value does.
        {50.0, -1, {{0.0, 1000, true, 0.0}, {49.0, 999999, false, 0.0}, {50.0, 999999, true, 50.0}}},
        // Neither: only the first poll.
        {-1.0, -1, {{20.0, 1000, true, 20.0}, {100.0, 999999, false, 20.0}}},
    };
    for (const auto& c : cases) {
        SettableSource clock;
        UTI_Progress_c progress(0.0, 100.0, c.step, c.interval, clock);
        runPolls(progress, clock, c.polls);
    }
}

TEST(Progress, ReportLine)
{
    SettableSource clock;
    UTI_Progress_c progress(0.0, 3.0, 5.0, 10, clock);
    ASSERT_TRUE(progress.poll(1.0));
    EXPECT_EQ(progress.progressText(), "\t\t 33.3% done");
    ASSERT_TRUE(progress.poll(3.0));
    EXPECT_EQ(progress.progressText(), "\t\t100.0% done");
}

TEST(Progress, EmptyRangeIsCompleteOnceReached)
{
    SettableSource clock;
    UTI_Progress_c progress(4.0, 4.0, 10.0, 10, clock);
    ASSERT_TRUE(progress.poll(3.0));
    EXPECT_EQ(progress.getPercentage(), 0.0);
    ASSERT_TRUE(progress.poll(4.0));
    EXPECT_EQ(progress.getPercentage(), 100.0);
}

TEST(Progress, UnreadableClockMakesNothingDueByTime)
{
    class FailingSource : public UTI_TimeSource_c {
    public:
        bool timeOfDay(UTI_TimeValue_s&) const override { return false; }
    } clock;
    UTI_Progress_c progress(0.0, 100.0, 10.0, 1, clock);
    EXPECT_TRUE(progress.poll(0.0));  // the first poll still is
    EXPECT_FALSE(progress.poll(5.0));
    EXPECT_TRUE(progress.poll(10.0));
    EXPECT_EQ(progress.getPercentage(), 10.0);
}
