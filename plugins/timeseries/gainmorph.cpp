// MEX adapter of Y = gainmorph(X, tau, limit, threshold): adaptive level control of
// every column of X by a cascade of normalising stages. The filter is in filters.cpp.
#include "mex.h"

#include "plugins/timeseries/filters.h"
#include "plugins/common/mex_arguments.h"
#include "plugins/timeseries/ts_arguments.h"

// The checks run before any output is allocated, and mexErrMsgTxt does not return, so each later
// line can rely on the earlier ones.
void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 4)
        mexErrMsgTxt("adaptive level  : input samples, vector of time constants, upper dynamic limit and quietness "
                     "threshold must be given");
    ts_mex::requireDoubles(4, prhs);
    // An empty argument counts as 0 without going through vectorLength, so it ends in the message
    // about missing time constants.
    const std::size_t stages = mxGetNumberOfElements(prhs[1]) == 0 ? 0 : ts_mex::vectorLength(prhs[1]);
    if (stages == 0) mexErrMsgTxt("Vector of time constants must be given");
    const double* tau = mxGetPr(prhs[1]);
    // The negated comparison also rejects NaN; adaptiveLevel divides by each tau.
    for (std::size_t m = 0; m < stages; ++m)
        if (!(tau[m] > 0.0)) mexErrMsgTxt("Time constants must be positive");
    const double limit = quazel_mex::requireScalar(prhs[2], 3);
    // A limit of exactly 1 passes, and adaptiveLevel then clips hard at 1 instead of dividing by a
    // zero g.
    if (!(limit >= 1.0)) mexErrMsgTxt("Dynamic limit must be greater 1");
    const double threshold = quazel_mex::requireScalar(prhs[3], 4);
    if (!(threshold > 0.0)) mexErrMsgTxt("Threshold must be positive");
    for (int k = 0; k < 4; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "gainmorph");
    const std::size_t rows = mxGetM(prhs[0]), columns = mxGetN(prhs[0]);
    mxArray* out = mxCreateDoubleMatrix(rows, columns, mxREAL);
    // The fresh matrix keeps input and output from overlapping, as adaptiveLevel requires.
    adaptiveLevel(mxGetPr(prhs[0]), rows, columns, tau, stages, limit, threshold, mxGetPr(out));
    plhs[0] = out;
}
