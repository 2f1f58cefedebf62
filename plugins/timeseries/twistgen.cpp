// MEX adapter of r = twistgen(N): N uniform numbers in [0, 1] from a Mersenne Twister
// whose seed carries over to the next call while the plug-in stays loaded.
#include "mex.h"

#include "plugins/timeseries/generators.h"
#include "plugins/common/mex_arguments.h"
#include "plugins/timeseries/ts_arguments.h"

namespace {
uint32_t storedSeed = 0x27C6266Fu;
}

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1)
        mexErrMsgTxt("Mersenne Twister Random Number Generator : Number of random numbers [0,1) must be given");
    double n = 0.0;
    const double count = quazel_mex::requireScalar(prhs[0], 1);
    quazel_mex::warnImaginaryIgnored(prhs[0], 1, "twistgen");
    if (!ts_mex::truncatedIn(count, 0.0, ts_mex::maxCount, &n))
        mexErrMsgTxt("Number of random numbers must not be negative");
    mxArray* out = mxCreateDoubleMatrix(static_cast<std::size_t>(n), 1, mxREAL);
    twistUniform(&storedSeed, mxGetPr(out), static_cast<std::size_t>(n));
    plhs[0] = out;
}
