// Test meshes: the arrays of a volume grid laid out for a given number of nodes and elements.
#ifndef TESTSUPPORT_VOLUMEGRIDLAYOUT_H
#define TESTSUPPORT_VOLUMEGRIDLAYOUT_H

#include "dorvane_toolbox/grid/Grid_c.h"

namespace testsupport {

/// Sets the counts of `grid` and allocates its node positions (3 x nodes, unit of the caller)
/// and its element nodes (GRID_ElementNodeStride per element), types and node counts. The
/// values are left for the caller to fill.
inline void layOutVolumeGrid(Grid_c& grid, int nodes, int elements)
{
    grid.n_GridNodes = nodes;
    grid.n_GridElements = elements;
    grid.allocateGridNodePosition(3, nodes);
    grid.allocateGridElementNodes(GRID_ElementNodeStride * elements);
    grid.allocateGridElementType(elements);
    grid.allocateGridElementNumberNodes(elements);
}

}  // namespace testsupport

#endif
