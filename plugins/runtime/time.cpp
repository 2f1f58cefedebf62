// MEX adapter of t = time(): the calendar time in whole seconds since the epoch, taken
// as a 64-bit count so that it does not wrap in 2038. Arguments are ignored.
#include "mex.h"

#include <ctime>

void mexFunction(int /*nlhs*/, mxArray* plhs[], int /*nrhs*/, const mxArray* /*prhs*/[]) {
    const long long seconds = static_cast<long long>(std::time(nullptr));
    plhs[0] = mxCreateDoubleScalar(static_cast<double>(seconds));
}
