// MEX adapter of pid = pidquery(): the process id as a 1-by-1 uint32. Arguments are ignored.
#include "mex.h"

#include <cstdint>
#include <unistd.h>

void mexFunction(int /*nlhs*/, mxArray* plhs[], int /*nrhs*/, const mxArray* /*prhs*/[]) {
    mxArray* out = mxCreateNumericMatrix(1, 1, mxUINT32_CLASS, mxREAL);
    *static_cast<uint32_t*>(mxGetData(out)) = static_cast<uint32_t>(getpid());
    plhs[0] = out;
}
