// Checks of a BEM surface before its node indices are used to address arrays: surfaces
// come from files, and a triangle naming a node the surface does not have would be read
// or written outside the node arrays.
//
// Units: positions in the surface's own length unit; the checks compare only indices and
// relative geometry.
#ifndef SIMULATOR_BEM_DV_SIM_SURFACECHECKS_H
#define SIMULATOR_BEM_DV_SIM_SURFACECHECKS_H

#include "dorvane_toolbox/grid/Grid_c.h"

#include <algorithm>
#include <cmath>
#include <vector>

/// True when the surface has nodes, every element is a triangle and every node index of
/// the triangles is one of the nodes. A volume mesh (elements of four or eight nodes) is
/// no BEM surface: its first three nodes would be taken for a triangle.
inline bool DV_SIM_isUsableSurface(const Grid_c& surface)
{
    const long nodes = surface.getNumberofGridNodes();
    if (nodes <= 0) return false;
    for (long e = 0; e < surface.getNumberofGridElements(); ++e) {
        if (surface.getNumberNodesOfElement(static_cast<int>(e)) != 3) return false;
        for (int k = 0; k < 3; ++k) {
            const int node = surface.getNodeOfElement(static_cast<int>(e), k);
            if (node < 0 || node >= nodes) return false;
        }
    }
    return true;
}

/// The distance below which a point counts as lying on a node (a dipole there has an
/// unbounded potential at that node): 1e-9 of the surfaces' largest coordinate.
inline double DV_SIM_nodeTolerance(const std::vector<Grid_c>& surfaces)
{
    double extent = 0.0;
    for (const Grid_c& g : surfaces)
        for (int n = 0; n < g.getNumberofGridNodes(); ++n)
            for (int c = 0; c < 3; ++c) extent = std::max(extent, std::fabs(g.getNodePositionComp(c, n)));
    return 1e-9 * extent;
}

#endif
