// MEX adapter of status = rename(old, new): 0 when the file was renamed, -1 otherwise.
#include "mex.h"

#include "plugins/runtime/runtime_arguments.h"

#include <cstdio>

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 2) mexErrMsgTxt("incorrect number of input arguments");
    std::string from, to;
    if (!runtime_mex::fileNameOf(prhs[0], from)) mexErrMsgTxt("invalid input argument #1");
    if (!runtime_mex::fileNameOf(prhs[1], to)) mexErrMsgTxt("invalid input argument #2");
    plhs[0] = mxCreateDoubleScalar(std::rename(from.c_str(), to.c_str()) == 0 ? 0.0 : -1.0);
}
