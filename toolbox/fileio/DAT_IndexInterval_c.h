// Sample windows: intervals of sample (column) indices, where a negative first index
// means "from the start" and a negative last index "to the end".
#ifndef FILEIO_DAT_INDEXINTERVAL_C_H
#define FILEIO_DAT_INDEXINTERVAL_C_H

#include "fileio/DAT_Interval_t.h"

class DAT_IndexInterval_c : public DAT_Interval_t<long> {
public:
    DAT_IndexInterval_c() = default;

    /// [first, last] with a negative first read as 0 and a negative last as inf;
    /// empty when the first index then exceeds the last.
    void setNonNegFirstLast(const long& first, const long& last)
    {
        set(first < 0 ? 0 : first, last < 0 ? inf : last);
        if (firstValue > lastValue) setEmpty();
    }

    /// The samples start ... stop - 1; a negative start is 0, a stop that is not
    /// positive means "to the end".
    void setNonNegStartStop(const long& start, const long& stop)
    {
        set(start < 0 ? 0 : start, stop > 0 ? stop - 1 : inf);
        if (lastValue < firstValue) setEmpty();
    }
};

#endif
