// MEX adapter of A = byteunwrap(s): the array rebuilt from a byte stream of bytewrap;
// acts only when a result is asked for. Malformed streams are refused.
#include "mex.h"

#include "plugins/runtime/array_conversion.h"

#include <string>

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs < 1 || nrhs < 1) return;
    if (!mxIsUint8(prhs[0]) || mxIsComplex(prhs[0]) || mxIsSparse(prhs[0]))
        mexErrMsgTxt("Input must be a byte stream (uint8)");
    ArrayValue value;
    std::string reason;
    if (!unwrapValue(static_cast<const uint8_t*>(mxGetData(prhs[0])), mxGetNumberOfElements(prhs[0]), value, &reason))
        mexErrMsgTxt(("Malformed byte stream: " + reason).c_str());
    plhs[0] = runtime_mex::fromValue(value);
}
