// reset and increment: the first element of the double array they are given changes
// in MATLAB's own storage, so every variable that shares that storage sees it.
#pragma once

#include "mex.h"

/// Checks the call and returns the first element to change, or null for an empty array.
inline double* firstElementInPlace(int nlhs, int nrhs, const mxArray* prhs[]) {
    if (nlhs > 0) mexErrMsgTxt("Invalid number of output arguments");
    if (nrhs != 1) mexErrMsgTxt("Invalid number of input arguments");
    // A sparse array stores its non-zeros only: its first stored value need not be its
    // first element, so it is refused like any other class.
    if (!mxIsDouble(prhs[0]) || mxIsSparse(prhs[0])) mexErrMsgTxt("Invalid type of input arguments (should be double)");
    if (mxGetNumberOfElements(prhs[0]) == 0) return nullptr;
    return mxGetPr(prhs[0]);
}
