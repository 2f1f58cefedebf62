// MEX adapter of facsubx(L, ir, jc): entries of (L·L')⁻¹ on the sparse pattern (ir, jc),
// storing every mirrored entry (the result equals facsub's).
#include "plugins/numeric/facsub_adapter.h"

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    runSelectedInverse(plhs, nrhs, prhs, true, "facsubx");
}
