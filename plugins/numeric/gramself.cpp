// MEX adapter of gramself(A): the N-by-N product A'·A of a real full double M-by-N
// matrix. The product is in gram.cpp.
#include "mex.h"

#include "plugins/numeric/gram.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1) mexErrMsgTxt("Incorrect usage.");
    if (nrhs > 1) mexErrMsgTxt("Only 1 input argument required.");
    if (nlhs > 1) mexErrMsgTxt("Only 1 output argument required.");
    const mxArray* a = prhs[0];
    if (!mxIsNumeric(a) || mxIsComplex(a) || mxIsSparse(a) || !mxIsDouble(a))
        mexErrMsgTxt("gramself: A must be numeric, real, full and double");
    const std::size_t m = mxGetM(a), n = mxGetN(a);
    mxArray* out = mxCreateDoubleMatrix(n, n, mxREAL);
    atranspa(mxGetPr(a), m, n, mxGetPr(out));
    plhs[0] = out;
}
