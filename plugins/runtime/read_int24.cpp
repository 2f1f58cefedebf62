// MEX adapter of x = read_int24(file, offset, count): signed 24-bit little-endian samples.
#include "plugins/runtime/sample_reader.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) { readSampleFile(plhs, nrhs, prhs, 3, "read_int24"); }
