// Small argument checks shared by the mexFunction adapters of the plug-ins.
// Header-only and inline, so every plug-in compiles its own copy and the modules
// stay free of links between them. The require* checks end the call through
// mexErrMsgTxt; the other tests only answer, and the adapters choose their messages.
#pragma once

#include "mex.h"

#include <cstdio>

namespace quazel_mex {

/// True for a full (non-sparse) real-or-complex array of class double, whose real
/// part may therefore be read as mxGetNumberOfElements doubles.
inline bool isFullDouble(const mxArray* a) {
    return mxIsDouble(a) && !mxIsSparse(a);
}

/// Ends the call with "Invalid type for input argument k (should be double)" unless a
/// is a full double array (anything else cannot be read as doubles), and with "...
/// (should be real double)" when it is complex (its imaginary part would be dropped).
inline void requireRealDoubles(const mxArray* a, int k) {
    char msg[80];
    if (!isFullDouble(a)) {
        std::snprintf(msg, sizeof msg, "Invalid type for input argument %d (should be double)", k);
        mexErrMsgTxt(msg);
    }
    if (mxIsComplex(a)) {
        std::snprintf(msg, sizeof msg, "Invalid type for input argument %d (should be real double)", k);
        mexErrMsgTxt(msg);
    }
}

/// Ends the call with "Invalid dimension for input argument k" unless a is 1-by-3 (a
/// point x, y, z in the caller's unit and frame), then as requireRealDoubles unless it is
/// a full real double array.
inline void requirePoint(const mxArray* a, int k) {
    if (mxGetM(a) != 1 || mxGetN(a) != 3) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Invalid dimension for input argument %d", k);
        mexErrMsgTxt(msg);
    }
    requireRealDoubles(a, k);
}

/// The value of argument k, which must hold exactly one element (a scalar): ends the call
/// with "Input argument k must be a scalar, not M-by-N" otherwise, rather than reading
/// the first element of a larger array or 0 for an empty one. The host names the plug-in
/// in front of the message.
inline double requireScalar(const mxArray* a, int k) {
    if (mxGetNumberOfElements(a) != 1) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Input argument %d must be a scalar, not %lu-by-%lu", k,
                      static_cast<unsigned long>(mxGetM(a)), static_cast<unsigned long>(mxGetN(a)));
        mexErrMsgTxt(msg);
    }
    return mxGetScalar(a);
}

/// For a plug-in that reads only the real part of its argument k: when a is complex, the
/// warning "<plugin>: the imaginary part of input argument k is ignored" (the host does not
/// name the plug-in in front of a warning, so the text does).
inline void warnImaginaryIgnored(const mxArray* a, int k, const char* plugin) {
    if (!mxIsComplex(a)) return;
    char msg[96];
    std::snprintf(msg, sizeof msg, "%s: the imaginary part of input argument %d is ignored", plugin, k);
    mexWarnMsgTxt(msg);
}

}  // namespace quazel_mex
