// The get and set operations of the sphere simulators: copy a vector when its length suits.
#ifndef SIMULATOR_BEM_DV_SIM_COPYCHECKED_H
#define SIMULATOR_BEM_DV_SIM_COPYCHECKED_H

#include "toolbox/container/CON_Vector_t.h"

/// Copies from into to when acceptable; answers whether it did (to is untouched otherwise).
inline bool DV_SIM_copyChecked(bool acceptable, const CON_Vector_t<double>& from, CON_Vector_t<double>& to)
{
    if (!acceptable) return false;
    to.copy(from);
    return true;
}

#endif
