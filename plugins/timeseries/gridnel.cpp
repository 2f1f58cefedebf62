// MEX adapter of [capacity, information, correlation] = gridnel(X, P): box-counting,
// information and correlation entropies of the points X (rows) for every partition
// size in P and every embedding dimension. The counting is in box_counting.cpp.
#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/timeseries/box_arguments.h"

#include <vector>

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 2)
        mexErrMsgTxt("Gridnel : Data set of points (row vectors) and number of partitions (per axis) must be given");
    ts_mex::requireDoubles(2, prhs);
    for (int k = 0; k < 2; ++k) quazel_mex::warnImaginaryIgnored(prhs[k], k + 1, "gridnel");
    const mxArray* X = prhs[0];
    const std::size_t n = mxGetM(X), d = mxGetN(X);
    if (n == 0) mexErrMsgTxt("Data set must consist of at least two points (row vectors)");
    if (d == 0) mexErrMsgTxt("Data points must be at least of dimension one");
    // Compared as size_t, before d is narrowed to int for gridnelEntropies.
    if (d > static_cast<std::size_t>(maxBoxDimension)) mexErrMsgTxt("Maximal dimension exceeded");
    const std::vector<long> bins = requirePartitionSizes(prhs[1]);
    const std::size_t sizes = bins.size();

    // All three matrices are created whatever nlhs is, because each gridnelEntropies call is given
    // a pointer into every one of them.
    mxArray* results[3];
    for (mxArray*& r : results) r = mxCreateDoubleMatrix(sizes, d, mxREAL);
    const double* x = mxGetPr(X);
    // One range is taken over all coordinates together, not one per column. Reading x[0] relies on
    // the checks that n and d are non-zero.
    double lo = x[0], hi = x[0];
    for (std::size_t i = 1; i < n * d; ++i) {
        if (x[i] < lo) lo = x[i];
        if (x[i] > hi) hi = x[i];
    }
    // A zero range skips the counting, and the results stay at the zeros mxCreateDoubleMatrix put
    // there.
    if (lo == hi) {
        mexPrintf("Data values are indentical, nothing to compute\n");
    } else {
        for (std::size_t i = 0; i < sizes; ++i) {
            // Partition size i owns row i of each matrix, and sizes is the step from one column to
            // the next: with 3 sizes, row 1 is made of elements 1, 4 and 7.
            const BoxResult r = gridnelEntropies(x, n, static_cast<int>(d), lo, hi, bins[i], mxGetPr(results[0]) + i,
                                                 mxGetPr(results[1]) + i, mxGetPr(results[2]) + i, sizes);
            if (r == BoxResult::outOfRange) mexErrMsgTxt("Data values seem not to be in range [0,1]");
            if (r == BoxResult::outOfMemory) mexErrMsgTxt("Ran out of memory");
            if (r == BoxResult::internalError) mexErrMsgTxt("Internal error, tree did not contain all points");
        }
    }
    // MATLAB passes nlhs = 0 when nothing is assigned, yet plhs[0] may still be set and becomes
    // ans, so at least one result is handed over. The others are destroyed here.
    const int given = nlhs < 1 ? 1 : nlhs > 3 ? 3 : nlhs;
    for (int k = 0; k < 3; ++k) {
        if (k < given) plhs[k] = results[k];
        else mxDestroyArray(results[k]);
    }
}
