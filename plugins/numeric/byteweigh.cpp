// MEX adapter of byteweigh(bytes, w): 256-by-1 sums of the weights w over the
// positions of each byte value. The histogram is in byte_histogram.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/numeric/byte_histogram.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != 2) mexErrMsgTxt("Incorrect usage.");
    const mxArray* bytes = prhs[0];
    const mxArray* w = prhs[1];
    if (mxGetNumberOfElements(bytes) != mxGetNumberOfElements(w)) mexErrMsgTxt("Incorrect usage.");
    if (!mxIsUint8(bytes)) mexErrMsgTxt("Incorrect usage.");
    // A sparse w stores fewer values than its element count: refused like any non-double.
    if (!quazel_mex::isFullDouble(w)) mexErrMsgTxt("Incorrect usage.");
    quazel_mex::warnImaginaryIgnored(w, 2, "byteweigh");
    mxArray* out = mxCreateDoubleMatrix(256, 1, mxREAL);
    create_hist(static_cast<const unsigned char*>(mxGetData(bytes)), mxGetPr(w),
                mxGetNumberOfElements(w), mxGetPr(out));
    plhs[0] = out;
}
