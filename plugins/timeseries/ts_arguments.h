// Argument helpers of the time-series plug-ins: which arrays can be read as doubles,
// vector lengths as the plug-ins count them, and counts given as doubles. Header-only,
// so every module compiles its own copy.
#pragma once

#include "mex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ts_mex {

/// A full, real double array: its data can be read as mxGetNumberOfElements doubles.
inline bool isRealDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a); }

/// Full double, real or complex (whose real part is read).
inline bool isDouble(const mxArray* a) { return mxIsDouble(a) && !mxIsSparse(a); }

/// Ends the call unless the first count arguments can be read as doubles.
inline void requireDoubles(int count, const mxArray* prhs[]) {
    for (int i = 0; i < count; ++i)
        if (!isDouble(prhs[i])) mexErrMsgTxt("Invalid type of input arguments (should be double)");
}

/// The larger of the row and column counts, the length the plug-ins give a vector.
inline std::size_t vectorLength(const mxArray* a) { return std::max<std::size_t>(mxGetM(a), mxGetN(a)); }

/// v truncated toward zero when it is a number in [lo, hi]; false otherwise (NaN too).
inline bool truncatedIn(double v, double lo, double hi, double* out) {
    const double t = std::trunc(v);
    if (!(t >= lo && t <= hi)) return false;
    *out = t;
    return true;
}

/// Largest count that the plug-ins accept as a size: exact in a double, and far beyond
/// any array that can be allocated.
constexpr double maxCount = 9007199254740992.0;  // 2^53

}  // namespace ts_mex
