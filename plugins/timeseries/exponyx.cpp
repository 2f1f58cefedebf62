// MEX adapter of E = exponyx(D, maxgrad): every exponent vector of D variables with
// total degree up to maxgrad, one per column. The enumeration is in generators.cpp.
#include "mex.h"

#include "plugins/timeseries/generators.h"
#include "plugins/timeseries/ts_arguments.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2) mexErrMsgTxt("monoexponyx : Input arguments D and maxgrad must be given");
    double d = 0.0, g = 0.0;
    // The result has D rows and one column per vector: a size that no array can hold
    // is refused as well.
    constexpr double maxElements = 1u << 27;
    std::size_t count = 0;
    if (!ts_mex::truncatedIn(mxGetScalar(prhs[0]), 1.0, maxElements, &d) ||
        !ts_mex::truncatedIn(mxGetScalar(prhs[1]), 0.0, maxElements, &g) ||
        !monomialCount(static_cast<std::size_t>(d), static_cast<std::size_t>(g),
                       static_cast<std::size_t>(maxElements / d), &count))
        mexErrMsgTxt("Wrong parameters given");
    const std::size_t rows = static_cast<std::size_t>(d);
    mxArray* out = mxCreateDoubleMatrix(rows, count, mxREAL);
    monomialExponents(rows, static_cast<std::size_t>(g), mxGetPr(out));
    plhs[0] = out;
}
