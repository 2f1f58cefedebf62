// MEX adapter of [E, w] = delveta(X, dims [, delays [, shifts]]): delay embedding of
// the channels (columns) of X with a dimension, delay and shift per channel; w is the
// window length. The embedding is in generators.cpp.
#include "mex.h"

#include "plugins/timeseries/generators.h"
#include "plugins/timeseries/ts_arguments.h"

#include <vector>

namespace {

/// Whole numbers of at least lo, as counts; false for anything else.
bool wholeNumbers(const mxArray* a, std::size_t count, double lo, std::vector<std::size_t>& out) {
    const double* v = mxGetPr(a);
    out.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        double t = 0.0;
        if (!ts_mex::truncatedIn(v[i], lo, ts_mex::maxCount, &t) || t != v[i]) return false;
        out[i] = static_cast<std::size_t>(t);
    }
    return true;
}

bool isRow(const mxArray* a, std::size_t columns) { return mxGetM(a) == 1 && mxGetN(a) == columns; }

}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2 || nrhs > 4) mexErrMsgTxt("wrong number of input arguments");
    if (nrhs == 4 && !ts_mex::isRealDouble(prhs[3])) mexErrMsgTxt("corrupt input arg 4");
    if (nrhs >= 3 && !ts_mex::isRealDouble(prhs[2])) mexErrMsgTxt("corrupt input arg 3");
    if (!ts_mex::isRealDouble(prhs[0]) || !ts_mex::isRealDouble(prhs[1])) mexErrMsgTxt("corrupt input arg 1 or 2");
    const std::size_t m = mxGetM(prhs[0]), k = mxGetN(prhs[0]);
    if ((nrhs >= 3 && !isRow(prhs[2], k)) || !isRow(prhs[1], k) || (k > 1 && nrhs == 4 && !isRow(prhs[3], k - 1)))
        mexErrMsgTxt("wrong matrix dimensions");

    // Dimensions and delays are positive whole numbers and shifts whole numbers of at
    // least 0, since they become sizes and indices.
    std::vector<std::size_t> dims, delays(k, 1), shifts(k > 0 ? k - 1 : 0, 0);
    if (!wholeNumbers(prhs[1], k, 1.0, dims)) mexErrMsgTxt("corrupt input arg 1 or 2");
    if (nrhs >= 3 && !wholeNumbers(prhs[2], k, 1.0, delays)) mexErrMsgTxt("corrupt input arg 3");
    if (nrhs == 4 && k > 1 && !wholeNumbers(prhs[3], k - 1, 0.0, shifts)) mexErrMsgTxt("corrupt input arg 4");

    std::vector<EmbeddingChannel> channels(k);
    std::size_t columns = 0;
    for (std::size_t j = 0; j < k; ++j) {
        if (dims[j] > m || delays[j] > m || (j > 0 && shifts[j - 1] > m)) mexErrMsgTxt("wrong matrix dimensions");
        channels[j] = {dims[j], delays[j], j > 0 ? shifts[j - 1] : 0};
        columns += dims[j];
    }
    const std::size_t window = embeddingWindow(channels);
    if (window > m) mexErrMsgTxt("wrong matrix dimensions");
    mxArray* out = mxCreateDoubleMatrix(m - window, columns, mxREAL);
    delayEmbed(mxGetPr(prhs[0]), m, channels, window, mxGetPr(out));
    plhs[0] = out;
    if (nlhs > 1) plhs[1] = mxCreateDoubleScalar(static_cast<double>(window));
}
