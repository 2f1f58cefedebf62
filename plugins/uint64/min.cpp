// MEX adapter of min(v) for uint64 vectors: the smallest element under unsigned
// comparison and, with two results requested, its first 1-based position.
// Shadows Octave's and MATLAB's min wherever it is on the path.
#include "plugins/uint64/uint64_arguments.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runUint64Extreme(false, nlhs, plhs, nrhs, prhs);
}
