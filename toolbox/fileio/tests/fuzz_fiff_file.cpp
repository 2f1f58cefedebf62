// Fuzz target of the FIFF reader: each input is written to a file and read through both
// entry points (measurement, with the MEG and with the EEG selection, and BEM). Any
// result is fine; crashes, hangs and overruns are not.
#include "toolbox/fileio/FIL_Fiff_c.h"
#include "testsupport/FuzzScratch.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzScratchFolder("fiff") + "/input.fif";
    writeFuzzBytes(path, data, size);
    // The reader's progress lines are not of interest here.
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    for (bool meg : {true, false}) {
        FIL_Fiff_c reader(path.c_str());
        CON_Matrix_t<double> p, pos, n, ip, w, op;
        CON_Block_t<double> d;
        CON_Vector_t<int> ppc, oc, l1, l2, l3;
        CON_Matrix_t<int> oe;
        reader.getinfosfromdatafile(p, pos, n, d, ip, meg, ppc, w, true, true, l1, l2, l3, oe, op, oc);
    }
    {
        FIL_Fiff_c reader(path.c_str());
        CON_Block_t<double> nodes, triangles;
        long count = 0;
        reader.get_bem(nodes, triangles, count);
    }
    return 0;
}
