/*
 * Asks the goal function for its tangential direction at each start position, normalises the
 * vector and stores it as two angles. The angles gather in a local matrix that is handed over only
 * after the last position has succeeded.
 */
#include "toolbox/inverse/INV_TangentialStart.h"

#include <algorithm>
#include <cmath>

bool computeTangentialStartDirections(DV_GOA_AbstractGoalFunctionEEGMEG_c& goalFunction,
                                      const CON_Matrix_t<double>& positions, CON_Matrix_t<double>& directions,
                                      std::ostream& out)
{
    const int m = static_cast<int>(positions.length());
    CON_Matrix_t<double> angles;
    angles.allocate_or_clear(2, m);
    CON_Vector_t<double> position(3, 0.0), tangential;
    for (int j = 0; j < m; ++j) {
        for (int k = 0; k < 3; ++k) position[k] = positions[k][j];
        goalFunction.TangentialDirection(position, tangential);
        out << "  Computed initial tangential direction: " << tangential[0] << " " << tangential[1] << " "
            << tangential[2] << "\n";
        const double squared = tangential[0] * tangential[0] + tangential[1] * tangential[1] + tangential[2] * tangential[2];
        // Written as a negated comparison so that a NaN norm is refused too; squared <= 0.0 would
        // let it through.
        if (!(squared > 0.0) || std::sqrt(squared) < 1e-30) {
            out << "Initialisation of the tangential direction failed: EXIT !!\n";
            return false;
        }
        const double length = std::sqrt(squared);
        const double x = tangential[0] / length, y = tangential[1] / length, z = tangential[2] / length;
        // The signed azimuth keeps directions with negative y, and a direction along z
        // (sin θ = 0) has a defined azimuth.
        angles[0][j] = std::atan2(y, x);
        // Rounding in the division can push z just past ±1, where acos gives NaN. A direction (0,
        // -2, 0) becomes (0, -1, 0) and is stored as -π/2 and π/2.
        angles[1][j] = std::acos(std::clamp(z, -1.0, 1.0));
    }
    directions = angles;
    return true;
}
