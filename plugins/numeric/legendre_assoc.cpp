// MEX adapter of legendre_assoc(l, m, x): the associated Legendre function P_l^m(x)
// as a 1-by-1 double. The recurrence is in legendre.cpp.
#include "mex.h"

#include "plugins/numeric/legendre.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 3) mexErrMsgTxt("invalid number of arguments for PLGNDR");
    double value = 0.0;
    if (!legendreAssoc(mxGetScalar(prhs[0]), mxGetScalar(prhs[1]), mxGetScalar(prhs[2]), &value))
        mexErrMsgTxt("Bad arguments in routine plgndr");
    plhs[0] = mxCreateDoubleScalar(value);
}
