// The mexFunction body shared by facsub and facsubx (they differ only in how the core
// stores mirrored entries): checks L, ir and jc, builds the n-by-n sparse result on
// the pattern (ir, jc) and fills it from selected_inverse.cpp.
#pragma once

#include "mex.h"

#include "plugins/common/mex_arguments.h"
#include "plugins/numeric/selected_inverse.h"

#include <cstdint>
#include <vector>

// Checks the three MATLAB arguments before any of their data is read, and each failed check ends
// the call through mexErrMsgTxt, which does not return. The pattern then goes through
// patternFromDoubles, L's index arrays are copied into signed 64-bit vectors, and selectedInverse
// fills zval. The MATLAB result is allocated only after that succeeds, then receives the pattern
// and values.
inline void runSelectedInverse(mxArray* plhs[], int nrhs, const mxArray* prhs[],
                               bool mirrorAlways, const char* plugin) {
    if (nrhs != 3) mexErrMsgTxt("Invalid number of input arguments");
    const mxArray* l = prhs[0];
    if (!mxIsSparse(l) || !mxIsDouble(l) || mxIsComplex(l) || mxGetM(l) != mxGetN(l))
        mexErrMsgTxt("Invalid input argument 1 (should be a square real sparse double matrix)");
    if (!quazel_mex::isFullDouble(prhs[1])) mexErrMsgTxt("Invalid type of input argument 2 (should be full double)");
    if (!quazel_mex::isFullDouble(prhs[2])) mexErrMsgTxt("Invalid type of input argument 3 (should be full double)");
    quazel_mex::warnImaginaryIgnored(prhs[1], 2, plugin);
    quazel_mex::warnImaginaryIgnored(prhs[2], 3, plugin);

    const std::size_t n = mxGetN(l);
    const std::size_t nnz = mxGetNumberOfElements(prhs[1]);
    std::vector<std::int64_t> zir, zjc;
    if (patternFromDoubles(mxGetPr(prhs[1]), nnz, mxGetPr(prhs[2]),
                           mxGetNumberOfElements(prhs[2]), n, zir,
                           zjc) != SelectedInverseStatus::ok)
        mexErrMsgTxt("Invalid sparse pattern in input arguments 2 and 3");

    const mwIndex* ljcRaw = mxGetJc(l);
    const mwIndex* lirRaw = mxGetIr(l);
    // The n + 1 column starts come first because the last one, ljc[n], is the number of entries in
    // use; nzmax is only the allocated capacity and may be larger.
    std::vector<std::int64_t> ljc(ljcRaw, ljcRaw + n + 1);
    // This bound must hold before the next copy, which reads ljc[n] row numbers from L's array.
    if (ljc[n] < 0 || std::size_t(ljc[n]) > std::size_t(mxGetNzmax(l)))
        mexErrMsgTxt("Invalid input argument 1 (should be a square real sparse double matrix)");
    std::vector<std::int64_t> lir(lirRaw, lirRaw + ljc[n]);
    std::vector<double> zval(nnz);
    switch (selectedInverse(n, ljc, lir, mxGetPr(l), zjc, zir, zval.data(), mirrorAlways)) {
        case SelectedInverseStatus::ok:
            break;
        case SelectedInverseStatus::missingDiagonal:
            mexErrMsgTxt("Invalid factor: a column has no diagonal entry");
            break;
        case SelectedInverseStatus::patternTooSmall:
            mexErrMsgTxt("Invalid sparse pattern: it must contain the pattern of L and L'");
            break;
        default:
            mexErrMsgTxt("Invalid sparse pattern in input arguments 2 and 3");
    }

    // An empty pattern still asks for room for one entry; the column starts, all zero then, keep
    // it unused.
    mxArray* out = mxCreateSparse(n, n, nnz > 0 ? nnz : 1, mxREAL);
    mwIndex* jc = mxGetJc(out);
    mwIndex* ir = mxGetIr(out);
    double* pr = mxGetPr(out);
    // Runs through c = n, since the final start holds the entry count.
    for (std::size_t c = 0; c <= n; ++c) jc[c] = static_cast<mwIndex>(zjc[c]);
    for (std::size_t p = 0; p < nnz; ++p) {
        ir[p] = static_cast<mwIndex>(zir[p]);
        pr[p] = zval[p];
    }
    plhs[0] = out;
}
