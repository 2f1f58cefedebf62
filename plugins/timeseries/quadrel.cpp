// MEX adapter of xy = quadrel(N, [a b x0 y0]): N steps of the two-dimensional quadratic
// map, with a warning for every step whose value was limited.
#include "mex.h"

#include "plugins/timeseries/generators.h"
#include "plugins/timeseries/map_arguments.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::size_t n = requireMapArguments(nrhs, prhs, "quadrel",
                                              "Quadrel : number of samples to compute and parameter vector must be given",
                                              4, "Need parameter vector of length 4 (a,b,x0,y0)");
    mxArray* out = mxCreateDoubleMatrix(n, 2, mxREAL);
    const std::size_t limited = quadrelSeries(mxGetPr(prhs[1]), n, mxGetPr(out));
    for (std::size_t i = 0; i < limited; ++i) mexWarnMsgTxt("Values exceed threshold of 1000000, limiting values");
    plhs[0] = out;
}
