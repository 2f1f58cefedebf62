// MEX adapter of B = fullclone(A): a deep copy of an array of any class.
#include "mex.h"

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nlhs > 1) mexErrMsgTxt("Invalid number of output arguments");
    if (nrhs != 1) mexErrMsgTxt("Invalid number of input arguments");
    plhs[0] = mxDuplicateArray(prhs[0]);
}
