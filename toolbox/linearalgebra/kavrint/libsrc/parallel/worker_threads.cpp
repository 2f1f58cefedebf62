/*
 * Keeps the fixed thread count in an atomic; while it is 0, the usable threads count, capped at
 * 65536 before the signed conversion.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/parallel/worker_threads.h"

#include "toolbox/utilities/UTI_Threads.h"

namespace RS_AMG {

namespace {
std::atomic<Integer> fixedCount{0};
}  // namespace

Integer WorkerThreads()
{
    const Integer fixed = fixedCount;
    if (fixed > 0) return fixed;
    return static_cast<Integer>(std::min(uti_usable_threads(), 1u << 16));
}

void SetWorkerThreads(Integer n) { fixedCount = n > 0 ? n : 0; }

}  // namespace RS_AMG
