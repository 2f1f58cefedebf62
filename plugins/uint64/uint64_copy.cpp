// MEX adapter of uint64_copy(A): a new uint64 array with A's row and column counts
// and values. Up to two results may be requested; only the first is set.
#include "plugins/uint64/uint64_arguments.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    requireOneUint64(nlhs, nrhs, prhs);
    const mxArray* a = prhs[0];
    const std::size_t m = mxGetM(a), n = mxGetN(a);
    mxArray* out = mxCreateNumericMatrix(m, n, mxUINT64_CLASS, mxREAL);
    if (m * n > 0) std::memcpy(mxGetData(out), mxGetData(a), m * n * sizeof(std::uint64_t));
    plhs[0] = out;
}
