// MEX adapter of tri_solidangle: solid angles of triangles seen from the origin,
// either for a surface (pos N-by-3, tri M-by-3 of 1-based vertex numbers) or for one
// triangle given as three 1-by-3 points. The geometry is in tri_geometry.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/triangle/tri_geometry.h"

#include <cstdio>

namespace {

void requireThreeColumns(const mxArray* a, int k) {
    if (mxGetN(a) != 3) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Invalid dimension for input argument %d", k);
        mexErrMsgTxt(msg);
    }
    quazel_mex::requireRealDoubles(a, k);
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 2) {
        requireThreeColumns(prhs[0], 1);
        requireThreeColumns(prhs[1], 2);
        const std::size_t n = mxGetM(prhs[0]);
        const std::size_t m = mxGetM(prhs[1]);
        mxArray* out = mxCreateDoubleMatrix(m, 1, mxREAL);
        if (!tri::solidAnglesOfList(mxGetPr(prhs[0]), n, mxGetPr(prhs[1]), m, mxGetPr(out))) {
            mxDestroyArray(out);
            mexErrMsgTxt("Invalid vertex number in input argument 2");
        }
        plhs[0] = out;
    } else if (nrhs == 3) {
        for (int k = 0; k < 3; ++k) quazel_mex::requirePoint(prhs[k], k + 1);
        int error = 0;
        const double omega =
            tri::solang(mxGetPr(prhs[0]), mxGetPr(prhs[1]), mxGetPr(prhs[2]), &error);
        plhs[0] = mxCreateDoubleScalar(error ? mxGetNaN() : omega);
    } else {
        mexErrMsgTxt("Invalid number of input arguments");
    }
}
