// MEX adapter of xy = baker(N, [eta l1 l2 x0 y0]): N steps of the generalised baker map.
#include "mex.h"

#include "plugins/timeseries/generators.h"
#include "plugins/timeseries/map_arguments.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const std::size_t n = requireMapArguments(nrhs, prhs, "baker",
                                              "baker : number of samples to compute and parameter vector must be given",
                                              5, "Need parameter vector of length 5 (eta,l1,l2,x0,y0)");
    mxArray* out = mxCreateDoubleMatrix(n, 2, mxREAL);
    bakerSeries(mxGetPr(prhs[1]), n, mxGetPr(out));
    plhs[0] = out;
}
