// MEX adapter of spike_lag_histogram(a, b, width, nbins): counts of the lags between
// two ascending spike trains and, with two results requested, the bin centres.
// The counting is in spike_lag.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/numeric/spike_lag.h"

#include <cmath>

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 4) mexErrMsgTxt("Invalid number of input arguments");
    if (!quazel_mex::isFullDouble(prhs[0]) || !quazel_mex::isFullDouble(prhs[1]))
        mexErrMsgTxt("Invalid type of input arguments (should be full double)");
    const double width = quazel_mex::requireScalar(prhs[2], 3);
    const double bins = quazel_mex::requireScalar(prhs[3], 4);
    for (int k = 0; k < 4; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "spike_lag_histogram");
    if (!std::isfinite(width) || !(width > 0.0)) mexErrMsgTxt("Invalid bin width");
    std::size_t count = 0;
    if (!spikeLagBinCount(bins, &count)) mexErrMsgTxt("Invalid number of bins");
    mxArray* hist = mxCreateDoubleMatrix(count, 1, mxREAL);
    mxArray* centres = nlhs == 2 ? mxCreateDoubleMatrix(count, 1, mxREAL) : nullptr;
    spikeLagHistogram(mxGetPr(prhs[0]), mxGetNumberOfElements(prhs[0]), mxGetPr(prhs[1]),
                      mxGetNumberOfElements(prhs[1]), width, count, mxGetPr(hist),
                      centres ? mxGetPr(centres) : nullptr);
    plhs[0] = hist;
    if (centres) plhs[1] = centres;
}
