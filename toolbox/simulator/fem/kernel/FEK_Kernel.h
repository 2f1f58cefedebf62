// The FEM kernel in one include: calling convention and shared records, the text and
// unit layer, QORVEN, the element library and the Morvak readers.
#ifndef FEM_KERNEL_FEK_KERNEL_H
#define FEM_KERNEL_FEK_KERNEL_H

#include "FEK_Electrodes.h"
#include "FEK_KernelStop.h"
#include "FEK_MegFlux.h"
#include "FEK_Morvak.h"
#include "FEK_Qorven.h"
#include "FEK_Shape.h"
#include "FEK_Sparse.h"
#include "FEK_SharedRecords.h"
#include "FEK_Surface.h"
#include "FEK_Text.h"
#include "FEK_Units.h"
#include "FEK_Venant.h"

namespace fek {

/// Everything process-wide back to its start: shared records, units, stopwatches,
/// progress bar and the element library's record (tests).
void resetKernelState();

}  // namespace fek

#endif
