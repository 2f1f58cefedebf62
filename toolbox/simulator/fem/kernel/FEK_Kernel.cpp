/*
 * Returns the kernel's process-wide state to its start, one layer after another.
 */
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"

namespace fek {

void resetKernelState()
{
    resetSharedRecords();
    resetQorven();
    resetShapeLibrary();
    resetSolverCalls();
    resetSurfaceState();
}

}  // namespace fek
