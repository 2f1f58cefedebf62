// The written form of a distributed estimate: one rotating dipole per source node and
// time sample, assembled from the estimate's source components and the grid's nodes.
#ifndef UIF_PROCEDURES_UIF2_DISTRIBUTEDRESULT_H
#define UIF_PROCEDURES_UIF2_DISTRIBUTEDRESULT_H

#include "toolbox/container/CON_Matrix_t.h"
#include "dorvane_toolbox/grid/Grid_c.h"

/// Source components of a grid: its nodes times the components per node (one per
/// source direction the nodes carry, three without directions). A stored lead field must
/// have one column per component.
long uif2_sourceComponentCount(const Grid_c& grid);

/// The 7 x (n T) rotating-dipole result of an estimate with k n rows (k components per
/// node as the grid gives them, component-major) and T columns: column t n + i holds the
/// position of node i (t = 0 only, 0.0 later), the unit direction of its moment and the
/// moment's magnitude. A component is the amplitude along the node's source direction,
/// or along x, y, z for a grid without directions. On the cortex, with one direction per
/// node, the direction is the node's own and the magnitude the signed amplitude. A zero
/// moment gets direction (0, 0, 0). False, with nothing assembled, when the estimate does
/// not have k n rows for the grid's n nodes; directions that do not cover every node
/// throw Error code 4.
bool uif2_assembleDistributedResult(const CON_Matrix_t<double>& estimate, const Grid_c& grid, bool onCortex,
                                    CON_Matrix_t<double>& completeResult, int& nDipoles);

#endif
