// Stopwatches read through a scripted time source: differences, borrow of microseconds,
// failure reports and the zero start after a failed construction.
#include "toolbox/utilities/UTI_Clock.h"

#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

struct Reading {
    bool ok;
    UTI_TimeValue_s user;    // also the time of day
    UTI_TimeValue_s system;
};

/// Hands out the scripted readings in order; the last one repeats.
class ScriptedSource : public UTI_TimeSource_c {
public:
    explicit ScriptedSource(std::deque<Reading> script) : readings(std::move(script)) {}
    bool timeOfDay(UTI_TimeValue_s& now) const override
    {
        Reading r = next();
        // A failed reading leaves the caller's value untouched.
        if (r.ok) now = r.user;
        return r.ok;
    }
    bool processorTimes(UTI_TimeValue_s& user, UTI_TimeValue_s& system) const override
    {
        Reading r = next();
        if (r.ok) {
            user = r.user;
            system = r.system;
        }
        return r.ok;
    }

private:
    // The script needs at least one reading, since front() of an empty deque is undefined. The
    // last one is never popped, so a clock may be read more often than the script is long.
    Reading next() const
    {
        Reading r = readings.front();
        if (readings.size() > 1) readings.pop_front();
        return r;
    }
    // Mutable because the overridden methods are const, yet each call moves the script on.
    mutable std::deque<Reading> readings;
};

}  // namespace

TEST(Clock, DifferenceBorrowsMicrosecondsFromSeconds)
{
    const struct {
        UTI_TimeValue_s start, now;
        double expected;
    } cases[] = {
        {{5, 900000}, {6, 100000}, 0.2},
        {{5, 100000}, {6, 900000}, 1.8},
        {{5, 0}, {5, 0}, 0.0},
        {{1700000000, 999999}, {1700000100, 0}, 99.000001},
    };
    // The constructor takes the first reading and GetTime() the second. In the first case the
    // microseconds differ by -800000, so one second is borrowed: 1 - 0.8 = 0.2. In the last, 100 s
    // less 0.999999 s gives 99.000001.
    for (const auto& c : cases) {
        ScriptedSource source({{true, c.start, {}}, {true, c.now, {}}});
        Clock clock(source);
        EXPECT_NEAR(clock.GetTime(), c.expected, 1e-9);
    }
}

TEST(CPUClock, SumsUserAndSystemFieldsBeforeDividing)
{
    // User time runs from 2.9 to 3.1 s and system time from 1.8 to 2.3 s, which gives 0.2, 0.5 and
    // their sum 0.7. The three getters all see the second reading, because it repeats.
    ScriptedSource source({{true, {2, 900000}, {1, 800000}}, {true, {3, 100000}, {2, 300000}}});
    CPUClock clock(source);
    EXPECT_NEAR(clock.GetUserTime(), 0.2, 1e-12);
    EXPECT_NEAR(clock.GetSystemTime(), 0.5, 1e-12);
    EXPECT_NEAR(clock.GetTime(), 0.7, 1e-12);
}

TEST(CPUClock, FailedStartMeasuresFromZero)
{
    ChildOutcome outcome = runInChild([] {
        // The failed first reading leaves the start at zero, so the getters give the second
        // reading itself: 4.25 user, 1.5 system, 5.75 in total.
        ScriptedSource source({{false, {}, {}}, {true, {4, 250000}, {1, 500000}}});
        CPUClock clock(source);
        // C++ leaves the order in which these three calls are evaluated open; the repeated last
        // reading makes the result the same in any order.
        std::printf("%.6f %.6f %.6f", clock.GetTime(), clock.GetUserTime(), clock.GetSystemTime());
    });
    EXPECT_EQ(outcome.out, "5.750000 4.250000 1.500000");
    EXPECT_EQ(outcome.err, "CPUClock :: CPUClock : can not initialize timer\n");
}

TEST(Clock, FailuresAreReportedOnStandardErrorAndReadAsZero)
{
    const UTI_TimeValue_s t{10, 0};
    const struct {
        int which;  // 0 Clock, 1 CPU total, 2 CPU user, 3 CPU system
        const char* message;
    } cases[] = {
        {0, "Clock :: GetTime : can not get current time\n"},
        {1, "CPUSimTime :: GetTime : can not get current time\n"},
        {2, "CPUSimTime :: GetUserTime : can not get current time\n"},
        {3, "CPUSimTime :: GetSystemTime : can not get current time\n"},
    };
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild([&] {
            // Here the start succeeds and every later reading fails, so the message must come from
            // the getter and not from the constructor.
            ScriptedSource source({{true, t, t}, {false, {}, {}}});
            // Starts at -1 so that the printed 0 can only be what the getter returned.
            double value = -1;
            if (c.which == 0) value = Clock(source).GetTime();
            else {
                CPUClock clock(source);
                value = c.which == 1 ? clock.GetTime()
                        : c.which == 2 ? clock.GetUserTime()
                                       : clock.GetSystemTime();
            }
            std::printf("%g", value);
        });
        EXPECT_EQ(outcome.out, "0");
        EXPECT_EQ(outcome.err, c.message);
    }
    ChildOutcome outcome = runInChild([] {
        // The opposite order: the start fails and counts as zero, so the good second reading is
        // returned whole as 3.000005.
        ScriptedSource source({{false, {}, {}}, {true, {3, 5}, {}}});
        std::printf("%.6f", Clock(source).GetTime());
    });
    EXPECT_EQ(outcome.out, "3.000005");
    EXPECT_EQ(outcome.err, "Clock :: Clock : can not initialize timer\n");
}

TEST(Clock, SystemClocksStartNearZeroAndDoNotRunBackwards)
{
    Clock wall;
    CPUClock cpu;
    const double w = wall.GetTime(), c = cpu.GetTime();
    EXPECT_GE(w, 0.0);
    EXPECT_LT(w, 5.0);
    EXPECT_GE(c, 0.0);
    EXPECT_LT(c, 5.0);
    // Volatile keeps the compiler from removing the loop, which is there to use processor time
    // between the two readings. The checks after it allow equal values, since a coarse clock may
    // not have moved.
    volatile double sink = 0;
    for (int i = 0; i < 2000000; ++i) sink = sink + i * 1e-9;
    EXPECT_GE(wall.GetTime(), w);
    EXPECT_GE(cpu.GetTime(), c);
    EXPECT_GE(cpu.GetUserTime(), 0.0);
    EXPECT_GE(cpu.GetSystemTime(), 0.0);
}
