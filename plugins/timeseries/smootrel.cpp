// MEX adapter of YY = smootrel(X, Y, XX): Akima interpolation through (X, Y) evaluated
// at XX, as a column. The interpolant is in splines.h.
#include "mex.h"

#include "plugins/timeseries/interpolation_arguments.h"
#include "plugins/timeseries/splines.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 3) mexErrMsgTxt("Akima interpolation : YY = AKIMA(X,Y,XX)");
    requireInterpolationData(prhs);
    const std::size_t n = mxGetNumberOfElements(prhs[0]);
    const akima_interpolator<const double*> akima(n, mxGetPr(prhs[0]), mxGetPr(prhs[1]));
    if (akima.state() == splineTooFewPoints) mexErrMsgTxt("Need more input data points");
    if (akima.state() == splineNotIncreasing) mexErrMsgTxt(notAscendingMessage);
    const std::size_t m = mxGetNumberOfElements(prhs[2]);
    mxArray* out = mxCreateDoubleMatrix(m, 1, mxREAL);
    const double* u = mxGetPr(prhs[2]);
    double* v = mxGetPr(out);
    for (std::size_t i = 0; i < m; ++i) v[i] = akima.eval(u[i]);
    plhs[0] = out;
}
