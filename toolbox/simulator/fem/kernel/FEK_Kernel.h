// The FEM kernel in one include: calling convention and shared records, the text and
// unit layer, QORVEN, the element library and the Morvak readers.
#ifndef FEM_KERNEL_FEK_KERNEL_H
#define FEM_KERNEL_FEK_KERNEL_H

#include "toolbox/simulator/fem/kernel/FEK_Electrodes.h"
#include "toolbox/simulator/fem/kernel/FEK_KernelStop.h"
#include "toolbox/simulator/fem/kernel/FEK_MegFlux.h"
#include "toolbox/simulator/fem/kernel/FEK_Morvak.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Shape.h"
#include "toolbox/simulator/fem/kernel/FEK_Sparse.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Surface.h"
#include "toolbox/simulator/fem/kernel/FEK_Text.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"
#include "toolbox/simulator/fem/kernel/FEK_Venant.h"

namespace fek {

/// Everything process-wide back to its start: shared records, units, stopwatches,
/// progress bar and the element library's record (tests).
void resetKernelState();

}  // namespace fek

#endif
