// MEX adapter of legendre_assoc(l, m, x): the associated Legendre function P_l^m(x)
// as a 1-by-1 double. The recurrence is in legendre.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/numeric/legendre.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 3) mexErrMsgTxt("invalid number of arguments for PLGNDR");
    double lmx[3];
    for (int k = 0; k < 3; ++k) lmx[k] = quazel_mex::requireScalar(prhs[k], k + 1);
    for (int k = 0; k < 3; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "legendre_assoc");
    double value = 0.0;
    if (!legendreAssoc(lmx[0], lmx[1], lmx[2], &value))
        mexErrMsgTxt("Bad arguments in routine plgndr");
    plhs[0] = mxCreateDoubleScalar(value);
}
