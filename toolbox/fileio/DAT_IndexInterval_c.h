// Sample windows: intervals of sample (column) indices, where a negative first index
// means "from the start" and a negative last index "to the end", and the cut of a data
// matrix (channels x samples) to the window's columns.
#ifndef FILEIO_DAT_INDEXINTERVAL_C_H
#define FILEIO_DAT_INDEXINTERVAL_C_H

#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/fileio/DAT_Interval_t.h"

#include <string>

class DAT_IndexInterval_c : public DAT_Interval_t<long> {
public:
    DAT_IndexInterval_c() = default;
    /// The pair as given (no sample-index rule applied).
    DAT_IndexInterval_c(const long& first, const long& last) : DAT_Interval_t<long>(first, last) {}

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

    /// Column c of src holds sample offset + c. Returns src when it lies wholly inside
    /// the window (or is empty), else dest holding the common columns (empty when there
    /// are none). src and dest must be different matrices.
    CON_Matrix_t<double>* dataRestrictionPtr(CON_Matrix_t<double>& src, CON_Matrix_t<double>& dest,
                                             long offset) const;
    /// As dataRestrictionPtr, but dest always receives the restricted data.
    void dataRestriction(const CON_Matrix_t<double>& src, CON_Matrix_t<double>& dest, long offset) const;

    /// "\aFatal error in <function>:\n  <message>\n" on standard error, then exit status 1.
    [[noreturn]] void fatalError(const std::string& function, const std::string& message) const;
};

#endif
