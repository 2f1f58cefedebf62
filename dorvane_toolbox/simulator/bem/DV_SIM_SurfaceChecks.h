// Checks of a BEM surface before its node indices are used to address arrays: surfaces
// come from files, and a triangle naming a node the surface does not have would be read
// or written outside the node arrays.
#ifndef SIMULATOR_BEM_DV_SIM_SURFACECHECKS_H
#define SIMULATOR_BEM_DV_SIM_SURFACECHECKS_H

#include "grid/Grid_c.h"

/// True when the surface has nodes and every node index of its triangles is one of them.
inline bool DV_SIM_isUsableSurface(const Grid_c& surface)
{
    const long nodes = surface.getNumberofGridNodes();
    if (nodes <= 0) return false;
    for (long e = 0; e < surface.getNumberofGridElements(); ++e)
        for (int k = 0; k < 3; ++k) {
            const int node = surface.getNodeOfElement(static_cast<int>(e), k);
            if (node < 0 || node >= nodes) return false;
        }
    return true;
}

#endif
