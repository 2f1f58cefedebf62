// The stopwatches and the system time source. Each reading forms the difference field
// by field, so a negative microsecond difference is balanced by the seconds term.
#include "toolbox/utilities/UTI_Clock.h"

#include <iostream>
#include <sys/resource.h>
#include <sys/time.h>

namespace {

void reportFailure(const char* message)
{
    std::cerr << message << std::endl;
}

// The two differences may differ in sign. From 10 s 900000 us to 12 s 100000 us they are 2 and
// -800000, which gives 2 - 0.8 = 1.2 s, so callers need no borrow step.
double elapsed(int64_t seconds, int64_t microseconds)
{
    return static_cast<double>(seconds) + static_cast<double>(microseconds) / 1000000.0;
}

}  // namespace

bool UTI_TimeSource_c::timeOfDay(UTI_TimeValue_s& now) const
{
    timeval tv{};
    // Returning before the first assignment is what leaves the caller's value untouched on
    // failure.
    if (gettimeofday(&tv, nullptr) != 0) return false;
    now.seconds = tv.tv_sec;
    now.microseconds = tv.tv_usec;
    return true;
}

bool UTI_TimeSource_c::processorTimes(UTI_TimeValue_s& user, UTI_TimeValue_s& system) const
{
    rusage usage{};
    // RUSAGE_SELF adds up all threads of the process; child processes are not counted.
    if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
    user.seconds = usage.ru_utime.tv_sec;
    user.microseconds = usage.ru_utime.tv_usec;
    system.seconds = usage.ru_stime.tv_sec;
    system.microseconds = usage.ru_stime.tv_usec;
    return true;
}

const UTI_TimeSource_c& UTI_TimeSource_c::systemSource()
{
    // Built on the first call. Initialization of a local static is thread-safe, so clocks may be
    // constructed from several threads at once.
    static const UTI_TimeSource_c source;
    return source;
}

Clock::Clock(const UTI_TimeSource_c& timeSource) : source(&timeSource)
{
    UTI_TimeValue_s now;
    // After a failure the start stays 0 s 0 us, so a later successful GetTime returns the source's
    // full time of day, not a duration.
    if (!source->timeOfDay(now)) {
        reportFailure("Clock :: Clock : can not initialize timer");
        return;
    }
    startSeconds = now.seconds;
    startMicroseconds = now.microseconds;
}

double Clock::GetTime() const
{
    UTI_TimeValue_s now;
    if (!source->timeOfDay(now)) {
        reportFailure("Clock :: GetTime : can not get current time");
        return 0.0;
    }
    return elapsed(now.seconds - startSeconds, now.microseconds - startMicroseconds);
}

CPUClock::CPUClock(const UTI_TimeSource_c& timeSource) : source(&timeSource)
{
    UTI_TimeValue_s user, system;
    if (!source->processorTimes(user, system)) {
        reportFailure("CPUClock :: CPUClock : can not initialize timer");
        return;
    }
    startUserSeconds = user.seconds;
    startUserMicroseconds = user.microseconds;
    startSystemSeconds = system.seconds;
    startSystemMicroseconds = system.microseconds;
}

// One call to the source supplies both times, so user and system belong to the same moment.
// Microsecond sums may pass 1000000 without a carry: 700000 + 600000 from a zero start simply adds
// 1.3 s.
double CPUClock::GetTime() const
{
    UTI_TimeValue_s user, system;
    if (!source->processorTimes(user, system)) {
        reportFailure("CPUSimTime :: GetTime : can not get current time");
        return 0.0;
    }
    // Seconds and microseconds are summed separately before the division.
    return elapsed(user.seconds + system.seconds - startUserSeconds - startSystemSeconds,
                   user.microseconds + system.microseconds - startUserMicroseconds -
                       startSystemMicroseconds);
}

double CPUClock::GetUserTime() const
{
    UTI_TimeValue_s user, system;
    if (!source->processorTimes(user, system)) {
        reportFailure("CPUSimTime :: GetUserTime : can not get current time");
        return 0.0;
    }
    // The source always delivers both times; the system part is read here but not used.
    return elapsed(user.seconds - startUserSeconds, user.microseconds - startUserMicroseconds);
}

double CPUClock::GetSystemTime() const
{
    UTI_TimeValue_s user, system;
    if (!source->processorTimes(user, system)) {
        reportFailure("CPUSimTime :: GetSystemTime : can not get current time");
        return 0.0;
    }
    return elapsed(system.seconds - startSystemSeconds,
                   system.microseconds - startSystemMicroseconds);
}
