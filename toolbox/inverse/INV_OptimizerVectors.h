// What the dipole-fit optimizers share: their fixed-length settings vectors, the
// quality vector they leave after a run and the scale of their normal equations.
#ifndef INVERSE_INV_OPTIMIZERVECTORS_H
#define INVERSE_INV_OPTIMIZERVECTORS_H

#include "toolbox/framework/DV_GOA_AbstractGoalFunction_c.h"

#include <initializer_list>

/// A vector of the listed values.
CON_Vector_t<double> INV_valuesOf(std::initializer_list<double> values);

/// stored := given and isSet := true when given has exactly `length` entries; otherwise
/// false with both unchanged.
bool INV_storeOfLength(CON_Vector_t<double>& stored, bool& isSet, const CON_Vector_t<double>& given, unsigned length);

/// quality := 2T + 4 entries from the goal function's current additional values a (T its
/// samples): 100 (1 - a[0]) (1 when it has none), a[1] (0 when none), change, count, then
/// a[2] ... a[2T + 1].
void INV_fillOptimizeQuality(DV_GOA_AbstractGoalFunction_c& goal, CON_Vector_t<double>& quality, double change,
                             double count);

/// A power of four within a factor of four of the largest diagonal entry of the normal
/// matrix A (1 when that entry is not positive and finite). The normal equations JᵀJ and
/// Jᵀr grow with the square of the data's unit; divided by this scale (exactly, and with an
/// exact square root) their absolute thresholds become relative to the largest curvature,
/// so that a fit does not depend on whether its data are in T or in fT.
double INV_normalEquationScale(const CON_Matrix_t<double>& A);

#endif
