// MEX adapter of tri_localcoords: local coordinates (la, mu) of a point r in the
// triangle p1 p2 p3 and its distance from the triangle's plane, each 1-by-1.
// The geometry is in tri_geometry.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/triangle/tri_geometry.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 4) mexErrMsgTxt("Invalid number of input arguments");
    for (int k = 0; k < 4; ++k) quazel_mex::requirePoint(prhs[k], k + 1);
    double la, mu, d;
    tri::lmoutr(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), mxGetPr(prhs[3]), &la,
                &mu, &d);
    plhs[0] = mxCreateDoubleScalar(la);
    if (nlhs >= 2) plhs[1] = mxCreateDoubleScalar(mu);
    if (nlhs >= 3) plhs[2] = mxCreateDoubleScalar(d);
}
