// MEX adapter of tri_lineintersect: the 1-by-3 intersection of the line l1–l2 with the
// plane of the triangle p1 p2 p3 (NaN when parallel). The geometry is in tri_geometry.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/triangle/tri_geometry.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 5) mexErrMsgTxt("Invalid number of input arguments");
    for (int k = 0; k < 5; ++k) quazel_mex::requirePoint(prhs[k], k + 1);
    mxArray* out = mxCreateDoubleMatrix(1, 3, mxREAL);
    tri::ltrisect(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), mxGetPr(prhs[3]),
                  mxGetPr(prhs[4]), mxGetPr(out));
    plhs[0] = out;
}
