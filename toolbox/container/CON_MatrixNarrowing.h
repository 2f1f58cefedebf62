// A copy of a matrix in another floating-point precision made while the source is given up:
// the memory of the rows already converted goes back to the system at once, so that the two
// matrices together never take much more than the larger of them.
#ifndef CONTAINER_CON_MATRIXNARROWING_H
#define CONTAINER_CON_MATRIXNARROWING_H

#include "toolbox/container/CON_LargeBlock.h"
#include "toolbox/container/CON_Matrix_t.h"

#include <algorithm>

/// target := source converted entry by entry (as static_cast does); source is empty
/// afterwards. Only a compact block that source owns is released as it goes; any other
/// source is converted and then cleared.
template <class From, class To>
void con_convert_releasing(CON_Matrix_t<From>& source, CON_Matrix_t<To>& target)
{
    const unsigned rows = source.height(), columns = source.length();
    target.clear();
    target.allocate_or_clear(rows, columns);
    const bool releasable = source.owns_storage() && source.is_compact();
    constexpr unsigned chunk = 64;
    for (unsigned first = 0; first < rows; first += chunk) {
        const unsigned last = std::min(rows, first + chunk);
        for (unsigned r = first; r < last; ++r) {
            const From* from = source.rowdata(static_cast<int>(r));
            To* to = target.rowdata(static_cast<int>(r));
            for (unsigned c = 0; c < columns; ++c) to[c] = static_cast<To>(from[c]);
        }
        if (releasable)
            con_release_pages(source.rowdata(static_cast<int>(first)),
                              sizeof(From) * columns * static_cast<size_t>(last - first));
    }
    source.clear();
}

/// The single-precision copy of a double matrix, giving the double one up.
inline void con_narrow_releasing(CON_Matrix_t<double>& source, CON_Matrix_t<float>& target)
{
    con_convert_releasing(source, target);
}

/// The double copy of a single-precision matrix, giving the single one up.
inline void con_widen_releasing(CON_Matrix_t<float>& source, CON_Matrix_t<double>& target)
{
    con_convert_releasing(source, target);
}

#endif
