// MEX adapter of x = textnum(file): every number of a text file, as a column, in
// reading order. The parsing is in file_readers.cpp.
#include "mex.h"

#include "plugins/runtime/file_readers.h"
#include "plugins/runtime/runtime_arguments.h"

#include <algorithm>
#include <cstdio>

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1) mexErrMsgTxt("filename must be given");
    std::string name, text;
    if (!runtime_mex::fileNameOf(prhs[0], name)) mexErrMsgTxt("filename must be given");
    if (!readWholeFile(name, text)) {
        mexPrintf("Error opening argument list file %s \n", name.c_str());
        mexErrMsgTxt("");
    }
    const std::vector<double> numbers = textNumbers(text);
    if (numbers.empty()) {
        std::fprintf(stderr, "There seem to be no data in input file\n");
        return;
    }
    mxArray* out = mxCreateDoubleMatrix(numbers.size(), 1, mxREAL);
    std::copy(numbers.begin(), numbers.end(), mxGetPr(out));
    plhs[0] = out;
}
