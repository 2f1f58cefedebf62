// Argument checks shared by the two interpolation plug-ins, curvolo and smootrel.
#pragma once

#include "mex.h"

#include "plugins/timeseries/ts_arguments.h"

/// Ends the call unless X, Y and XX are real doubles (a complex value would lose its
/// imaginary part), X has two points or more and Y at least as many values as X.
inline void requireInterpolationData(const mxArray* prhs[]) {
    for (int i = 0; i < 3; ++i) {
        if (!ts_mex::isDouble(prhs[i])) mexErrMsgTxt("Invalid type of input arguments (should be double)");
        if (mxIsComplex(prhs[i])) mexErrMsgTxt("Invalid type of input arguments (should be real double)");
    }
    if (mxGetNumberOfElements(prhs[0]) <= 1) mexErrMsgTxt("There should be at least two data points.");
    if (mxGetNumberOfElements(prhs[1]) < mxGetNumberOfElements(prhs[0]))
        mexErrMsgTxt("Abscissa and ordinate vector should be of the same length.");
}

constexpr const char* notAscendingMessage = "Data point must be given with ascending x values";
