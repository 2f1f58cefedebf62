// MEX adapter of E = exponyx(D, maxgrad): every exponent vector of D variables with
// total degree up to maxgrad, one per column. The enumeration is in generators.cpp.
#include "mex.h"

#include "plugins/timeseries/generators.h"
#include "plugins/common/mex_arguments.h"
#include "plugins/timeseries/ts_arguments.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) mexErrMsgTxt("monoexponyx : Input arguments D and maxgrad must be given");
    double d = 0.0, g = 0.0;
    // The result has D rows and one column per vector: a size that no array can hold
    // is refused as well.
    constexpr double maxElements = 1u << 27;
    std::size_t count = 0;
    const double dimension = quazel_mex::requireScalar(prhs[0], 1);
    const double degree = quazel_mex::requireScalar(prhs[1], 2);
    for (int k = 0; k < 2; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "exponyx");
    if (!ts_mex::truncatedIn(dimension, 1.0, maxElements, &d) || !ts_mex::truncatedIn(degree, 0.0, maxElements, &g) ||
        !monomialCount(static_cast<std::size_t>(d), static_cast<std::size_t>(g),
                       static_cast<std::size_t>(maxElements / d), &count))
        mexErrMsgTxt("Wrong parameters given");
    const std::size_t rows = static_cast<std::size_t>(d);
    mxArray* out = mxCreateDoubleMatrix(rows, count, mxREAL);
    monomialExponents(rows, static_cast<std::size_t>(g), mxGetPr(out));
    plhs[0] = out;
}
