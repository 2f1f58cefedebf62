// reset and increment: the first element of the double array they are given changes
// in MATLAB's own storage, so every variable that shares that storage sees it.
#pragma once

#include "mex.h"

/// True when data, the elements of a, are the storage of the caller's value itself.
/// Octave hands a value that it keeps in another form (a range, a diagonal or
/// permutation matrix) to a plug-in as a copy, so a change to data would be lost. A
/// second look at the same value through the interpreter ([a] of one value is that
/// very value) finds the same storage only when no copy was made.
inline bool isCallersStorage(const mxArray* a, const double* data) {
    mxArray* in[1] = {const_cast<mxArray*>(a)};
    mxArray* again = nullptr;
    if (mexCallMATLAB(1, &again, 1, in, "horzcat") != 0 || !again) return false;
    const bool same = mxGetPr(again) == data;
    mxDestroyArray(again);
    return same;
}

/// Checks the call and returns the first element to change, or null for an empty array.
inline double* firstElementInPlace(int nlhs, int nrhs, const mxArray* prhs[]) {
    if (nlhs > 0) mexErrMsgTxt("Invalid number of output arguments");
    if (nrhs != 1) mexErrMsgTxt("Invalid number of input arguments");
    // A sparse array stores its non-zeros only: its first stored value need not be its
    // first element, so it is refused like any other class.
    if (!mxIsDouble(prhs[0]) || mxIsSparse(prhs[0])) mexErrMsgTxt("Invalid type of input arguments (should be double)");
    // The real part of a complex array reaches a plug-in only as a copy.
    if (mxIsComplex(prhs[0])) mexErrMsgTxt("Invalid type of input arguments (should be real double)");
    if (mxGetNumberOfElements(prhs[0]) == 0) return nullptr;
    double* first = mxGetPr(prhs[0]);
    if (!isCallersStorage(prhs[0], first))
        mexErrMsgTxt("Invalid input argument (kept as a range or special matrix, it cannot be changed in place)");
    return first;
}
