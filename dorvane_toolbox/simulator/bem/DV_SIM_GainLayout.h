// The gain-matrix contract shared by the simulators: how many directions a directions
// matrix asks for, which direction dipole j gets, and the shape of the result.
//
// Units: none of their own; a direction column is the gain of a dipole of that moment
// vector, in the units of DV_SIM_AbstractSimulatorEEGMEG_c.h.
#ifndef SIMULATOR_BEM_DV_SIM_GAINLAYOUT_H
#define SIMULATOR_BEM_DV_SIM_GAINLAYOUT_H

#include "toolbox/container/CON_Matrix_t.h"

#include <vector>

/// Directions per dipole: 0 rows -> 3 (the axes), 3 -> 1, 6 -> 2, 9 -> 3, other -> 0.
int DV_SIM_directionCount(const CON_Matrix_t<double>& directions);

/// Direction k of dipole j into q: the axis k when directions holds nothing; column 0 when
/// it has fewer columns than dipoles; column j when it has one per dipole; zero otherwise.
void DV_SIM_direction(const CON_Matrix_t<double>& directions, int numberOfDipoles, int k, int j, double q[3]);

/// True when the matrix is an identity (an identity correction need not be applied).
bool DV_SIM_isIdentity(const CON_Matrix_t<double>& m);

/// gain becomes a zero rows x columns matrix (its storage reused when the shape is the
/// same); empty (0 x 0) when either count is 0.
void DV_SIM_resetGain(CON_Matrix_t<double>& gain, int rows, int columns);

/// The gains of a run of consecutive dipoles, gathered per dipole and direction and then
/// written into the gain rows in contiguous pieces (a column at a time would touch every
/// row of a wide gain for each dipole).
class DV_SIM_DipoleBlock {
public:
    static constexpr int dipoles = 64;
    DV_SIM_DipoleBlock(int sensors, int directions)
        : sensors(sensors), directions(directions), values(static_cast<size_t>(dipoles) * directions * sensors)
    {
    }
    /// The sensors' values of direction k of the dipole at position slot in the block.
    double* column(int slot, int k) { return &values[(static_cast<size_t>(slot) * directions + k) * sensors]; }
    /// Writes the first count slots as dipoles first, first + 1, ... of a gain of n dipoles.
    void writeTo(CON_Matrix_t<double>& gain, int first, int count, int n) const;

private:
    int sensors, directions;
    std::vector<double> values;
};

#endif
