// Tells when something awaited has been missing for longer than a limit, and when it has
// come, once each way: the headset's packets, the buffer server's answers.
#ifndef SENDREL_OVERDUEWATCH_H
#define SENDREL_OVERDUEWATCH_H

#include <chrono>

class OverdueWatch {
public:
    using Clock = std::chrono::steady_clock;
    enum Change { None, Overdue, Arrived };

    explicit OverdueWatch(Clock::duration limit) : limit(limit) {}

    /// One look at the clock: `waiting` when something is awaited since `since`. Overdue
    /// once the wait passes the limit, Arrived at the first look after an overdue wait ended
    /// (nothing awaited any more, or a new wait begun), None otherwise.
    Change update(bool waiting, Clock::time_point since, Clock::time_point now)
    {
        if (reported) {
            if (waiting && since == overdueSince) return None;
            reported = false;
            return Arrived;
        }
        if (!waiting || now - since < limit) return None;
        reported = true;
        overdueSince = since;
        return Overdue;
    }

    /// Seconds from the start of the wait last reported overdue to now.
    double secondsSinceOverdueWait(Clock::time_point now) const
    {
        return std::chrono::duration<double>(now - overdueSince).count();
    }

private:
    Clock::duration limit;
    bool reported = false;
    Clock::time_point overdueSince;
};

#endif
