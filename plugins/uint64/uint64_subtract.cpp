// MEX adapter of uint64_subtract(A, B): element-wise difference of uint64 arrays modulo 2^64,
// with a 1-by-1 operand expanded. The arithmetic is in uint64_ops.cpp.
#include "plugins/uint64/uint64_arguments.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runUint64Binary(Uint64Op::subtract, nlhs, plhs, nrhs, prhs);
}
