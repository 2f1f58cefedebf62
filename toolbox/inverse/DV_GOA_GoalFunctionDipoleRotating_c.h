// Goal function of dipoles with free orientation ("rotating" dipoles): only the positions
// are searched (3 parameters per dipole). The moments enter linearly and are eliminated
// through the truncated pseudo-inverse of the gain; the value is the fraction of the data's
// power the dipoles cannot explain, plus the search-volume penalty per dipole.
//
// Units and frame: positions in the unit and frame of the simulator's sensors (metres in
// dorvane's runs); moments in A·m when the gain is per A·m (the data's unit over the gain's).
#ifndef INVERSE_DV_GOA_GOALFUNCTIONDIPOLEROTATING_C_H
#define INVERSE_DV_GOA_GOALFUNCTIONDIPOLEROTATING_C_H

#include "toolbox/inverse/DV_GOA_AbstractGoalFunctionEEGMEG_c.h"

class DV_GOA_GoalFunctionDipoleRotating_c : public DV_GOA_AbstractGoalFunctionEEGMEG_c {
public:
    using DV_GOA_AbstractGoalFunctionEEGMEG_c::DV_GOA_AbstractGoalFunctionEEGMEG_c;

    bool isValidGoalFunction() override { return true; }
    /// "Goal_Function_Dipole_Rotating".
    const std::string& getTypeName() const override;
    /// The relative residual of the positions (3 x n) plus the search-volume penalties;
    /// refreshes the additional values.
    double computeGoalFunction(CON_Matrix_t<double>& parameters) override;
    /// Moments of the positions from the linear estimator on a single-dipole grid: 4 x nT,
    /// column t·n + i for dipole i at sample t, rows 0..2 the unit orientation ((0, 0, 0) for
    /// a zero moment) and row 3 the magnitude. Not-a-number entries when the estimator
    /// yields no estimate of the expected shape.
    void linearEstimation(CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& moments) override;
    int GetNumberOfParametersPerDip() override { return 3; }
    bool isValidGoalFunctionEEGMEG() override { return true; }
    /// data - G G⁺ data for the Cartesian gain G (channels x 3n) of the positions.
    void ProjectionMatrix(const CON_Matrix_t<double>& parameters, CON_Matrix_t<double>& residual) override;
    /// Rotating dipoles have no orientation to penalise: 0.
    double computePenalty_NotRadial(const CON_Matrix_t<double>&, const CON_Matrix_t<double>&) override { return 0.0; }
};

#endif
