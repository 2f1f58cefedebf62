// MEX adapter of reset(A): sets the first element of the double array A to 0 in place.
#include "plugins/runtime/in_place.h"

void mexFunction(int nlhs, mxArray* /*plhs*/[], int nrhs, const mxArray* prhs[]) {
    if (double* first = firstElementInPlace(nlhs, nrhs, prhs)) *first = 0.0;
}
