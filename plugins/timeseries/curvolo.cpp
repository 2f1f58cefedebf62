// MEX adapter of YY = curvolo(X, Y, XX): cubic spline through (X, Y) evaluated at XX,
// as a row. The spline is in splines.h.
#include "mex.h"

#include "plugins/timeseries/interpolation_arguments.h"
#include "plugins/timeseries/splines.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 3) mexErrMsgTxt("Cubic spline : YY = MYSPLINE(X,Y,XX)");
    requireInterpolationData(prhs);
    const std::size_t n = mxGetNumberOfElements(prhs[0]);
    const cubic_spline<const double*> spline(n, 0, 0, mxGetPr(prhs[0]), mxGetPr(prhs[1]), 0.0, 0.0);
    // Abscissae that do not increase leave the spline without coefficients.
    if (spline.state() == splineNotIncreasing) mexErrMsgTxt(notAscendingMessage);
    const std::size_t m = mxGetNumberOfElements(prhs[2]);
    mxArray* out = mxCreateDoubleMatrix(1, m, mxREAL);
    const double* u = mxGetPr(prhs[2]);
    double* v = mxGetPr(out);
    for (std::size_t i = 0; i < m; ++i) v[i] = spline.eval(u[i]);
    plhs[0] = out;
}
