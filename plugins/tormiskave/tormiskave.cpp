// MEX adapter of a = tormiskave(channels, offset, points, file): the requested channels
// of a raw MEG/EEG file as a (channels)x(points) double matrix.
#include "plugins/tormiskave/channel_reader.h"
#include "plugins/tormiskave/header_text.h"
#include "plugins/tormiskave/raw_header.h"

#include "mex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

namespace {

constexpr std::size_t kMaxFileName = 255;

void printUsage() {
    mexPrintf("\nTormiskave v2.0\n\n");
    mexPrintf("Reader of voveranetic data.\n\n");
    mexPrintf("Released December 2026 by the quazel developers.\n\n");
    mexPrintf("Usage:\n\n");
    mexPrintf("tormiskave( channel list , offset , number of points , [path +]file name  )\n\n\n");
    mexPrintf("Example:\n\n");
    mexPrintf("a = tormiskave([1 2 3],0,1000,'e:/raw/subj01/subj0101.raw')\n\n\n");
    mexPrintf("Result is a matrix with dimension of (number of channel)x(number of points).\n\n\n\n");
}

// The callers read the values as one dense block of doubles, which sparse or complex input would
// not provide.
bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

/// A scalar argument truncated toward zero; false when it is not a finite real number
/// within [low, high].
bool truncatedScalar(const mxArray* a, double low, double high, std::int64_t& out) {
    // The element count is checked before mxGetScalar, which needs at least one element.
    if (!isRealDouble(a) || mxGetNumberOfElements(a) != 1) return false;
    // Truncation comes before the range check: a point count of 0.5 becomes 0 and is refused,
    // while 1.9 becomes 1. NaN passes both comparisons, so it needs the isfinite test.
    const double v = std::trunc(mxGetScalar(a));
    if (!std::isfinite(v) || v < low || v > high) return false;
    out = static_cast<std::int64_t>(v);
    return true;
}

}  // namespace

// mexErrMsgTxt doesn't return but ends the call, so each check may rely on the ones before it. All
// arguments are turned into a request first, then the file is read, and the output matrix is
// created once the outcome is known.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 4) {
        printUsage();
        mexErrMsgTxt("Four input required.");
    }
    if (nlhs >= 2) {
        printUsage();
        mexErrMsgTxt("Too many output arguments");
    }
    constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();
    tormiskave::ChannelRequest request;
    if (!mxIsChar(prhs[3])) mexErrMsgTxt("The file name must be a text.");
    char* name = mxArrayToString(prhs[3]);
    if (!name) mexErrMsgTxt("The file name must be a text.");
    request.fileName = name;
    // The std::string already holds its own copy, so the MEX buffer can be released here.
    mxFree(name);
    // A longer name would be cut to the name of another file.
    if (request.fileName.size() > kMaxFileName) mexErrMsgTxt("The file name is longer than 255 characters.");

    const mxArray* list = prhs[0];
    if (!isRealDouble(list)) mexErrMsgTxt("The channel list must be real numbers.");
    // The longer dimension is the length of a row and of a column vector alike.
    const std::size_t count = std::max(mxGetM(list), mxGetN(list));
    if (count > tormiskave::raw::kMaxChannels) mexErrMsgTxt("At most 640 channels can be read in one call.");
    const double* values = mxGetPr(list);
    for (std::size_t k = 0; k < count; ++k) {
        const double c = std::trunc(values[k]);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // before the cast to an integer.
        if (!(c >= 1 && c <= kInt32Max)) mexErrMsgTxt("Channel numbers must be 1 or more.");
        request.channels.push_back(static_cast<std::int32_t>(c));
    }
    // Negative offsets are accepted here, unlike point counts, which start at 1.
    if (!truncatedScalar(prhs[1], -kInt32Max, kInt32Max, request.offset))
        mexErrMsgTxt("The offset must be a real number.");
    if (!truncatedScalar(prhs[2], 1, kInt32Max, request.points))
        mexErrMsgTxt("The number of points must be 1 or more.");

    tormiskave::ChannelData data;
    tormiskave::ReadOutcome outcome = tormiskave::ReadOutcome::CannotOpen;
    try {
        outcome = tormiskave::read_raw_channels(request, data);
    } catch (const tormiskave::HeaderMemoryError& e) {
        mexErrMsgTxt(e.what());
    } catch (const std::bad_alloc&) {
        mexErrMsgTxt("\n ERROR! Not enough memory for data transfer\n");
    }
    if (outcome == tormiskave::ReadOutcome::CannotOpen || outcome == tormiskave::ReadOutcome::HeaderCut)
        mexErrMsgTxt("Error in reading data.");
    if (outcome == tormiskave::ReadOutcome::ChannelOutOfRange) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "Channel %d is not in the file (it holds channels 1 to %d).",
                      data.badChannel, data.channelCount);
        mexErrMsgTxt(msg);
    }
    const std::size_t rows = request.channels.size();
    // The width comes from the points reported by the reader, not from the number requested.
    const std::size_t columns = static_cast<std::size_t>(data.points);
    plhs[0] = mxCreateDoubleMatrix(rows, columns, mxREAL);
    double* out = mxGetPr(plhs[0]);
    // MATLAB stores matrices by column, so channel k, sample i goes to k + i * rows: with 3
    // channels, k = 1 and i = 2 land at index 7. Samples past the end of a shorter row are filled
    // with NaN.
    for (std::size_t k = 0; k < rows && k < data.rows.size(); ++k)
        for (std::size_t i = 0; i < columns; ++i)
            out[k + i * rows] = i < data.rows[k].size() ? data.rows[k][i] : std::numeric_limits<double>::quiet_NaN();
}
