// The regularizer of a linear inverse.
#ifndef FRAMEWORK_DV_REG_ABSTRACTREGULARIZER_C_H
#define FRAMEWORK_DV_REG_ABSTRACTREGULARIZER_C_H

#include "toolbox/container/CON_Matrix_t.h"

// Interface that turns an input matrix into an output matrix; settings and the invert flag are not
// arguments of run, so an implementation must hold them between calls.
class DV_REG_AbstractRegularizer_c {
public:
    virtual ~DV_REG_AbstractRegularizer_c() = default;
    virtual bool isValidRegularizer() = 0;
    virtual void run(CON_Matrix_t<double>& input, CON_Matrix_t<double>& output) = 0;
    virtual bool setSettings(const CON_Vector_t<double>& settings) = 0;
    virtual void setInvertFlag(bool invert) = 0;
};

#endif
