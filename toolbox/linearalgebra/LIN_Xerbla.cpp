// The project's handler for illegal LAPACK and BLAS arguments. Debian's reference LAPACK
// ends the process with status 0 and OpenBLAS returns to the caller; both would let a
// programming error pass as success, so this definition replaces theirs at link time.
#include "toolbox/linearalgebra/LIN_LapackEntry.h"

#include <cstdio>
#include <cstdlib>

extern "C" void xerbla_(const char* srname, const int* info, std::size_t srname_len)
{
    // The routine name is a blank-padded Fortran text; C callers (OpenBLAS) count the
    // terminating zero in its length.
    int len = 0;
    while (static_cast<std::size_t>(len) < srname_len && srname[len] != '\0') ++len;
    while (len > 0 && srname[len - 1] == ' ') --len;
    std::fflush(stdout);
    std::fprintf(stderr, " ** On entry to %.*s parameter number %d had an illegal value\n", len,
                 srname, info ? *info : 0);
    std::exit(1);
}
