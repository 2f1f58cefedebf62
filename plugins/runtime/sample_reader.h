// The call of pullshort and read_int24: file name, byte offset and sample count, the
// samples (the stored integers, unscaled) as a 1-by-count double row, and file problems
// reported without a result.
#pragma once

#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/runtime/file_readers.h"
#include "plugins/runtime/runtime_arguments.h"

#include <algorithm>
#include <cmath>

inline void readSampleFile(mxArray* plhs[], int nrhs, const mxArray* prhs[], int width, const char* plugin) {
    if (nrhs != 3) mexErrMsgTxt("Invalid number of input arguments");
    if (mxGetM(prhs[1]) != 1 || mxGetN(prhs[1]) != 1) mexErrMsgTxt("Invalid dimension for input argument 2");
    if (mxGetM(prhs[2]) != 1 || mxGetN(prhs[2]) != 1) mexErrMsgTxt("Invalid dimension for input argument 3");
    std::string name;
    if (!runtime_mex::fileNameOf(prhs[0], name)) mexErrMsgTxt("Invalid type for input argument 1 (should be a file name)");
    // Offset and count are truncated toward zero; they become a file position and a
    // size, so only whole numbers from 0 to 2^53 are taken.
    const double offset = std::trunc(mxGetScalar(prhs[1])), count = std::trunc(mxGetScalar(prhs[2]));
    for (int k = 1; k < 3; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, plugin);
    if (!(offset >= 0.0 && offset <= 9007199254740992.0)) mexErrMsgTxt("Invalid value for input argument 2");
    if (!(count >= 0.0 && count <= 9007199254740992.0)) mexErrMsgTxt("Invalid value for input argument 3");
    std::vector<double> samples;
    switch (readSamples(name, static_cast<uint64_t>(offset), static_cast<uint64_t>(count), width, samples)) {
    case SampleRead::cannotOpen: mexPrintf("error opening file: %s\n", name.c_str()); return;
    case SampleRead::tooShort: mexPrintf("error reading from %s\n", name.c_str()); return;
    case SampleRead::ok: break;
    }
    mxArray* out = mxCreateDoubleMatrix(1, samples.size(), mxREAL);
    std::copy(samples.begin(), samples.end(), mxGetPr(out));
    plhs[0] = out;
}
