// MEX adapter of I = lagmira(x, maxlag, P): auto mutual information in bits of the
// series x for the lags 0..maxlag (rows) and the partition sizes in P (columns).
// The estimator is in box_counting.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/timeseries/box_arguments.h"

#include <cmath>
#include <vector>

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 3)
        mexErrMsgTxt("lagmira : Scalar time series, maximal timelag and number of partitions per axis must be given");
    ts_mex::requireDoubles(3, prhs);
    const std::size_t length = mxGetNumberOfElements(prhs[0]) == 0 ? 0 : ts_mex::vectorLength(prhs[0]);
    const double maxlag = std::trunc(quazel_mex::requireScalar(prhs[1], 2));
    for (int k = 0; k < 3; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "lagmira");
    if (!(static_cast<double>(length) - maxlag > 0.0)) mexErrMsgTxt("Length of time series much to short for given timelag");
    if (maxlag < 0.0) mexErrMsgTxt("Maximal timelag may not be negative");
    const std::vector<long> bins = requirePartitionSizes(prhs[2]);
    const std::size_t sizes = bins.size();

    const std::size_t lags = static_cast<std::size_t>(maxlag) + 1;
    mxArray* out = mxCreateDoubleMatrix(lags, sizes, mxREAL);
    for (std::size_t i = 0; i < sizes; ++i) {
        mexPrintf("Number of partitions per axis   : %d\n", static_cast<int>(bins[i]));
        const BoxResult r = lagMutualInformation(mxGetPr(prhs[0]), length, lags - 1, bins[i], mxGetPr(out) + i * lags);
        if (r == BoxResult::outOfRange) mexErrMsgTxt("Data values must be rang values in the range [0 1)");
        if (r != BoxResult::ok) mexErrMsgTxt("Ran out of memory");
    }
    plhs[0] = out;
}
