// File names for the runtime plug-ins: only a char row (or an empty char array) is a
// name, and its text is taken whole: a name holding a NUL character is refused, since
// the run-time library would see a shorter, different path.
#pragma once

#include "mex.h"

#include <cstring>
#include <string>

namespace runtime_mex {

inline bool fileNameOf(const mxArray* a, std::string& name) {
    if (!mxIsChar(a) || (mxGetM(a) != 1 && mxGetNumberOfElements(a) != 0)) return false;
    const std::size_t length = mxGetNumberOfElements(a);
    const mxChar* chars = mxGetChars(a);
    name.assign(chars, chars + length);
    return std::strlen(name.c_str()) == name.size();
}

}  // namespace runtime_mex
