// What the linear inverses read of a source grid: the direction length of its nodes and the
// direction matrix handed to a simulator's gain-matrix computation.
//
// Units: directions as the grid holds them (unit vectors); nothing is converted.
#ifndef INVERSE_INV_GRIDSOURCES_H
#define INVERSE_INV_GRIDSOURCES_H

#include "toolbox/container/CON_Matrix_t.h"
#include "dorvane_toolbox/grid/Grid_c.h"

class DV_SIM_AbstractSimulatorEEGMEG_c;

/// Length of node 0's source-direction vector; 0 for a grid without directions.
int sourceDirectionLength(const Grid_c& grid);

/// Source components per node: one per source direction of node 0 (its direction values
/// over 3), and 3 (x, y, z) for a grid without directions.
int sourceComponentsPerNode(const Grid_c& grid);

/// The k x N direction matrix (k = sourceDirectionLength, column i node i's directions);
/// empty when the grid has no directions. A direction matrix that does not cover every
/// node throws Error code 4.
CON_Matrix_t<double> sourceDirectionMatrix(const Grid_c& grid);

/// Lead field of every grid node through the simulator, into leadField.
void computeGridLeadField(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, Grid_c& grid,
                          CON_Matrix_t<double>& leadField);

#endif
