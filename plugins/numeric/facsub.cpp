// MEX adapter of facsub(L, ir, jc): entries of (L·L')⁻¹ on the sparse pattern (ir, jc),
// storing a mirrored entry only when it is non-zero.
#include "plugins/numeric/facsub_adapter.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runSelectedInverse(plhs, nrhs, prhs, false, "facsub");
}
