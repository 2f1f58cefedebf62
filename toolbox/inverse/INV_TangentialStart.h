// Start orientations of a fixed-dipole fit on MEG data: at every start position the
// orientation the sensors see best (the goal function's tangential direction).
//
// Units: positions in the goal function's unit; orientations as angles in radians.
#ifndef INVERSE_INV_TANGENTIALSTART_H
#define INVERSE_INV_TANGENTIALSTART_H

#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"

#include <ostream>

/// directions := 2 x m angles (row 0 azimuth φ = atan2(y, x), row 1 polar angle θ = arccos z)
/// of the normalised tangential direction at each position (3 x m). Prints
/// "  Computed initial tangential direction: " and the three components for every position.
/// A direction without length (squared norm not above 0, or norm below 1e-30) prints
/// "Initialisation of the tangential direction failed: EXIT !!" and answers false, with
/// directions left as they were.
bool computeTangentialStartDirections(DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction,
                                      const CON_Matrix_t<double>& positions, CON_Matrix_t<double>& directions,
                                      std::ostream& out);

#endif
