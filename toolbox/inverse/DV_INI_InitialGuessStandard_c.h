// The standard initial guess of the dipole fits: start parameters (p rows, one column per
// dipole) from a fixed pattern of positions, replaced column by column by positions (and,
// for fixed dipoles, the orientation angles φ, θ) handed in beforehand.
//
// Units: the built-in start positions are metre values (0.06 and ±0.03); positions handed in
// are taken as they are, angles in radians.
#ifndef INVERSE_DV_INI_INITIALGUESSSTANDARD_C_H
#define INVERSE_DV_INI_INITIALGUESSSTANDARD_C_H

#include "toolbox/framework/DV_INI_AbstractInitialGuess_c.h"

class DV_INI_InitialGuessStandard_c : public DV_INI_AbstractInitialGuess_c {
public:
    bool isValidInitialGuess() override { return m_bValid; }
    /// p x n start parameters. Only p = 3 (x, y, z) and p = 5 (x, y, z, φ, θ) use the
    /// pattern and the stored values; any other p gives a matrix filled with 0.001.
    CON_Matrix_t<double> getInitialGuessParameters(int parametersPerDipole, int numberOfDipoles) override;
    /// Keeps rows 0..2 of positions (x, y, z; one column per dipole); false, nothing
    /// changed, for fewer than 3 rows.
    bool setInitialGuessPositions(CON_Matrix_t<double>& positions) override;
    /// Keeps rows 0..1 of directions (φ, θ; one column per dipole); false, nothing changed,
    /// for fewer than 2 rows.
    bool setInitialGuessDirections(CON_Matrix_t<double>& directions) override;

private:
    bool m_bValid = true;
    bool m_bPositionsSet = false;
    CON_Matrix_t<double> m_Positions;
    bool m_bDirectionsSet = false;
    CON_Matrix_t<double> m_Directions;
};

#endif
