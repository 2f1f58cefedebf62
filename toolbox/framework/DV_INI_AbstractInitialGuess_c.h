// The initial guess of a dipole fit.
//
// Units: positions in the unit of the dipole positions (metres in dorvane's runs), angles in radians.
#ifndef FRAMEWORK_DV_INI_ABSTRACTINITIALGUESS_C_H
#define FRAMEWORK_DV_INI_ABSTRACTINITIALGUESS_C_H

#include "toolbox/container/CON_Matrix_t.h"

class DV_INI_AbstractInitialGuess_c {
public:
    virtual ~DV_INI_AbstractInitialGuess_c() = default;
    virtual bool isValidInitialGuess() = 0;
    /// parametersPerDipole rows, one column per dipole.
    virtual CON_Matrix_t<double> getInitialGuessParameters(int parametersPerDipole, int numberOfDipoles) = 0;
    virtual bool setInitialGuessPositions(CON_Matrix_t<double>& positions) = 0;
    virtual bool setInitialGuessDirections(CON_Matrix_t<double>& directions) = 0;
};

#endif
