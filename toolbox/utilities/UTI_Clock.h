// Wall-clock and processor-time stopwatches that run from their construction: no stop,
// pause or reset. Readings are double seconds. Where the times come from is a time
// source, the system's by default; tests hand in their own.
#ifndef UTILITIES_UTI_CLOCK_H
#define UTILITIES_UTI_CLOCK_H

#include <cstdint>

/// A point in time or an amount of processor time as whole seconds plus microseconds.
struct UTI_TimeValue_s {
    int64_t seconds = 0;
    int64_t microseconds = 0;
};

/// Where the stopwatches read the time. Each call returns false when the system call
/// failed; the outputs are then left alone.
class UTI_TimeSource_c {
public:
    virtual ~UTI_TimeSource_c() = default;
    /// Time of day (gettimeofday).
    virtual bool timeOfDay(UTI_TimeValue_s& now) const;
    /// User and system processor time of the calling process (getrusage).
    virtual bool processorTimes(UTI_TimeValue_s& user, UTI_TimeValue_s& system) const;

    /// The system's clocks. Lives for the whole process.
    static const UTI_TimeSource_c& systemSource();
};

/// Wall-clock seconds since construction. A failed system call writes one line on
/// standard error and goes on: a failed start stays zero, a failed reading gives 0.0.
class Clock {
public:
    /// source is not owned and must outlive the clock.
    explicit Clock(const UTI_TimeSource_c& source = UTI_TimeSource_c::systemSource());
    virtual ~Clock() = default;

    double GetTime() const;

private:
    const UTI_TimeSource_c* source;
    int64_t startSeconds = 0;
    int64_t startMicroseconds = 0;
};

/// Processor seconds (user, system, or both) that the whole process used since
/// construction. Not derived from Clock. Failures as for Clock: a failed start leaves
/// all four start values zero, so readings are then the process's total time.
class CPUClock {
public:
    /// source is not owned and must outlive the clock.
    explicit CPUClock(const UTI_TimeSource_c& source = UTI_TimeSource_c::systemSource());
    virtual ~CPUClock() = default;

    /// User plus system processor seconds.
    double GetTime() const;
    double GetUserTime() const;
    double GetSystemTime() const;

private:
    const UTI_TimeSource_c* source;
    int64_t startUserSeconds = 0;
    int64_t startUserMicroseconds = 0;
    int64_t startSystemSeconds = 0;
    int64_t startSystemMicroseconds = 0;
};

#endif
