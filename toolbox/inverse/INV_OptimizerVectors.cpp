/*
 * Stateless helpers around an optimizer run: a length-checked copy of settings, the packing of a
 * run's results into one vector, and a scale for the normal equations.
 */
#include "toolbox/inverse/INV_OptimizerVectors.h"

#include <algorithm>
#include <cmath>

CON_Vector_t<double> INV_valuesOf(std::initializer_list<double> values)
{
    CON_Vector_t<double> v(static_cast<int>(values.size()), 0.0);
    int i = 0;
    for (double x : values) v[i++] = x;
    return v;
}

bool INV_storeOfLength(CON_Vector_t<double>& stored, bool& isSet, const CON_Vector_t<double>& given, unsigned length)
{
    if (given.length() != length) return false;
    stored = given;
    isSet = true;
    return true;
}

void INV_fillOptimizeQuality(DV_GOA_AbstractGoalFunction_c& goal, CON_Vector_t<double>& quality, double change,
                             double count)
{
    const int samples = goal.GetReferenceDataLength();
    CON_Vector_t<double> additional;
    const bool have = goal.getAdditionalGoalFunctionValues(additional);
    quality.allocate_or_clear(2 * samples + 4);
    quality[0] = have ? 100.0 * (1.0 - additional[0]) : 1.0;
    quality[1] = have && additional.length() > 1 ? additional[1] : 0.0;
    quality[2] = change;
    quality[3] = count;
    // additional may hold fewer than 2T + 2 values, so each index is tested before it is read.
    for (int i = 0; i < 2 * samples; ++i)
        if (have && static_cast<unsigned>(2 + i) < additional.length()) quality[4 + i] = additional[2 + i];
}

double INV_normalEquationScale(const CON_Matrix_t<double>& A)
{
    double largest = 0.0;
    for (unsigned i = 0; i < A.height() && i < A.length(); ++i)
        largest = std::max(largest, A[static_cast<int>(i)][static_cast<int>(i)]);  // a NaN is passed over
    // An empty matrix, or one without a positive diagonal entry, leaves largest at 0 and gets the
    // neutral scale 1.
    if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
    int exponent = 0;
    std::frexp(largest, &exponent);  // largest = m 2^exponent, 0.5 <= m < 1
    // Integer halving truncates toward zero and keeps the power even: 100 has exponent 7 and gives
    // 2^6 = 64, 0.1 has exponent -3 and gives 2^-2 = 0.25.
    return std::ldexp(1.0, 2 * (exponent / 2));
}
