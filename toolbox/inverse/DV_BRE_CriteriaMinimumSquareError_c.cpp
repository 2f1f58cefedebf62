/*
 * Compares the shapes before reading both matrices through raw row pointers, so a mismatch returns
 * -1.0, which no sum of squares can equal, instead of reading out of range.
 */
#include "toolbox/inverse/DV_BRE_CriteriaMinimumSquareError_c.h"

double DV_BRE_CriteriaMinimumSquareError_c::computeCriteria(CON_Matrix_t<double>& a, const CON_Matrix_t<double>& b)
{
    if (a.height() != b.height() || a.length() != b.length()) return -1.0;
    double sum = 0.0;
    for (unsigned i = 0; i < a.height(); ++i) {
        const double* x = a.rowdata(static_cast<int>(i));
        const double* y = b.rowdata(static_cast<int>(i));
        for (unsigned j = 0; j < a.length(); ++j) sum += (x[j] - y[j]) * (x[j] - y[j]);
    }
    return sum;
}
