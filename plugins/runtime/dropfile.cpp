// MEX adapter of dropfile(name, ...): deletes each named file. A name is the whole text of
// a char row less its trailing blanks (the padding of char matrices): a name with a blank
// inside names that one file, never the file before its blank. A folder is never removed,
// and a failing delete is not reported.
#include "mex.h"

#include "plugins/runtime/runtime_arguments.h"

#include <unistd.h>

void mexFunction(int nlhs, mxArray* /*plhs*/[], int nrhs, const mxArray* prhs[]) {
    if (nlhs > 0) mexErrMsgTxt("Too many output arguments.");
    for (int i = 0; i < nrhs; ++i) {
        std::string name;
        if (!runtime_mex::fileNameOf(prhs[i], name)) mexErrMsgTxt("Filename should be a string.");
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty()) unlink(name.c_str());
    }
}
