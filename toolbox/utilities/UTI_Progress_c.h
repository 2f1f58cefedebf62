// Progress of a long loop, polled with the loop's current value: a report is due each time
// the value has advanced by a given step in percent of the range, and at the latest after
// a given number of seconds. The first poll is always due.
#ifndef UTILITIES_UTI_PROGRESS_C_H
#define UTILITIES_UTI_PROGRESS_C_H

#include "toolbox/utilities/UTI_Clock.h"

#include <string>

class UTI_Progress_c {
public:
    /// Values run from start to end. stepPercent < 0: never due by value; 0: due at every
    /// poll. intervalSeconds < 0: never due by time. source is not owned and must outlive
    /// the tracker.
    UTI_Progress_c(double start, double end, double stepPercent, long intervalSeconds,
                   const UTI_TimeSource_c& source = UTI_TimeSource_c::systemSource());

    /// Whether a report is due for value; when it is, the percentage and the next report
    /// value and time are brought forward.
    bool poll(double value);
    /// Percentage of the last due poll, in [0, 100].
    double getPercentage() const { return m_percentage; }
    /// The report line of the last due poll: two tabs, the percentage with one decimal in a
    /// field of five and "% done" (no line end).
    std::string progressText() const;

private:
    long now() const;

    const UTI_TimeSource_c& m_source;
    double m_start;
    double m_unitsPerPercent;
    double m_stepPercent;
    long m_intervalSeconds;
    double m_nextValue;
    long m_nextTime;
    double m_percentage = 0.0;
};

#endif
