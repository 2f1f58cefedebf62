// MEX adapter of tri_pointfromlocal: the 1-by-3 point with local coordinates (la, mu)
// in the triangle p1 p2 p3. The geometry is in tri_geometry.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/triangle/tri_geometry.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5) mexErrMsgTxt("Invalid number of input arguments");
    for (int k = 0; k < 3; ++k) quazel_mex::requirePoint(prhs[k], k + 1);
    // la and mu are scalars of any numeric class, unchecked beyond that.
    const double la = quazel_mex::requireScalar(prhs[3], 4);
    const double mu = quazel_mex::requireScalar(prhs[4], 5);
    for (int k = 3; k < 5; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "tri_pointfromlocal");
    mxArray* out = mxCreateDoubleMatrix(1, 3, mxREAL);
    tri::routlm(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), la, mu, mxGetPr(out));
    plhs[0] = out;
}
