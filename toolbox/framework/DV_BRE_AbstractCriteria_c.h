// The misfit criterion between data and a model's prediction.
#ifndef FRAMEWORK_DV_BRE_ABSTRACTCRITERIA_C_H
#define FRAMEWORK_DV_BRE_ABSTRACTCRITERIA_C_H

#include "toolbox/container/CON_Matrix_t.h"

class DV_BRE_AbstractCriteria_c {
public:
    virtual ~DV_BRE_AbstractCriteria_c() = default;
    virtual bool isValidCriteria() = 0;
    virtual double computeCriteria(CON_Matrix_t<double>& model, const CON_Matrix_t<double>& data) = 0;
};

#endif
