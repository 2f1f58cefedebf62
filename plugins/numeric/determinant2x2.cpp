// MEX adapter of determinant2x2(A): the determinant of every 2-by-2 matrix in the
// stack A, in an array of A's dimensions with the first two set to 1 and A's
// complexity. The arithmetic is in stack2x2.cpp.
#include "mex.h"

#include "plugins/numeric/stack2x2.h"
#include "plugins/numeric/stack2x2_arguments.h"

#include <vector>

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    requireOneDoubleStack(nrhs, prhs);
    const mxArray* a = prhs[0];
    const bool complex = mxIsComplex(a);
    const mwSize ndim = mxGetNumberOfDimensions(a);
    const mwSize* dims = mxGetDimensions(a);
    std::vector<mwSize> outDims(dims, dims + ndim);
    outDims[0] = 1;
    outDims[1] = 1;
    mxArray* out = mxCreateNumericArray(ndim, outDims.data(), mxDOUBLE_CLASS,
                                        complex ? mxCOMPLEX : mxREAL);
    determinant2x2(mxGetPr(a), complex ? static_cast<const double*>(mxGetImagData(a)) : nullptr,
                   mxGetNumberOfElements(a), mxGetPr(out),
                   complex ? static_cast<double*>(mxGetImagData(out)) : nullptr,
                   mxGetNumberOfElements(out));
    plhs[0] = out;
}
