// The least-squares misfit: the plain sum of squared entry differences of two matrices.
#ifndef INVERSE_DV_BRE_CRITERIAMINIMUMSQUAREERROR_C_H
#define INVERSE_DV_BRE_CRITERIAMINIMUMSQUAREERROR_C_H

#include "toolbox/framework/DV_BRE_AbstractCriteria_c.h"

class DV_BRE_CriteriaMinimumSquareError_c : public DV_BRE_AbstractCriteria_c {
public:
    bool isValidCriteria() override { return true; }
    /// Sum over all entries of (a - b)^2; -1.0 when the shapes differ, 0.0 without rows.
    double computeCriteria(CON_Matrix_t<double>& a, const CON_Matrix_t<double>& b) override;
};

#endif
