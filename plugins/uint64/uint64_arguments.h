// The mexFunction bodies shared by the uint64 plug-ins: the binary operations
// (uint64_add, uint64_subtract, uint64_multiply) and the one-argument ones (uint64_copy,
// min, max), with their argument checks in the order the callers rely on.
#pragma once

#include "mex.h"

#include "plugins/uint64/uint64_ops.h"

#include <cstdint>
#include <cstring>

inline void runUint64Binary(Uint64Op op, int nlhs, mxArray* plhs[], int nrhs,
                            const mxArray* prhs[]) {
    if (nlhs > 1) mexErrMsgTxt("Invalid number of output arguments");
    if (nrhs != 2) mexErrMsgTxt("Invalid number of input arguments");
    if (!mxIsUint64(prhs[0]) || !mxIsUint64(prhs[1]))
        mexErrMsgTxt("Invalid type of input arguments (should be uint64)");
    const mxArray* a = prhs[0];
    const mxArray* b = prhs[1];
    std::size_t m = 0, n = 0;
    if (!uint64ResultShape(mxGetM(a), mxGetN(a), mxGetM(b), mxGetN(b), &m, &n))
        mexErrMsgTxt("Invalid size of input arguments");
    const bool aScalar = mxGetM(a) == 1 && mxGetN(a) == 1;
    const bool bScalar = !aScalar && mxGetM(b) == 1 && mxGetN(b) == 1;
    mxArray* out = mxCreateNumericMatrix(m, n, mxUINT64_CLASS, mxREAL);
    uint64Elementwise(op, static_cast<const std::uint64_t*>(mxGetData(a)), aScalar,
                      static_cast<const std::uint64_t*>(mxGetData(b)), bScalar, m * n,
                      static_cast<std::uint64_t*>(mxGetData(out)));
    plhs[0] = out;
}

/// Checks shared by uint64_copy, min and max: at most two results, one uint64 argument.
inline void requireOneUint64(int nlhs, int nrhs, const mxArray* prhs[]) {
    if (nlhs > 2) mexErrMsgTxt("Invalid number of output arguments");
    if (nrhs != 1) mexErrMsgTxt("Invalid number of input arguments");
    if (!mxIsUint64(prhs[0])) mexErrMsgTxt("Invalid type of input arguments (should be uint64)");
}

inline void runUint64Extreme(bool largest, int nlhs, mxArray* plhs[], int nrhs,
                             const mxArray* prhs[]) {
    requireOneUint64(nlhs, nrhs, prhs);
    const mxArray* v = prhs[0];
    const std::size_t m = mxGetM(v), n = mxGetN(v);
    if ((m > 1 && n > 1) || m * n == 0) mexErrMsgTxt("This works only on 1-D arrays (i.e. vectors)");
    const std::uint64_t* data = static_cast<const std::uint64_t*>(mxGetData(v));
    const std::size_t pos = uint64ExtremePosition(data, m * n, largest);
    mxArray* value = mxCreateNumericMatrix(1, 1, mxUINT64_CLASS, mxREAL);
    *static_cast<std::uint64_t*>(mxGetData(value)) = data[pos];
    plhs[0] = value;
    if (nlhs == 2) plhs[1] = mxCreateDoubleScalar(static_cast<double>(pos + 1));
}
