// The project's handler for illegal LAPACK and BLAS arguments. Debian's reference LAPACK
// ends the process with status 0 and OpenBLAS returns to the caller; both would let a
// programming error pass as success, so this definition replaces theirs at link time.
#include "toolbox/linearalgebra/LIN_LapackEntry.h"
#include "toolbox/utilities/UTI_FatalExit.h"

#include <cstdio>
#include <string>

extern "C" void xerbla_(const char* srname, const int* info, std::size_t srname_len)
{
    // The routine name is a blank-padded Fortran text; C callers (OpenBLAS) count the
    // terminating zero in its length.
    int len = 0;
    while (static_cast<std::size_t>(len) < srname_len && srname[len] != '\0') ++len;
    while (len > 0 && srname[len - 1] == ' ') --len;
    std::fflush(stdout);
    UTI_fatalExit(1, " ** On entry to " + std::string(srname, static_cast<std::size_t>(len)) + " parameter number " +
                         std::to_string(info ? *info : 0) + " had an illegal value\n");
}
