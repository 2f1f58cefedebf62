// Entry point of the dorvane program.
#include "application/uif/UIF_Main.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"
#include "toolbox/utilities/UTI_EndingSignals.h"

int main(int argc, char** argv)
{
    // From the start, not only from the first result file: a write beyond a file-size
    // limit anywhere in the run fails and is reported instead of ending it by SIGXFSZ.
    uti_takeOverEndingSignals();
    lin_blas_program_start();
    return dorvane_main(argc, argv);
}
