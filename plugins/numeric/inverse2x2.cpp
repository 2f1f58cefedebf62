// MEX adapter of inverse2x2(A): the inverse of every 2-by-2 matrix in the stack A,
// in an array of A's dimensions and complexity. The arithmetic is in stack2x2.cpp.
#include "mex.h"

#include "plugins/numeric/stack2x2.h"
#include "plugins/numeric/stack2x2_arguments.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    requireOneDoubleStack(nrhs, prhs);
    const mxArray* a = prhs[0];
    const bool complex = mxIsComplex(a);
    mxArray* out = mxCreateNumericArray(mxGetNumberOfDimensions(a), mxGetDimensions(a),
                                        mxDOUBLE_CLASS, complex ? mxCOMPLEX : mxREAL);
    inverse2x2(mxGetPr(a), complex ? static_cast<const double*>(mxGetImagData(a)) : nullptr,
               mxGetNumberOfElements(a), mxGetPr(out),
               complex ? static_cast<double*>(mxGetImagData(out)) : nullptr);
    plhs[0] = out;
}
