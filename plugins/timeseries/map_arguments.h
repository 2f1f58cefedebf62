// Argument checks shared by the chaotic-map plug-ins peakfold, quadrel and baker.
#pragma once

#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/timeseries/ts_arguments.h"

/// The sample count of prhs[0] and the parameter vector prhs[1] of at least size
/// elements; ends the call with the plug-in's messages otherwise, and warns (naming the
/// plug-in) about complex arguments, whose real parts are read.
inline std::size_t requireMapArguments(int nrhs, const mxArray* prhs[], const char* plugin, const char* usage,
                                       std::size_t size, const char* sizeMessage) {
    if (nrhs < 2) mexErrMsgTxt(usage);
    double n = 0.0;
    if (!ts_mex::truncatedIn(quazel_mex::requireScalar(prhs[0], 1), 1.0, HUGE_VAL, &n))
        mexErrMsgTxt("requested number of samples must be positive");
    if (n > ts_mex::maxCount) mexErrMsgTxt("requested number of samples too large");
    if (mxGetNumberOfElements(prhs[1]) < size) mexErrMsgTxt(sizeMessage);
    ts_mex::requireDoubles(2, prhs);
    for (int k = 0; k < 2; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, plugin);
    return static_cast<std::size_t>(n);
}
