// MEX adapter of increment(A): adds 1 to the first element of the double array A in place.
#include "plugins/runtime/in_place.h"

void mexFunction(int nlhs, mxArray* /*plhs*/[], int nrhs, const mxArray* prhs[]) {
    if (double* first = firstElementInPlace(nlhs, nrhs, prhs)) *first += 1.0;
}
