// MEX adapter of s = bytewrap(A): the byte stream (uint8 row) of an array of any
// supported class; acts only when a result is asked for. The format is byte_stream.h.
#include "mex.h"

#include "plugins/runtime/array_conversion.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs < 1 || nrhs < 1) return;
    ArrayValue value;
    if (!runtime_mex::toValue(prhs[0], value)) mexErrMsgTxt("Arrays of this class have no byte stream");
    const std::vector<uint8_t> stream = wrapValue(value);
    mxArray* out = mxCreateNumericMatrix(1, stream.size(), mxUINT8_CLASS, mxREAL);
    std::copy(stream.begin(), stream.end(), static_cast<uint8_t*>(mxGetData(out)));
    plhs[0] = out;
}
