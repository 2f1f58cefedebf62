// Entry point of the dorvane program.
#include "application/uif/UIF_Main.h"
#include "toolbox/linearalgebra/LIN_BlasThreads.h"

int main(int argc, char** argv)
{
    lin_blas_program_start();
    return dorvane_main(argc, argv);
}
