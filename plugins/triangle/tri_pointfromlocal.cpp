// MEX adapter of tri_pointfromlocal: the 1-by-3 point with local coordinates (la, mu)
// in the triangle p1 p2 p3. The geometry is in tri_geometry.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/triangle/tri_geometry.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5) mexErrMsgTxt("Invalid number of input arguments");
    for (int k = 0; k < 3; ++k) quazel_mex::requirePoint(prhs[k], k + 1);
    // la and mu are read as scalars of any numeric class, unchecked beyond that.
    const double la = mxGetScalar(prhs[3]);
    const double mu = mxGetScalar(prhs[4]);
    mxArray* out = mxCreateDoubleMatrix(1, 3, mxREAL);
    tri::routlm(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), la, mu, mxGetPr(out));
    plhs[0] = out;
}
