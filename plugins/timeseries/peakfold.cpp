// MEX adapter of x = peakfold(N, [h e s x0]): N steps of the generalised tent map.
#include "mex.h"

#include "plugins/timeseries/generators.h"
#include "plugins/timeseries/map_arguments.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::size_t n = requireMapArguments(nrhs, prhs, "peakfold",
                                              "Peakfold : number of samples to compute and parameter vector must be given",
                                              4, "Need parameter vector of length 4 (h, e, s, x0)");
    mxArray* out = mxCreateDoubleMatrix(n, 1, mxREAL);
    peakfoldSeries(mxGetPr(prhs[1]), n, mxGetPr(out));
    plhs[0] = out;
}
