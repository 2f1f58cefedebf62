// MEX adapter of Y = slidemean(X, L) and Y = slidemean(X, w): centred moving average of
// every column of X over L samples or with the weights w. The filter is in filters.cpp.
#include "mex.h"

#include "plugins/timeseries/filters.h"
#include "plugins/common/mex_arguments.h"
#include "plugins/timeseries/ts_arguments.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) mexErrMsgTxt("moving average filter : input data and length (or window vector) must be given");
    ts_mex::requireDoubles(2, prhs);
    for (int k = 0; k < 2; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "slidemean");
    const std::size_t rows = mxGetM(prhs[0]), columns = mxGetN(prhs[0]);
    const std::size_t weights = mxGetNumberOfElements(prhs[1]);
    mxArray* out = nullptr;
    if (weights > 1) {
        const double* w = mxGetPr(prhs[1]);
        double sum = 0.0;
        for (std::size_t j = 0; j < weights; ++j) sum += w[j];
        if (sum == 0.0) mexErrMsgTxt("Mean of weight vector is zero");
        out = mxCreateDoubleMatrix(rows, columns, mxREAL);
        weightedMovingAverage(mxGetPr(prhs[0]), rows, columns, w, weights, mxGetPr(out));
    } else {
        // An empty second argument gives no length: too short as well.
        double length = 0.0;
        if (weights == 0 || !ts_mex::truncatedIn(mxGetScalar(prhs[1]), 2.0, HUGE_VAL, &length))
            mexErrMsgTxt("Average length too short");
        if (length > ts_mex::maxCount) mexErrMsgTxt("Average length too long");
        out = mxCreateDoubleMatrix(rows, columns, mxREAL);
        movingAverage(mxGetPr(prhs[0]), rows, columns, static_cast<std::size_t>(length), mxGetPr(out));
    }
    plhs[0] = out;
}
