// MEX adapter of x = pullshort(file, offset, count): signed 16-bit little-endian samples.
#include "plugins/runtime/sample_reader.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) { readSampleFile(plhs, nrhs, prhs, 2, "pullshort"); }
