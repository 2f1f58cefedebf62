// The gain-matrix contract shared by the simulators: how many directions a directions
// matrix asks for, which direction dipole j gets, and the shape of the result.
#ifndef SIMULATOR_DV_SIM_GAINLAYOUT_H
#define SIMULATOR_DV_SIM_GAINLAYOUT_H

#include "container/CON_Matrix_t.h"

/// Directions per dipole: 0 rows -> 3 (the axes), 3 -> 1, 6 -> 2, 9 -> 3, other -> 0.
int DV_SIM_directionCount(const CON_Matrix_t<double>& directions);

/// Direction k of dipole j into q: the axis k when directions holds nothing; column 0 when
/// it has fewer columns than dipoles; column j when it has one per dipole; zero otherwise.
void DV_SIM_direction(const CON_Matrix_t<double>& directions, int numberOfDipoles, int k, int j, double q[3]);

/// gain becomes a zero rows x columns matrix; empty (0 x 0) when either count is 0.
void DV_SIM_resetGain(CON_Matrix_t<double>& gain, int rows, int columns);

#endif
