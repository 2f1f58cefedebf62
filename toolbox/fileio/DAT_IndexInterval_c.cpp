/*
 * Cuts a channels x samples matrix down to the columns inside a sample window. The pointer form
 * avoids copying when nothing has to be cut and returns whichever matrix holds the result; the
 * other form builds on it and copies the source in that case, so its result is in dest either way.
 */
#include "toolbox/fileio/DAT_IndexInterval_c.h"

#include "toolbox/utilities/UTI_DebugFuncs_c.h"

#include <algorithm>
#include <cstring>

void DAT_IndexInterval_c::fatalError(const std::string& function, const std::string& message) const
{
    UTI_DebugFuncs_c::fatalError(function, message, "", -1);
}

CON_Matrix_t<double>* DAT_IndexInterval_c::dataRestrictionPtr(CON_Matrix_t<double>& src,
                                                             CON_Matrix_t<double>& dest, long offset) const
{
    if (&src == &dest) fatalError("DAT_IndexInterval_c::dataRestrictionPtr()", "src and dest must be different objects.");
    if (src.height() == 0 || src.length() == 0 || !src.exist()) return &src;

    // The samples src holds; an end that overflows makes them the empty pair.
    long heldFirst = offset, heldLast = 0;
    // Signed overflow is undefined in C++, so the sum is checked. With the pair (0, -1), first is
    // at least 0 and last at most -1, which leads to the empty result.
    if (__builtin_add_overflow(offset, static_cast<long>(src.length()) - 1, &heldLast)) {
        heldFirst = 0;
        heldLast = -1;
    }
    const long first = std::max(firstValue, heldFirst);
    const long last = std::min(lastValue, heldLast);
    if (first > last) {
        dest.clear();
        return &dest;
    }
    if (first == heldFirst && last == heldLast) return &src;

    const long columns = last - first + 1;
    dest.allocate(static_cast<long>(src.height()), columns);
    // With window [10, 19], offset 5 and 10 columns, src holds samples 5 to 14. The common part is
    // 10 to 14, so 5 columns are copied starting at column 5.
    const long from = first - heldFirst;
    for (unsigned r = 0; r < src.height(); ++r)
        std::memcpy(dest.rowdata(static_cast<int>(r)), src.rowdata(static_cast<int>(r)) + from,
                    static_cast<size_t>(columns) * sizeof(double));
    return &dest;
}

void DAT_IndexInterval_c::dataRestriction(const CON_Matrix_t<double>& src, CON_Matrix_t<double>& dest,
                                          long offset) const
{
    // Tested here as well, so that the message names the function the caller used.
    if (&src == &dest) fatalError("DAT_IndexInterval_c::dataRestriction()", "src and dest must be different objects.");
    // dataRestrictionPtr only reads src; it hands it back uncut when no cut is needed.
    CON_Matrix_t<double>& source = const_cast<CON_Matrix_t<double>&>(src);
    if (dataRestrictionPtr(source, dest, offset) == &source) dest = src;
}
