// Argument checks shared by the inverse2x2 and determinant2x2 adapters: exactly one
// full double array, real or complex. Other classes would be read as doubles past
// their end, so they are refused.
#pragma once

#include "mex.h"

#include "plugins/common/mex_arguments.h"

inline void requireOneDoubleStack(int nrhs, const mxArray* prhs[]) {
    if (nrhs > 1) mexErrMsgTxt("Too many input arguments");
    if (nrhs < 1) mexErrMsgTxt("Not enough input arguments");
    if (!quazel_mex::isFullDouble(prhs[0]))
        mexErrMsgTxt("Invalid type of input argument (should be full double)");
}
