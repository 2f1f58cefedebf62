// The MEG routines of the FEM kernel's coil integration (primary flux of a source, the
// coil nodes mapped by a channel's transformation) are referenced weakly: where the
// library that defines them is linked they are used, otherwise a run that asks for MEG
// results stops with a message instead of computing them without the coils.
#ifndef FEM_LEGACY_FEL_MEGHOOKS_H
#define FEM_LEGACY_FEL_MEGHOOKS_H

#include <cstdint>

extern "C" {
void primeg_(const void* pointcount, const void* kernels, const void* channels, const void* types,
             const double* positions, const double* moments, double* flux, const int32_t* isrc)
    __attribute__((weak));
void mapmeg_(const double* channels, const double* xyz, double* out, const int32_t* channel) __attribute__((weak));
}

namespace fel {

/// Stops with "<routine>: MEG coil routines not linked" when the routine is missing.
void requireMegRoutine(bool present, const char* routine);

}  // namespace fel

#endif
