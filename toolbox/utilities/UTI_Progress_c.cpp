/*
 * A poll compares the loop's value and the clock with two stored thresholds; only a due poll
 * stores a new percentage, which the report text reads, and sets both thresholds anew.
 */
#include "toolbox/utilities/UTI_Progress_c.h"

#include <cmath>
#include <cstdio>
#include <limits>

UTI_Progress_c::UTI_Progress_c(double start, double end, double stepPercent, long intervalSeconds,
                               const UTI_TimeSource_c& source)
    : m_source(source), m_start(start), m_unitsPerPercent((end - start) / 100.0),
      m_stepPercent(stepPercent), m_intervalSeconds(intervalSeconds),
      m_nextValue(std::numeric_limits<double>::min()), m_nextTime(std::numeric_limits<long>::min())
{
}

long UTI_Progress_c::now() const
{
    UTI_TimeValue_s t;
    // A failed clock reading still leaves the first poll due, since it equals the initial
    // m_nextTime.
    if (!m_source.timeOfDay(t)) return std::numeric_limits<long>::min();
    return static_cast<long>(t.seconds);
}

bool UTI_Progress_c::poll(double value)
{
    const long time = now();
    if (!(value >= m_nextValue) && time < m_nextTime) return false;

    // An empty range (start == end) is complete as soon as it is reached.
    double percent = m_unitsPerPercent != 0.0 ? (value - m_start) / m_unitsPerPercent
                                              : (value >= m_start ? 100.0 : 0.0);
    // The negated test also turns a NaN into 0.
    if (!(percent >= 0.0)) percent = 0.0;
    if (percent > 100.0) percent = 100.0;
    m_percentage = percent;

    // The next multiple of the step above percent: for 0 to 200 in steps of 10, value 50 is 25%,
    // so the next is 30%, value 60.
    if (m_stepPercent < 0.0)
        m_nextValue = std::numeric_limits<double>::max();
    else if (m_stepPercent == 0.0)
        m_nextValue = std::numeric_limits<double>::min();
    else
        m_nextValue = (std::floor(percent / m_stepPercent) + 1.0) * m_stepPercent * m_unitsPerPercent + m_start;

    // Comparing against max minus the interval keeps the sum from overflowing.
    if (m_intervalSeconds < 0)
        m_nextTime = std::numeric_limits<long>::max();
    else if (m_stepPercent != 0.0)
        m_nextTime = time > std::numeric_limits<long>::max() - m_intervalSeconds ? std::numeric_limits<long>::max()
                                                                                : time + m_intervalSeconds;
    else
        m_nextTime = std::numeric_limits<long>::min();
    return true;
}

std::string UTI_Progress_c::progressText() const
{
    char text[32];
    // Clamping to 100 keeps this at 13 characters.
    std::snprintf(text, sizeof text, "\t\t%5.1f%% done", m_percentage);
    return text;
}
