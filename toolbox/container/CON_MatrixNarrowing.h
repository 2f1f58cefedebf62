// The single-precision copy of a double matrix made while the double one is given up: the
// memory of the rows already converted goes back to the system at once, so that the two
// matrices together never take much more than the larger of them.
#ifndef CONTAINER_CON_MATRIXNARROWING_H
#define CONTAINER_CON_MATRIXNARROWING_H

#include "container/CON_LargeBlock.h"
#include "container/CON_Matrix_t.h"

#include <algorithm>

/// target := source rounded entry by entry to float (as static_cast does); source is
/// empty afterwards. Only a compact block that source owns is released as it goes; any
/// other source is converted and then cleared.
inline void con_narrow_releasing(CON_Matrix_t<double>& source, CON_Matrix_t<float>& target)
{
    const unsigned rows = source.height(), columns = source.length();
    target.clear();
    target.allocate_or_clear(rows, columns);
    const bool releasable = source.owns_storage() && source.is_compact();
    constexpr unsigned chunk = 64;
    for (unsigned first = 0; first < rows; first += chunk) {
        const unsigned last = std::min(rows, first + chunk);
        for (unsigned r = first; r < last; ++r) {
            const double* from = source.rowdata(static_cast<int>(r));
            float* to = target.rowdata(static_cast<int>(r));
            for (unsigned c = 0; c < columns; ++c) to[c] = static_cast<float>(from[c]);
        }
        if (releasable)
            con_release_pages(source.rowdata(static_cast<int>(first)),
                              sizeof(double) * columns * static_cast<size_t>(last - first));
    }
    source.clear();
}

#endif
