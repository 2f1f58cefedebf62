// What the grid scans read from the grid they scan: whether its nodes carry 3-component
// source directions, the dipole parameters of a node and the node positions.
//
// Units and frame: positions and directions as the grid holds them (its unit and frame).
#ifndef INVERSE_INV_SCANGRID_H
#define INVERSE_INV_SCANGRID_H

#include "dorvane_toolbox/grid/Grid_c.h"

namespace inv_scan {

/// Whether an oriented scan can read the grid: node 0 has a source direction of exactly
/// three components, or there are no nodes at all.
bool hasThreeComponentDirections(const Grid_c& grid);

/// The parameters of one dipole at node i: (x, y, z), and in oriented mode also the azimuth
/// φ (row 3) and polar angle θ (row 4) of the node's source direction (θ = φ = 0, along +z,
/// for a zero direction). parameters must have 3 (or, oriented, 5) rows and one column.
void dipoleAtNode(const Grid_c& grid, int i, bool oriented, CON_Matrix_t<double>& parameters);

/// The 3 x N node positions (empty for a grid without nodes).
CON_Matrix_t<double> nodePositions(const Grid_c& grid);

}  // namespace inv_scan

#endif
