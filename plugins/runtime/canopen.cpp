// MEX adapter of ok = canopen(name): whether the file opens for reading.
#include "mex.h"

#include "plugins/runtime/runtime_arguments.h"

#include <cstdio>

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 1) mexErrMsgTxt("One input only required.");
    std::string name;
    if (!runtime_mex::fileNameOf(prhs[0], name)) mexErrMsgTxt("Input must be a string.");
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f) std::fclose(f);
    plhs[0] = mxCreateLogicalScalar(f != nullptr);
}
