// Refusal messages for numbers that are not finite, and the finite test of result matrices.
#include "bem_program/finite_numbers.h"

#include <cmath>
#include <cstdio>

namespace tesdak {

void report_not_finite_line(const char* name, long line)
{
    std::fprintf(stderr, "\n Error reading %s: the number in line %ld is not finite\n\n\a\a", name, line);
}

void report_not_finite_at(const char* name, const char* where)
{
    std::fprintf(stderr, "\n Error reading %s: %s is not finite\n\n\a\a", name, where);
}

int finite_matrix(float** m, int rows, int columns, int nan_allowed, int* row, int* column)
{
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            const float x = m[r][c];
            if (std::isfinite(x) || (nan_allowed && std::isnan(x))) continue;
            *row = r;
            *column = c;
            return 0;
        }
    return 1;
}

}  // namespace tesdak
